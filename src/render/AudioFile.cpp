#include "render/AudioFile.h"

#include <sndfile.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace render {

namespace {

// Partial files are named ".korvanel-<pid>-<n>.partial": short, whatever the target's
// name, so that any name the folder takes can be written. Earlier ones were named
// ".<target>.<pid>-<n>.partial".
const std::string PartialPrefix = ".korvanel-";
const std::string PartialSuffix = ".partial";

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

// The file the name stands for: where it is a symbolic link, what the link points to, as
// an editor saves through a link rather than replacing it.
std::filesystem::path Resolved(const std::string& target)
{
    std::filesystem::path path(target);
    for (int hop = 0; hop < 40; ++hop) { // the system's own limit on links in a row
        std::error_code error;
        if (!std::filesystem::is_symlink(path, error))
            return path;
        const std::filesystem::path to = std::filesystem::read_symlink(path, error);
        if (error)
            throw ERenderError("Cannot write " + target + ": " + error.message());
        path = to.is_absolute() ? to : path.parent_path() / to;
    }
    throw ERenderError("Cannot write " + target + ": " + std::strerror(ELOOP));
}

// The process that writes a partial file of that prefix, by its name; 0 for another name.
pid_t PartialWriter(const std::string& name, const std::string& prefix)
{
    if (!name.starts_with(prefix) || !name.ends_with(PartialSuffix))
        return 0;
    const char* const end = name.data() + name.size() - PartialSuffix.size();
    pid_t writer = 0;
    const auto [dash, parsed] = std::from_chars(name.data() + prefix.size(), end, writer);
    unsigned number = 0;
    if (parsed != std::errc {} || dash == end || *dash != '-' || std::from_chars(dash + 1, end, number).ptr != end)
        return 0;
    return writer;
}

// Partial files that a killed save left beside the file: those whose process is gone.
void RemoveAbandoned(const std::filesystem::path& file)
{
    const std::filesystem::path folder = file.has_parent_path() ? file.parent_path() : ".";
    const std::string earlier = "." + file.filename().string() + ".";
    std::error_code error;
    for (std::filesystem::directory_iterator entry(folder, error), end; !error && entry != end; entry.increment(error)) {
        const std::string name = entry->path().filename().string();
        for (const std::string& prefix : {PartialPrefix, earlier})
            if (const pid_t writer = PartialWriter(name, prefix); writer > 0 && ::kill(writer, 0) != 0 && errno == ESRCH) {
                std::error_code ignored; // another run may remove it first
                std::filesystem::remove(entry->path(), ignored);
            }
    }
}

// A new file beside the target, hidden, of a name no other writer uses; the mode follows
// the user's umask as the target's would.
int CreateBeside(const std::filesystem::path& file, std::string& name)
{
    static std::atomic<unsigned> counter {0};
    for (int attempt = 0; attempt < 100; ++attempt) {
        name = (file.parent_path() / (PartialPrefix + std::to_string(::getpid()) + "-" + std::to_string(counter++) + PartialSuffix)).string();
        const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return -1;
}

} // namespace

TAudioFile::TAudioFile(const std::string& targetName, int sampleRate, TSampleFormat format)
    : target(targetName), written(Resolved(targetName))
{
    SF_INFO info {};
    info.samplerate = sampleRate;
    info.channels = Channels;
    info.format = FileFormat(target, format);
    floats = (info.format & SF_FORMAT_SUBMASK) == SF_FORMAT_FLOAT;
    RemoveAbandoned(written);
    const int fd = CreateBeside(written, temporary);
    if (fd < 0)
        throw ERenderError("Cannot write " + target + ": " + std::strerror(errno));
    // libsndfile owns the descriptor from here on: it closes it in sf_close, and itself
    // when it refuses it (whatever close_desc says, as 1.2.0 does).
    file = sf_open_fd(fd, SFM_WRITE, &info, SF_TRUE);
    if (!file) {
        const std::string reason = sf_strerror(nullptr);
        Discard();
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
        const std::string reason = errno != 0 ? std::strerror(errno) : sf_error_number(closed);
        Discard();
        throw ERenderError("Writing " + target + " failed: " + reason);
    }
    if (std::rename(temporary.c_str(), written.c_str()) != 0) {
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
