// On Wayland the desktop knows a window's icon and name only by the desktop entry's name
// the window gives the compositor. What the program says is read from its own protocol
// trace (WAYLAND_DEBUG), under a private headless Weston ended by its PID.

#include "ChildProcess.h"
#include "SoundServers.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

std::string Contents(const std::string& path)
{
    std::ostringstream text;
    text << std::ifstream(path).rdbuf();
    return text.str();
}

TEST(OnWayland, TheWindowNamesItsDesktopEntry)
{
    const std::string folder = MakeTempFolder("korvanel-wayland"); // private, as XDG_RUNTIME_DIR must be
    ASSERT_FALSE(folder.empty());
    const std::vector<std::string> runtime {"XDG_RUNTIME_DIR=" + folder};
    ChildProcess weston({"weston", "--backend=headless-backend.so", "--socket=korvanel", "--idle-time=0"},
        folder + "/weston.log", runtime, folder + "/weston.err");
    ASSERT_TRUE(weston.Started()) << "weston is missing: scripts/install-deps.sh installs it";
    ASSERT_TRUE(WaitFor([&] { return std::filesystem::exists(folder + "/korvanel"); }, 20)) << Contents(folder + "/weston.err");

    const std::string trace = folder + "/program.err";
    ChildProcess program({KORVANEL_PROGRAM}, folder + "/program.log",
        {"XDG_RUNTIME_DIR=" + folder, "WAYLAND_DISPLAY=korvanel", "QT_QPA_PLATFORM=wayland", "WAYLAND_DEBUG=client",
            "XDG_CONFIG_HOME=" + folder + "/config"},
        trace);
    const std::string named = ".set_app_id(\"" KORVANEL_APP_ID "\")";
    const bool said = WaitFor([&] { return Contents(trace).find(named) != std::string::npos; }, 60);
    const std::string words = Contents(trace);
    EXPECT_TRUE(said) << "the program's trace has no " << named << "; its last words:\n"
                      << words.substr(words.size() > 3000 ? words.size() - 3000 : 0);
    program.Stop();
    weston.Stop();
    std::filesystem::remove_all(folder);
}

} // namespace
