// The built program as a person uses it: on a real X server (Xvfb), sounding through a
// private PulseAudio server, clicked and typed at with xdotool, looked at in screenshots.
// Every process the test starts is ended by its PID.

#include "ChildProcess.h"
#include "Pitch.h"
#include "SmfWriter.h"
#include "SoundServers.h"

#include <gtest/gtest.h>

#include <QImage>

#include <rtmidi/RtMidi.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <sstream>
#include <thread>

namespace {

// Started with -noreset: otherwise the server resets each time its last client leaves, and
// a client connecting meanwhile is refused.
class XServer {
public:
    XServer()
        : folder(MakeTempFolder("korvanel-x")),
          server({"Xvfb", "-displayfd", "1", "-noreset", "-screen", "0", "1024x768x24", "-nolisten", "tcp"}, folder + "/display")
    {
        std::string number;
        WaitFor([&] {
            std::ifstream in(folder + "/display");
            return static_cast<bool>(std::getline(in, number)) && !number.empty();
        });
        // Ready once a client gets through, not merely once the number is out.
        const std::vector<std::string> environment {"DISPLAY=:" + number};
        if (!number.empty() && WaitFor([&] { return ChildProcess::Succeeds({"xwininfo", "-root"}, environment); }))
            display = ":" + number;
    }
    ~XServer()
    {
        server.Stop();
        std::filesystem::remove_all(folder);
    }

    bool Ready() const { return !display.empty(); }
    // Where the program started on this server keeps what it remembers.
    std::string SettingsFile() const { return folder + "/config/MIDI-Korvanel/MIDI-Korvanel.conf"; }
    // The test itself runs offscreen; what it starts shows on this server.
    // What the program remembers, and the songs it enters in the desktop's recently used
    // files, go to the server's folder, not the user's.
    std::vector<std::string> Environment() const
    {
        return {"DISPLAY=" + display, "QT_QPA_PLATFORM=xcb", "XDG_CONFIG_HOME=" + folder + "/config", "XDG_DATA_HOME=" + folder + "/data"};
    }

    bool Run(const std::vector<std::string>& argv) const { return ChildProcess::Succeeds(argv, Environment()); }

    // The upper-left corner of the largest shown window whose title matches the pattern (a
    // regular expression; Qt also makes a hidden one of the same name), once it is there.
    // A first start on a fresh machine may take many seconds.
    std::optional<QPoint> WindowAt(const std::string& name) const
    {
        std::optional<QPoint> corner;
        WaitFor([&] {
            std::istringstream ids(ChildProcess::OutputOf(
                {"xdotool", "search", "--onlyvisible", "--name", "^" + name + "$"}, Environment()));
            int widest = 10;
            for (std::string id; std::getline(ids, id);) {
                const std::string info = ChildProcess::OutputOf({"xwininfo", "-id", id}, Environment());
                std::smatch x, y, width;
                if (std::regex_search(info, x, std::regex(R"(Absolute upper-left X:\s+(\d+))"))
                    && std::regex_search(info, y, std::regex(R"(Absolute upper-left Y:\s+(\d+))"))
                    && std::regex_search(info, width, std::regex(R"(Width:\s+(\d+))"))
                    && std::stoi(width[1]) > widest) {
                    widest = std::stoi(width[1]);
                    corner = QPoint(std::stoi(x[1]), std::stoi(y[1]));
                }
            }
            return corner.has_value();
        }, 60);
        return corner;
    }

    QImage Screenshot(const std::string& file) const
    {
        Run({"import", "-window", "root", file});
        return QImage(QString::fromStdString(file));
    }

private:
    std::string folder;
    ChildProcess server;
    std::string display;
};

// Pixels of the lit blue keys in the keyboard's area of a screenshot.
int BluePixels(const QImage& shot, QPoint window)
{
    int count = 0;
    for (int y = window.y(); y < window.y() + 128; ++y)
        for (int x = window.x(); x < window.x() + 722; ++x) {
            const QColor c = shot.pixelColor(x, y);
            count += c.blue() > 200 && c.red() < 150 && c.green() < 150;
        }
    return count;
}

// A private X server and sound server, and the program started on them.
class OnTheDesktop : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(x.Ready());
        ASSERT_TRUE(pulse.Ready());
        std::filesystem::create_directories(shots);
    }

    // Starts the program with these arguments and finds its window; logName names its logs.
    std::optional<QPoint> Start(const std::string& logName, std::vector<std::string> arguments = {})
    {
        arguments.insert(arguments.begin(), KORVANEL_PROGRAM);
        const std::string log = shots + "/" + logName + ".log";
        program.emplace(arguments, log, x.Environment(), log + ".err");
        return x.WindowAt("MIDI-Korvanel( – .*)?"); // the title names the song once one is loaded
    }

    XServer x;
    PulseServer pulse;
    const std::string shots = std::string(KORVANEL_BINARY_DIR) + "/screenshots";
    std::optional<ChildProcess> program;
};

TEST_F(OnTheDesktop, PlaysClickedKeysAndSongsFromMusikdaten)
{
    const std::optional<QPoint> window = Start("program");
    ASSERT_TRUE(window) << "no window; the program's threads:\n"
                        << ChildProcess::OutputOf({"gdb", "-p", std::to_string(program->Pid()), "-batch", "-ex",
                               "thread apply all bt"})
                        << "\nand its messages:\n" << ChildProcess::OutputOf({"cat", shots + "/program.log.err"});
    // Shown: middle C's resting grey is on the screen.
    const QPoint c4 = *window + QPoint(292 + 10, 11 + 90);
    QImage start;
    ASSERT_TRUE(WaitFor([&] {
        start = x.Screenshot(shots + "/start.png");
        return !start.isNull() && (start.pixel(c4) & 0xFFFFFF) == 0xDEDEDE;
    }));
    EXPECT_EQ(BluePixels(start, *window), 0);

    // Middle C, held for most of a second. The synthesizer loads its SoundFont after the
    // window shows, and a key clicked before that is silent: click until it sounds.
    std::vector<float> key;
    for (int attempt = 0; attempt < 10 && Rms(Loudest(key)) < 0.005; ++attempt) {
        SinkRecorder recorder(pulse);
        ASSERT_TRUE(recorder.Ready());
        ASSERT_TRUE(x.Run({"xdotool", "mousemove", std::to_string(c4.x()), std::to_string(c4.y()), "mousedown", "1",
            "sleep", "0.8", "mouseup", "1"}));
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        key = recorder.Stop();
    }
    // A piano's strings are stretched sharp, more so in some SoundFonts; a wrong key is 6 % off.
    EXPECT_NEAR(EstimatePitch(Loudest(key), 44100), 261.63, 0.025 * 261.63);

    // "Laden", then the song's name typed into the dialog.
    SinkRecorder recorder(pulse);
    ASSERT_TRUE(recorder.Ready());
    const QPoint laden = *window + QPoint(16 + 45, 139 + 8 + 12);
    ASSERT_TRUE(x.Run({"xdotool", "mousemove", std::to_string(laden.x()), std::to_string(laden.y()), "click", "1"}));
    ASSERT_TRUE(x.WindowAt("Öffnen")); // Qt's own dialog speaks German, as the window does where no language is set
    ASSERT_TRUE(x.Run({"xdotool", "type", "--delay", "20", "Tonleiter.mid"}));
    ASSERT_TRUE(x.Run({"xdotool", "key", "Return"}));
    // Playing: keys light up blue.
    EXPECT_TRUE(WaitFor([&] { return BluePixels(x.Screenshot(shots + "/playing.png"), *window) > 100; }, 10));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const std::vector<float> song = recorder.Stop();
    program->Stop();
    EXPECT_GT(Rms(Loudest(song)), 0.005);
}

// A MIDI keyboard chosen last time (a virtual port on a JACK server here) is opened again
// at the start: what is played on it lights its keys and sounds, in tune.
TEST_F(OnTheDesktop, PlaysAlongWithTheRememberedMidiKeyboard)
{
    JackServer jack;
    ASSERT_TRUE(jack.Ready());
    RtMidiOut keyboard(RtMidi::UNIX_JACK, "Test-Keyboard");
    keyboard.openVirtualPort("Tasten");
    std::string port;
    ASSERT_TRUE(WaitFor([&] {
        RtMidiIn lister(RtMidi::UNIX_JACK, "Test-Lister");
        for (unsigned i = 0; i < lister.getPortCount(); ++i)
            if (lister.getPortName(i).find("Tasten") != std::string::npos)
                port = lister.getPortName(i);
        return !port.empty();
    }));
    std::filesystem::create_directories(std::filesystem::path(x.SettingsFile()).parent_path());
    std::ofstream(x.SettingsFile()) << "[input]\nport=" << port << "\n";
    const std::optional<QPoint> window = Start("input");
    ASSERT_TRUE(window);
    auto play = [&](std::vector<unsigned char> message) { keyboard.sendMessage(&message); };

    // The SoundFont loads after the window shows: play until the note sounds.
    std::vector<float> note;
    bool lit = false;
    for (int attempt = 0; attempt < 10 && Rms(Loudest(note)) < 0.005; ++attempt) {
        SinkRecorder recorder(pulse);
        ASSERT_TRUE(recorder.Ready());
        play({0xC0, 71}); // a clarinet
        play({0x90, 60, 100});
        lit = WaitFor([&] { return BluePixels(x.Screenshot(shots + "/input.png"), *window) > 100; }, 2);
        std::this_thread::sleep_for(std::chrono::milliseconds(600));
        play({0x80, 60, 0});
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        note = recorder.Stop();
    }
    EXPECT_TRUE(lit);
    EXPECT_NEAR(EstimatePitch(Loudest(note), 44100), 261.63, 0.01 * 261.63);
    EXPECT_TRUE(WaitFor([&] { return BluePixels(x.Screenshot(shots + "/input-released.png"), *window) == 0; }, 5));
    program->Stop();
}

// Started as a file manager starts it, with the song: it plays at once.
TEST_F(OnTheDesktop, PlaysASongGivenOnTheCommandLine)
{
    SinkRecorder recorder(pulse);
    ASSERT_TRUE(recorder.Ready());
    const std::optional<QPoint> window = Start("argument", {std::string(KORVANEL_BINARY_DIR) + "/Musikdaten/Tonleiter.mid"});
    ASSERT_TRUE(window);
    EXPECT_TRUE(WaitFor([&] { return BluePixels(x.Screenshot(shots + "/argument.png"), *window) > 100; }, 10));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_GT(Rms(Loudest(recorder.Stop())), 0.005);
}

// A --soundfont that is no SoundFont is said as the window shows, before anything plays:
// the message box is a second shown window of the program's title.
TEST_F(OnTheDesktop, ABadSoundFontIsSaidAtTheStart)
{
    const std::string notOne = shots + "/keine.sf2";
    std::ofstream(notOne) << "keine SoundFont";
    const std::optional<QPoint> window = Start("soundfont", {"--soundfont", notOne});
    ASSERT_TRUE(window);
    EXPECT_TRUE(WaitFor([&] {
        std::istringstream ids(
            ChildProcess::OutputOf({"xdotool", "search", "--onlyvisible", "--name", "^MIDI-Korvanel$"}, x.Environment()));
        int shown = 0;
        for (std::string id; std::getline(ids, id);)
            ++shown;
        return shown >= 2;
    }, 10));
    x.Screenshot(shots + "/soundfont.png");
    program->Stop();
}

// A song dragged from another program and dropped on the window plays.
TEST_F(OnTheDesktop, PlaysASongDroppedOnTheWindow)
{
    const std::optional<QPoint> window = Start("drop");
    ASSERT_TRUE(window);
    ChildProcess source({KORVANEL_DRAG_SOURCE, std::string(KORVANEL_BINARY_DIR) + "/Musikdaten/Tonleiter.mid"}, "",
        x.Environment());
    const std::optional<QPoint> from = x.WindowAt("drag-source");
    ASSERT_TRUE(from);
    const QPoint grip = *from + QPoint(80, 40);
    const QPoint target = *window + QPoint(600, 160); // beside the buttons, off the keys
    ASSERT_TRUE(x.Run({"xdotool", "mousemove", std::to_string(grip.x()), std::to_string(grip.y()), "mousedown", "1"}));
    for (int step = 1; step <= 10; ++step) {
        const QPoint at = grip + (target - grip) * step / 10;
        ASSERT_TRUE(x.Run({"xdotool", "mousemove", std::to_string(at.x()), std::to_string(at.y()), "sleep", "0.05"}));
    }
    ASSERT_TRUE(x.Run({"xdotool", "mouseup", "1"}));
    EXPECT_TRUE(WaitFor([&] { return BluePixels(x.Screenshot(shots + "/dropped.png"), *window) > 100; }, 10));
}

TEST(CommandLineAlone, AnswersHelpAndVersionWithoutADisplay)
{
    const std::vector<std::string> noDisplay {"DISPLAY=", "WAYLAND_DISPLAY=", "QT_QPA_PLATFORM="};
    EXPECT_NE(ChildProcess::OutputOf({KORVANEL_PROGRAM, "--help"}, noDisplay).find("--list-devices"), std::string::npos);
    EXPECT_EQ(ChildProcess::OutputOf({KORVANEL_PROGRAM, "--version"}, noDisplay), "MIDI-Korvanel 0.1\n");
    EXPECT_TRUE(ChildProcess::Succeeds({KORVANEL_PROGRAM, "--help"}, noDisplay));
    EXPECT_FALSE(ChildProcess::Succeeds({KORVANEL_PROGRAM, "--no-such-option"}, noDisplay));
}

// A song written as sound on a machine without a display: the file is there, whole; a
// song that cannot be read gives one line and a failing status.
TEST(CommandLineAlone, RendersASongWithoutADisplay)
{
    const std::vector<std::string> noDisplay {"DISPLAY=", "WAYLAND_DISPLAY=", "QT_QPA_PLATFORM="};
    const std::string folder = MakeTempFolder("korvanel-render-cli");
    const std::string song = std::filesystem::path(KORVANEL_PROGRAM).parent_path().string() + "/Musikdaten/Tonleiter.mid";
    EXPECT_TRUE(ChildProcess::Succeeds({KORVANEL_PROGRAM, "--render", folder + "/Tonleiter.ogg", song}, noDisplay));
    EXPECT_GT(std::filesystem::file_size(folder + "/Tonleiter.ogg"), 10000u);
    EXPECT_TRUE(ChildProcess::Succeeds({KORVANEL_PROGRAM, "--render", folder + "/t.wav", "--format", "float", song}, noDisplay));
    EXPECT_FALSE(ChildProcess::Succeeds({KORVANEL_PROGRAM, "--render", folder + "/x.wav", folder + "/none.mid"}, noDisplay));
    ChildProcess failing({KORVANEL_PROGRAM, "--render", folder + "/x.wav", folder + "/none.mid"}, "", noDisplay, folder + "/error.txt");
    failing.Wait();
    std::ifstream error(folder + "/error.txt");
    const std::string said((std::istreambuf_iterator<char>(error)), {});
    EXPECT_EQ(said, "midi-korvanel: The song " + folder + "/none.mid could not be read: File not found\n");
    EXPECT_FALSE(std::filesystem::exists(folder + "/x.wav"));
    std::filesystem::remove_all(folder);
}

const std::vector<std::string> NoDisplay {"DISPLAY=", "WAYLAND_DISPLAY=", "QT_QPA_PLATFORM="};

// A song of many minutes, one note a second: long enough to write that a signal meets it
// under way.
std::string LongSong(const std::string& folder)
{
    smf::TrackWriter notes;
    for (int second = 0; second < 1200; ++second)
        notes.Short(second == 0 ? 0 : 480, 0x90, 60, 100).Short(480, 0x80, 60, 0);
    notes.End(0);
    const smf::Bytes song = smf::Join({smf::Header(0, 1, 480), notes.Chunk()});
    const std::string path = folder + "/long.mid";
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(song.data()), static_cast<std::streamsize>(song.size()));
    return path;
}

std::vector<std::string> FilesIn(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// What a shell says of a status: the exit code, or 128 plus the signal it died of.
int ShellStatus(int status)
{
    return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
}

// --render writes the song as the window would play it: with the reverb and the SoundFont
// chosen there and remembered (a SoundFont on the command line winning).
TEST(CommandLineAlone, RendersWithTheSoundChosenInTheWindow)
{
    const std::string folder = MakeTempFolder("korvanel-render-sound");
    const std::string song = std::filesystem::path(KORVANEL_PROGRAM).parent_path().string() + "/Musikdaten/Tonleiter.mid";
    const auto render = [&](const std::string& name, const std::string& settings, std::vector<std::string> options) {
        const std::string config = folder + "/" + name;
        std::filesystem::create_directories(config + "/MIDI-Korvanel");
        std::ofstream(config + "/MIDI-Korvanel/MIDI-Korvanel.conf") << "[sound]\n" << settings;
        std::vector<std::string> command {KORVANEL_PROGRAM, "--render", folder + "/" + name + ".wav"};
        command.insert(command.end(), options.begin(), options.end());
        command.push_back(song);
        std::vector<std::string> environment = NoDisplay;
        environment.push_back("XDG_CONFIG_HOME=" + config);
        EXPECT_TRUE(ChildProcess::Succeeds(command, environment)) << name;
        std::ifstream written(folder + "/" + name + ".wav", std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(written)), {});
    };
    const std::string tim = "/usr/share/sounds/sf2/TimGM6mb.sf2";
    const std::string fluid = "/usr/share/sounds/sf2/FluidR3_GM.sf2";
    EXPECT_NE(render("dry", "reverb=false\n", {"--soundfont", tim}), render("wet", "", {"--soundfont", tim}));
    EXPECT_EQ(render("default", "reverb=true\n", {"--soundfont", tim}), render("wet", "", {"--soundfont", tim}));
    // Not the system's default (FluidR3 on Debian) as the one remembered.
    const std::string remembered = render("remembered", "soundfont=" + tim + "\n", {});
    EXPECT_EQ(remembered, render("given", "", {"--soundfont", tim}));
    const std::string fluidOnly = render("fluid", "", {"--soundfont", fluid});
    EXPECT_EQ(render("overridden", "soundfont=" + tim + "\n", {"--soundfont", fluid}), fluidOnly);
    EXPECT_NE(remembered, fluidOnly);
    std::filesystem::remove_all(folder);
}

// Interrupted, hung up on or told to end while writing, the program removes what it wrote
// and ends of the signal, as a shell expects of it.
TEST(CommandLineAlone, ASignalWhileRenderingLeavesNothing)
{
    const std::string folder = MakeTempFolder("korvanel-render-signal");
    const std::string song = LongSong(folder);
    for (const auto& [signal, shellSays] : {std::pair {SIGINT, 130}, std::pair {SIGTERM, 143}, std::pair {SIGHUP, 129}}) {
        SCOPED_TRACE(strsignal(signal));
        ChildProcess rendering({KORVANEL_PROGRAM, "--render", folder + "/long.ogg", song}, "", NoDisplay);
        ASSERT_TRUE(WaitFor([&] { return FilesIn(folder).size() > 1; }, 20)) << "nothing written";
        std::this_thread::sleep_for(std::chrono::milliseconds(300)); // well under way
        kill(rendering.Pid(), signal);
        EXPECT_EQ(ShellStatus(rendering.Wait()), shellSays);
        EXPECT_EQ(FilesIn(folder), (std::vector<std::string> {"long.mid"}));
    }
    std::filesystem::remove_all(folder);
}

// A file that grows past the size limit is a write that fails, says so and cleans up.
TEST(CommandLineAlone, AFileTooLargeForTheLimitIsAnError)
{
    const std::string folder = MakeTempFolder("korvanel-render-limit");
    const std::string song = LongSong(folder);
    ChildProcess limited({"sh", "-c", "ulimit -f 1000 && exec \"$0\" --render \"$1\" \"$2\"", KORVANEL_PROGRAM, folder + "/long.wav", song},
        "", NoDisplay, folder + "/error.txt");
    EXPECT_EQ(ShellStatus(limited.Wait()), 1);
    std::ifstream error(folder + "/error.txt");
    const std::string said((std::istreambuf_iterator<char>(error)), {});
    EXPECT_EQ(said, "midi-korvanel: Writing " + folder + "/long.wav failed: File too large\n");
    EXPECT_EQ(FilesIn(folder), (std::vector<std::string> {"error.txt", "long.mid"}));
    std::filesystem::remove_all(folder);
}

} // namespace
