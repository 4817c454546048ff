/*
 * Builds uncompressed 24-bit bitmaps of keyboard keys in memory from a few small tables. BmpFile
 * splits a name into a letter and a number, writes the headers, then asks WhitePixel or BlackPixel
 * for the colour at each position. Those cut the key's outline out of a white ground, get a
 * brightness for the row from RowValue and tint it through LookColour. Inside the outline the
 * colour depends on the row and the look alone.
 */
#include "KeyPictures.h"

#include <array>
#include <map>
#include <stdexcept>

namespace keypictures {

namespace {

using Anchors = std::map<int, int>; // row: v

// Indexed by look. A map that isn't empty must have anchors on the first and last row its picture
// draws, 1 and 102 here and 2 and 70 for the black keys, or RowValue returns -1 for the rows left
// out.
const std::array<Anchors, 5> WhiteAnchors {{
    {}, // resting: plain DEDEDE
    {{1, 0xD8}, {8, 0x95}, {17, 0x38}, {22, 0x10}, {25, 0x00}, {26, 0x17}, {43, 0x48}, {81, 0xCA}, {96, 0xF1},
        {102, 0xFC}},
    {{1, 0xFA}, {5, 0xE6}, {9, 0xC4}, {17, 0x6D}, {19, 0x5B}, {20, 0x42}, {25, 0x45}, {37, 0x5C}, {52, 0x88},
        {74, 0xCE}, {87, 0xEC}, {101, 0xFD}, {102, 0xFE}},
    {{1, 0xF2}, {5, 0xCB}, {13, 0x65}, {18, 0x29}, {19, 0x1F}, {20, 0x00}, {24, 0x01}, {37, 0x20}, {54, 0x5A},
        {83, 0xC9}, {97, 0xF1}, {102, 0xFC}},
    {{1, 0xFD}, {5, 0xF1}, {8, 0xDE}, {10, 0xCD}, {18, 0x72}, {19, 0x68}, {20, 0x4E}, {25, 0x51}, {35, 0x64},
        {46, 0x85}, {67, 0xCD}, {80, 0xEC}, {97, 0xFD}, {101, 0xFE}, {102, 0xFF}},
}};

const std::array<Anchors, 5> BlackAnchors {{
    {{2, 0x2A}, {9, 0x74}, {13, 0xA1}, {14, 0xA7}, {31, 0x39}, {39, 0x11}, {43, 0x00}, {70, 0x00}},
    {{2, 0x00}, {17, 0x00}, {27, 0x2E}, {39, 0x79}, {46, 0xA7}, {47, 0xA1}, {55, 0x48}, {57, 0x3E}, {65, 0x13},
        {68, 0x06}, {70, 0x03}},
    {{2, 0x45}, {13, 0x5D}, {28, 0x8F}, {46, 0xCF}, {47, 0xD6}, {55, 0xA8}, {66, 0x65}, {70, 0x52}},
    {{2, 0x04}, {13, 0x21}, {29, 0x5F}, {46, 0xA8}, {47, 0xB3}, {64, 0x37}, {70, 0x14}},
    {{2, 0x51}, {12, 0x67}, {26, 0x9A}, {40, 0xCF}, {46, 0xE0}, {47, 0xE6}, {53, 0xC9}, {65, 0x7A}, {70, 0x5F}},
}};

// Columns of the narrow upper part (rows 1 to 73) of each white outline.
const std::array<std::pair<int, int>, 5> UpperColumns {{{1, 9}, {6, 13}, {10, 18}, {6, 11}, {8, 13}}};

struct Rgb {
    int Red, Green, Blue;
};
constexpr Rgb White {0xFF, 0xFF, 0xFF};

// The straight line between the neighbouring anchors, to the nearest integer, halves upward.
int RowValue(const Anchors& anchors, int y)
{
    // This is the first anchor past y, so on the last anchor's own row it is end() and that
    // anchor's value is returned directly; rows outside the anchors give -1. The map must not be
    // empty, as std::prev needs an element.
    auto above = anchors.upper_bound(y);
    if (above == anchors.begin() || above == anchors.end())
        return std::prev(anchors.end())->first == y ? std::prev(anchors.end())->second : -1;
    const auto below = std::prev(above);
    const int span = above->first - below->first;
    // Doubling both sides lets the half be added in integers. Row 2 between {1, 0xD8} and {8,
    // 0x95}: 2 * (216 * 7 - 67) + 7 = 2897, and 2897 / 14 gives 206.
    const int twiceScaled = 2 * (below->second * span + (above->second - below->second) * (y - below->first)) + span;
    const int twiceSpan = 2 * span;
    // Floor division, so that negative slopes round the same way.
    return twiceScaled >= 0 ? twiceScaled / twiceSpan : -((-twiceScaled + twiceSpan - 1) / twiceSpan);
}

Rgb LookColour(int look, int v)
{
    switch (look) {
    case 2: return {v, v, 0xFF};
    case 3: return {0xFF, v, v};
    case 4: return {v, 0xFF, v};
    default: return {v, v, v};
    }
}

Rgb WhitePixel(int number, int x, int y)
{
    // The 25 numbers run through the five outlines of one look before the next look begins: 13 is
    // look 2 with outline 3.
    const int look = number / 5;
    const int outline = number % 5;
    const auto [left, right] = y <= 73 ? UpperColumns[static_cast<std::size_t>(outline)] : std::pair {1, 18};
    if (y < 1 || y > 102 || x < left || x > right)
        return White;
    // This has to come before the lookup, since the resting look has an empty anchor map.
    if (look == 0)
        return {0xDE, 0xDE, 0xDE};
    return LookColour(look, RowValue(WhiteAnchors[static_cast<std::size_t>(look)], y));
}

Rgb BlackPixel(int look, int x, int y)
{
    if (y < 2 || y > 70 || x < 2 || x > 11)
        return White;
    return LookColour(look, RowValue(BlackAnchors[static_cast<std::size_t>(look)], y));
}

void PutLittleEndian(std::vector<std::uint8_t>& bytes, std::uint32_t value, int size)
{
    for (int i = 0; i < size; ++i)
        bytes.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

} // namespace

std::vector<std::string> Names()
{
    std::vector<std::string> names;
    for (const auto& [letter, count] : {std::pair {'W', 25}, std::pair {'B', 5}})
        for (int n = 0; n < count; ++n)
            names.push_back(letter + std::to_string(n));
    return names;
}

std::vector<std::uint8_t> BmpFile(const std::string& name)
{
    if (name.size() < 2 || (name[0] != 'W' && name[0] != 'B'))
        throw std::invalid_argument("no key picture is named " + name);
    const bool white = name[0] == 'W';
    const int number = std::stoi(name.substr(1));
    const int width = white ? 20 : 14;
    const int height = white ? 104 : 73;
    // Bitmap rows are padded to a multiple of four bytes: 20 pixels fill 60 bytes exactly, while
    // 14 pixels take 42 and are padded to 44.
    const int rowBytes = (width * 3 + 3) / 4 * 4;
    const auto imageSize = static_cast<std::uint32_t>(rowBytes * height);

    std::vector<std::uint8_t> bytes {'B', 'M'};
    PutLittleEndian(bytes, 14 + 40 + imageSize, 4); // file size
    PutLittleEndian(bytes, 0, 4);                   // reserved
    PutLittleEndian(bytes, 14 + 40, 4);             // offset of the pixels
    PutLittleEndian(bytes, 40, 4);
    PutLittleEndian(bytes, static_cast<std::uint32_t>(width), 4);
    PutLittleEndian(bytes, static_cast<std::uint32_t>(height), 4);
    PutLittleEndian(bytes, 1, 2);  // planes
    PutLittleEndian(bytes, 24, 2); // bits a pixel
    PutLittleEndian(bytes, 0, 4);  // BI_RGB
    PutLittleEndian(bytes, imageSize, 4);
    PutLittleEndian(bytes, 2834, 4);
    PutLittleEndian(bytes, 2834, 4);
    PutLittleEndian(bytes, 0, 4);
    PutLittleEndian(bytes, 0, 4);
    // The positive height in the header is what tells readers that the bottom row comes first.
    // Each pixel is stored as blue, green, red.
    for (int y = height - 1; y >= 0; --y) {
        for (int x = 0; x < width; ++x) {
            const Rgb pixel = white ? WhitePixel(number, x, y) : BlackPixel(number, x, y);
            bytes.push_back(static_cast<std::uint8_t>(pixel.Blue));
            bytes.push_back(static_cast<std::uint8_t>(pixel.Green));
            bytes.push_back(static_cast<std::uint8_t>(pixel.Red));
        }
        bytes.resize(bytes.size() + static_cast<std::size_t>(rowBytes - width * 3), 0);
    }
    return bytes;
}

} // namespace keypictures
