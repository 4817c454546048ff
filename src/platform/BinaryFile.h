#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

namespace platform {

// A file operation failed; what() is the text shown to the user.
class EInOutError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class EFileNotFound : public EInOutError {
public:
    EFileNotFound() : EInOutError("File not found") {}
};

class EReadBeyondEnd : public EInOutError {
public:
    EReadBeyondEnd() : EInOutError("Read beyond end of file") {}
};

// A file opened read-only as raw bytes, read at any offset; several threads may read it
// at once.
class TBinaryFile {
public:
    // Throws EFileNotFound, EInOutError "Not a regular file" for a pipe, device or socket
    // (at once, without waiting on it), or EInOutError with the system's text.
    explicit TBinaryFile(const std::string& path);
    ~TBinaryFile();
    TBinaryFile(const TBinaryFile&) = delete;
    TBinaryFile& operator=(const TBinaryFile&) = delete;

    // The size when the file was opened.
    std::uint64_t Size() const { return size; }
    // Reads up to count bytes from offset; fewer only where the file ends first. Throws
    // EInOutError with the system's text.
    std::size_t ReadAt(std::uint64_t offset, void* target, std::size_t count) const;

private:
    int fd = -1;
    std::uint64_t size = 0;
};

} // namespace platform
