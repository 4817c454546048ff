/*
 * Gives a test a real file on disk for the span of one object: the constructor picks a path,
 * writes the bytes and closes the stream, and the destructor deletes the file.
 */
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

// A file in the temporary folder holding the given bytes; removed with the object.
class TempFile {
public:
    explicit TempFile(const std::vector<std::uint8_t>& bytes, const std::string& suffix = ".mid")
    {
        // Shared by the objects of one process, so their paths differ; the process id keeps
        // parallel runs apart.
        static int counter = 0;
        path = (std::filesystem::temp_directory_path()
            / ("korvanel-" + std::to_string(::getpid()) + "-" + std::to_string(counter++) + suffix)).string();
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    ~TempFile() { std::remove(path.c_str()); }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;

    const std::string& Path() const { return path; }

private:
    std::string path;
};
