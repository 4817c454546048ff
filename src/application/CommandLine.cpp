/*
 * Turns the arguments into a TCommandLine by way of QCommandLineParser, and supplies the help and
 * version texts. Arguments the parser cannot read end the work at once, with the other fields at
 * their defaults. The checks after that go on past a failure and share the one Error field, so the
 * last to fail is the one told, and a caller has to look at Error before trusting the other
 * fields.
 */
#include "application/CommandLine.h"

#include <QCommandLineParser>

namespace {

// A new option is needed in three places: here, in the addOptions call and in HelpText, which is
// written by hand and does not draw on these descriptions.
const QCommandLineOption HelpOption({"h", "help"}, "Show this help and quit.");
const QCommandLineOption VersionOption("version", "Show the version and quit.");
const QCommandLineOption ListDevicesOption("list-devices", "List the MIDI output devices by number and quit.");
const QCommandLineOption DeviceOption("device", "Play on MIDI output device N (see --list-devices).", "N");
const QCommandLineOption SoundFontOption("soundfont", "Let the built-in synthesizer load FILE.", "FILE");
const QCommandLineOption RenderOption("render", "Write the song as sound into OUT and quit.", "OUT");
const QCommandLineOption FormatOption("format", "Samples of a WAV or FLAC file: pcm16, pcm24 or float.", "F");

} // namespace

TCommandLine ParseCommandLine(const QStringList& arguments)
{
    QCommandLineParser parser;
    parser.addOptions({HelpOption, VersionOption, ListDevicesOption, DeviceOption, SoundFontOption, RenderOption, FormatOption});
    parser.addPositionalArgument("songs", "Standard MIDI Files or folders of them to play one after another.", "[song.mid...]");
    TCommandLine line;
    // parse only reports what is wrong, where process would print a message and end the program by
    // itself.
    if (!parser.parse(arguments)) {
        line.Error = parser.errorText().toStdString();
        return line;
    }
    line.Help = parser.isSet(HelpOption);
    line.Version = parser.isSet(VersionOption);
    line.ListDevices = parser.isSet(ListDevicesOption);
    line.SoundFont = parser.value(SoundFontOption).toStdString();
    // Device stays empty without the option, which keeps "none given" apart from device 0.
    if (parser.isSet(DeviceOption)) {
        bool number = false;
        // toInt gives 0 and clears number for text such as "2x" or a value too large for an int,
        // so the 0 alone would pass for a real device.
        const int device = parser.value(DeviceOption).toInt(&number);
        if (!number || device < 0)
            line.Error = "--device takes a device number, as --list-devices shows them.";
        line.Device = device;
    }
    for (const QString& song : parser.positionalArguments())
        line.SongFiles.push_back(song.toStdString());
    line.RenderFile = parser.value(RenderOption).toStdString();
    // A folder counts as one entry here, since the arguments are only counted, not looked up.
    // "--render out.wav a.mid b.mid" has two and is refused, as is a call with none.
    if (parser.isSet(RenderOption) && (line.RenderFile.empty() || line.SongFiles.size() != 1))
        line.Error = "--render takes the file to write, and one song to write into it.";
    if (parser.isSet(FormatOption)) {
        const QString format = parser.value(FormatOption);
        // Compared to the letter: "PCM16" is refused.
        if (format == "pcm16" || format == "pcm24" || format == "float")
            line.Format = format == "pcm16" ? render::TSampleFormat::Pcm16
                : format == "pcm24"         ? render::TSampleFormat::Pcm24
                                            : render::TSampleFormat::Float;
        else
            line.Error = "--format takes pcm16, pcm24 or float.";
        // Checked last, so it replaces a complaint about the format itself: "--format x" alone is
        // told that --render is lacking.
        if (!parser.isSet(RenderOption))
            line.Error = "--format goes with --render.";
    }
    return line;
}

std::string HelpText()
{
    return "Usage: midi-korvanel [options] [song.mid...]\n"
           "Plays Standard MIDI Files on a piano keyboard; songs given (or the songs of a\n"
           "folder given) play at once, one after another.\n"
           "\n"
           "Options:\n"
           "  -h, --help          Show this help and quit.\n"
           "  --version           Show the version and quit.\n"
           "  --list-devices      List the MIDI output devices by number and quit.\n"
           "  --device N          Play on MIDI output device N (0 is the built-in synthesizer).\n"
           "  --soundfont FILE    Let the built-in synthesizer load FILE instead of the\n"
           "                      system's General MIDI SoundFont.\n"
           "  --render OUT        Write the song as sound into OUT (.wav, .flac or .ogg) and\n"
           "                      quit; needs no display.\n"
           "  --format F          Samples of a WAV or FLAC file: pcm16 (the default), pcm24\n"
           "                      or float.\n";
}

std::string VersionText()
{
    // The literals are joined by the compiler, so KORVANEL_VERSION has to be a quoted string.
    return "MIDI-Korvanel " KORVANEL_VERSION "\n";
}
