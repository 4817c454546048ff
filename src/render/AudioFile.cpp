#include "render/AudioFile.h"

#include <sndfile.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <unistd.h>

namespace render {

namespace {

int FileFormat(const std::string& target, TSampleFormat format)
{
    std::string extension = std::filesystem::path(target).extension().string();
    for (char& c : extension)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const int subtype = format == TSampleFormat::Pcm16 ? SF_FORMAT_PCM_16
        : format == TSampleFormat::Pcm24              ? SF_FORMAT_PCM_24
                                                      : SF_FORMAT_FLOAT;
    if (extension == ".wav")
        return SF_FORMAT_WAV | subtype;
    if (extension == ".flac")
        return SF_FORMAT_FLAC | (format == TSampleFormat::Pcm16 ? SF_FORMAT_PCM_16 : SF_FORMAT_PCM_24);
    if (extension == ".ogg" || extension == ".oga")
        return SF_FORMAT_OGG | SF_FORMAT_VORBIS;
    throw ERenderError("Cannot write " + target + ": the name must end in .wav, .flac or .ogg.");
}

// A new file beside the target, hidden, of a name no other writer uses; the mode follows
// the user's umask as the target's would.
int CreateBeside(const std::string& target, std::string& name)
{
    static std::atomic<unsigned> counter {0};
    const std::filesystem::path path(target);
    for (int attempt = 0; attempt < 100; ++attempt) {
        name = (path.parent_path() / ("." + path.filename().string() + "." + std::to_string(::getpid()) + "-"
                   + std::to_string(counter++) + ".partial")).string();
        const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return -1;
}

} // namespace

TAudioFile::TAudioFile(const std::string& targetName, int sampleRate, TSampleFormat format) : target(targetName)
{
    SF_INFO info {};
    info.samplerate = sampleRate;
    info.channels = Channels;
    info.format = FileFormat(target, format);
    floats = (info.format & SF_FORMAT_SUBMASK) == SF_FORMAT_FLOAT;
    const int fd = CreateBeside(target, temporary);
    if (fd < 0)
        throw ERenderError("Cannot write " + target + ": " + std::strerror(errno));
    file = sf_open_fd(fd, SFM_WRITE, &info, SF_TRUE);
    if (!file) {
        const std::string reason = sf_strerror(nullptr);
        ::close(fd);
        std::remove(temporary.c_str());
        throw ERenderError("Cannot write " + target + ": " + reason);
    }
    // Float samples beyond full scale are clipped in integer formats rather than wrapped.
    sf_command(file, SFC_SET_CLIPPING, nullptr, SF_TRUE);
}

TAudioFile::~TAudioFile()
{
    Discard();
}

void TAudioFile::Write(const float* frames, std::size_t count)
{
    errno = 0;
    if (sf_writef_float(file, frames, static_cast<sf_count_t>(count)) != static_cast<sf_count_t>(count)) {
        const std::string reason = errno != 0 ? std::strerror(errno) : sf_strerror(file);
        throw ERenderError("Writing " + target + " failed: " + reason);
    }
}

void TAudioFile::Commit()
{
    errno = 0;
    const int closed = sf_close(file);
    file = nullptr;
    if (closed != 0) {
        Discard();
        throw ERenderError("Writing " + target + " failed: " + (errno != 0 ? std::strerror(errno) : sf_error_number(closed)));
    }
    if (std::rename(temporary.c_str(), target.c_str()) != 0) {
        const std::string reason = std::strerror(errno);
        Discard();
        throw ERenderError("Cannot write " + target + ": " + reason);
    }
    temporary.clear();
}

void TAudioFile::Discard() noexcept
{
    if (file)
        sf_close(file);
    file = nullptr;
    if (!temporary.empty())
        std::remove(temporary.c_str());
    temporary.clear();
}

} // namespace render
