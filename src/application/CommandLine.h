#pragma once

// What the program is asked on its command line. Read before any window exists, so that
// the answers that need no display work without one.

#include "render/AudioFile.h"

#include <QStringList>

#include <optional>
#include <string>
#include <vector>

struct TCommandLine {
    bool Help = false;
    bool Version = false;
    bool ListDevices = false;
    std::optional<int> Device;
    std::string SoundFont; // "" for the system's default
    std::vector<std::string> SongFiles; // songs and folders of songs, in their order
    std::string RenderFile; // write the song as sound into it, and quit; "" to play
    render::TSampleFormat Format = render::TSampleFormat::Pcm16;
    std::string Error;     // what is wrong with the arguments; "" when nothing
};

// arguments begins with the program's name, as argv does.
TCommandLine ParseCommandLine(const QStringList& arguments);
std::string HelpText();
std::string VersionText();
