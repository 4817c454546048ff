#pragma once

// The bevel rings and shape masks of the keys, made of whole-picture raster copies.

#include "keyboard/Bitmap.h"

#include <array>
#include <cstdint>
#include <memory>

struct TBevelOffset {
    int dx, dy;
};
// A side of a ring: up to 13 offsets, ending at the first (0, 0).
using TOffsetList = std::array<TBevelOffset, 13>;

enum TBevelSide { bsLowerRight, bsUpperLeft };
// [level - 1][side]: the points of the square ring at that distance.
extern const std::array<std::array<TOffsetList, 2>, 2> BevelOffsets;

constexpr TColor BevelLight = 0xFEFEFE; // one step below white: never transparent

// The palette's button-shadow colour; a mid grey without an application palette.
TColor ButtonShadowColor();

// White where the source has the colour, black elsewhere.
std::unique_ptr<TBitmap> CreateColorMask(const TBitmap& source, TColor colour);

// Black on one side of one ring: where current has the colour and, for some offset o,
// the source pixel p - o lies inside and does not.
std::unique_ptr<TBitmap> CreateEdgeMask(const TBitmap& source, const TBitmap& current, const TOffsetList& offsets,
    TColor colour);

enum TBevelVariant : std::uint8_t { bvRaised = 0, bvPressed = 2 };

// A raised key lights its upper-left side and shades the lower-right; a pressed one the
// other way round.
TColor BevelColor(TBevelVariant variant, bool upperLeft);

// dest, of the source's size, receives the source with bevelWidth rings around its
// shape; a pressed key leaves out the outermost lower-right ring.
void BuildBevelImage(const TBitmap* source, TBevelVariant variant, TBitmap* dest, int bevelWidth, TColor transparent);
