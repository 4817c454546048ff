#pragma once

// Debian's two General MIDI SoundFonts: the sound tests run with each, since a user's
// machine decides which one is its default.

#include <gtest/gtest.h>

#include <string>
#include <vector>

struct SoundFontCase {
    std::string Name;
    std::string Path;
};

inline const std::vector<SoundFontCase>& GeneralMidiSoundFonts()
{
    static const std::vector<SoundFontCase> fonts {
        {"TimGM6mb", "/usr/share/sounds/sf2/TimGM6mb.sf2"},
        {"FluidR3", "/usr/share/sounds/sf2/FluidR3_GM.sf2"},
    };
    return fonts;
}

inline void PrintTo(const SoundFontCase& font, std::ostream* out) { *out << font.Name; }

inline std::string SoundFontName(const testing::TestParamInfo<SoundFontCase>& info)
{
    return info.param.Name;
}
