/*
 * Opens regular files read-only and reads them by offset, turning system errors into exceptions.
 * The constructor closes the descriptor itself before throwing, as no destructor runs then.
 */
#include "platform/BinaryFile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

[[noreturn]] void ThrowSystemError(int error)
{
    // ENOTDIR means that a parent in the path is no directory, so the file cannot exist either.
    if (error == ENOENT || error == ENOTDIR)
        throw EFileNotFound();
    if (error == EACCES || error == EPERM)
        throw EInOutError("File access denied");
    throw EInOutError(std::strerror(error));
}

} // namespace

TBinaryFile::TBinaryFile(const std::string& path)
{
    // Without O_NONBLOCK, opening a named pipe waits for a writer that may never come.
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        ThrowSystemError(errno);
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        // Saved because close may overwrite errno.
        const int error = errno;
        ::close(fd);
        ThrowSystemError(error);
    }
    if (!S_ISREG(info.st_mode)) {
        ::close(fd);
        if (S_ISDIR(info.st_mode))
            ThrowSystemError(EISDIR);
        throw EInOutError("Not a regular file");
    }
    size = static_cast<std::uint64_t>(info.st_size);
}

TBinaryFile::~TBinaryFile()
{
    ::close(fd);
}

std::size_t TBinaryFile::ReadAt(std::uint64_t offset, void* target, std::size_t count) const
{
    auto* bytes = static_cast<char*>(target);
    std::size_t done = 0;
    while (done < count) {
        // pread leaves the shared file position alone, which lets threads read side by side.
        // Reading 8 bytes at offset 6 of a 10-byte file gets 4, then 0, and returns 4.
        const ssize_t got = ::pread(fd, bytes + done, count - done, static_cast<off_t>(offset + done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            ThrowSystemError(errno);
        if (got == 0)
            break;
        done += static_cast<std::size_t>(got);
    }
    return done;
}

} // namespace platform
