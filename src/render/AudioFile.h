#pragma once

// An audio file written through libsndfile, in the format its name's extension names. It
// is written to a temporary file beside the target and takes the target's name only once
// complete: a failed or cancelled write leaves no file behind and an existing one as it was.
// A target that is a symbolic link is written where the link points; the link stays.

#include <cstddef>
#include <filesystem>
#include <stdexcept>
#include <string>

struct sf_private_tag;

namespace render {

// What went wrong in writing a song as sound; what() is the text shown to the user.
class ERenderError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// How samples are stored where the format leaves a choice: WAV takes all three, FLAC 16
// or 24 bits (24 for float), Ogg Vorbis its own.
enum class TSampleFormat { Pcm16, Pcm24, Float };

class TAudioFile {
public:
    static constexpr int Channels = 2;

    // Throws ERenderError for an extension it does not write (.wav, .flac, .ogg, .oga) or
    // a folder it cannot write into. Removes the partial files that killed writes left
    // beside the target.
    TAudioFile(const std::string& target, int sampleRate, TSampleFormat format);
    ~TAudioFile(); // without Commit: the temporary file is removed
    TAudioFile(const TAudioFile&) = delete;
    TAudioFile& operator=(const TAudioFile&) = delete;

    // Interleaved stereo frames, full scale at -1 and 1. Throws ERenderError when the system refuses
    // (disk full, file too large).
    void Write(const float* frames, std::size_t count);
    // Completes the file and gives it the target's name.
    void Commit();
    // True where samples are stored as floats, which hold sound beyond full scale as it is.
    bool HoldsFloats() const noexcept { return floats; }

private:
    void Discard() noexcept;

    std::string target;             // as the user named it
    std::filesystem::path written;  // the file it stands for
    std::string temporary;
    sf_private_tag* file = nullptr; // owned: the open file (SNDFILE)
    bool floats = false;
};

} // namespace render
