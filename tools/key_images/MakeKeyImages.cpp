// Writes the thirty key pictures into a folder: make_key_images src/keyboard/images

#include "KeyPictures.h"

#include <filesystem>
#include <fstream>
#include <iostream>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::cerr << "usage: make_key_images <folder>\n";
        return 2;
    }
    for (const std::string& name : keypictures::Names()) {
        const std::vector<std::uint8_t> bytes = keypictures::BmpFile(name);
        // The folder must already exist, as opening a stream creates no directories. Binary mode
        // keeps line-feed bytes from being expanded where line ends are translated, which would
        // shift the pixels.
        std::ofstream out(std::filesystem::path(argv[1]) / (name + ".bmp"), std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    return 0;
}
