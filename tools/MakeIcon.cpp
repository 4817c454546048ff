// Writes the program's icon as a PNG image: make_icon <file> <size>

#include "application/Icon.h"

#include <iostream>
#include <string>

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::cerr << "usage: make_icon <file> <size>\n";
        return 2;
    }
    return KorvanelIcon(std::stoi(argv[2])).save(argv[1], "PNG") ? 0 : 1;
}
