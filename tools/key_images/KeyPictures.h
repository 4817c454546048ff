#pragma once

// The thirty key pictures by rule: outlines, looks and the gradient anchors from which
// every row's colour is interpolated.

#include <cstdint>
#include <string>
#include <vector>

namespace keypictures {

// The names "W0" to "W24" and "B0" to "B4".
std::vector<std::string> Names();

// The picture of that name as a .bmp file: 14-byte file header, 40-byte info header,
// 24-bit pixels bottom row first.
std::vector<std::uint8_t> BmpFile(const std::string& name);

} // namespace keypictures
