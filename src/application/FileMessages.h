#pragma once

// What the window says of a file it refuses: which file, why in the words of the part that
// refused it, and what to do, in German.

#include <QString>
#include <QStringList>

#include <string>

// A song that could not be loaded, around the reader's own text ("Invalid midi format!").
QString RefusedSongText(const QString& path, const std::string& readerText);
// Files and folders given, dropped or chosen that hold no song to play.
QString NoSongsText(const QStringList& paths);

// What is wrong with a SoundFont given to the built-in synthesizer, by its path, as far as
// its first bytes tell: "" where it may be one.
QString SoundFontProblem(const QString& path);

// The same, for a SoundFont chosen in the window: the one before plays on.
QString SoundFontChoiceProblem(const QString& path);
// A SoundFont chosen in the window that the synthesizer could not load, with its reason.
QString RefusedSoundFontText(const QString& path, const std::string& reason);
