#pragma once

#include <array>
#include <cstdint>

// A channel message: status and two data bytes (the second unused by some kinds).
using TShortMessage = std::array<std::uint8_t, 3>;
