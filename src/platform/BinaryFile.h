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

// A file opened read-only as raw bytes, read in whole blocks.
class TBinaryFile {
public:
    // Throws EFileNotFound, EInOutError "Not a regular file" for a pipe, device or socket
    // (at once, without waiting on it), or EInOutError with the system's text.
    explicit TBinaryFile(const std::string& path);
    ~TBinaryFile();
    TBinaryFile(const TBinaryFile&) = delete;
    TBinaryFile& operator=(const TBinaryFile&) = delete;

    // Reads exactly size bytes; throws EReadBeyondEnd when the file ends first.
    void ReadBlock(void* target, std::size_t size);
    // Bytes between the position and the end of the file.
    std::uint64_t Remaining() const { return size - position; }
    bool AtEnd() const { return position >= size; }

private:
    int fd = -1;
    std::uint64_t size = 0;
    std::uint64_t position = 0;
};

} // namespace platform
