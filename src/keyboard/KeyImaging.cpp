/*
 * Draws bevels by combining masks. For each ring and side, an edge mask picks the pixels next to
 * the shape that are still transparent, the bevel colour is cut out through that mask, and the two
 * are merged into the result.
 */
#include "keyboard/KeyImaging.h"

#include <QGuiApplication>
#include <QPalette>

// Entries not listed are zero-filled, which supplies the (0, 0) that ends each list.
const std::array<std::array<TOffsetList, 2>, 2> BevelOffsets {{
    {{
        {{{1, -1}, {1, 0}, {1, 1}, {0, 1}, {-1, 1}}},
        {{{-1, 0}, {-1, -1}, {0, -1}}},
    }},
    {{
        {{{2, -2}, {2, -1}, {2, 0}, {2, 1}, {2, 2}, {1, 2}, {0, 2}, {-1, 2}, {-2, 2}}},
        {{{-2, 1}, {-2, 0}, {-2, -1}, {-2, -2}, {-1, -2}, {0, -2}, {1, -2}}},
    }},
}};

TColor ButtonShadowColor()
{
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return 0x808080;
    return QGuiApplication::palette().color(QPalette::Active, QPalette::Dark).rgb() & 0xFFFFFF;
}

std::unique_ptr<TBitmap> CreateColorMask(const TBitmap& source, TColor colour)
{
    auto mask = std::make_unique<TBitmap>(source.Width(), source.Height(), true);
    CopyRect(*mask, source, SRCCOPY, {.SourceBackground = colour});
    return mask;
}

std::unique_ptr<TBitmap> CreateEdgeMask(const TBitmap& source, const TBitmap& current, const TOffsetList& offsets,
    TColor colour)
{
    const auto shape = CreateColorMask(source, colour);       // A
    const auto transparent = CreateColorMask(current, colour); // B
    auto edge = std::make_unique<TBitmap>(source.Width(), source.Height(), true); // C
    CopyRect(*edge, *transparent, SRCCOPY);
    for (const TBevelOffset& offset : offsets) {
        if (offset.dx == 0 && offset.dy == 0)
            break;
        // Black survives AND, so each shifted copy adds its black: shape pixel (3, 3) with offset
        // (1, 0) blackens (4, 3).
        CopyRect(*edge, *shape, SRCAND, {}, offset.dx, offset.dy);
    }
    auto result = std::make_unique<TBitmap>(source.Width(), source.Height(), true);
    CopyRect(*result, *transparent, SRCCOPY);
    // Where B is black, NOT B is white, so pixels already coloured drop out of the edge.
    CopyRect(*result, *edge, SDno); // C OR NOT B
    return result;
}

TColor BevelColor(TBevelVariant variant, bool upperLeft)
{
    const bool light = variant == bvRaised ? upperLeft : !upperLeft;
    return light ? BevelLight : ButtonShadowColor();
}

void BuildBevelImage(const TBitmap* source, TBevelVariant variant, TBitmap* dest, int bevelWidth, TColor transparent)
{
    if (!source || !dest)
        return;
    const int width = source->Width();
    const int height = source->Height();
    TBitmap levelCopy(width, height);
    TBitmap colourLayer(width, height);
    CopyRect(*dest, *source, SRCCOPY);
    // Needs a bevelWidth of 2 at most, as BevelOffsets has two levels; 0 leaves a plain copy.
    for (int level = 1; level <= bevelWidth; ++level) {
        // Both sides test this copy, so where they overlap the upper-left one, drawn second, wins.
        CopyRect(levelCopy, *dest, SRCCOPY);
        for (const TBevelSide side : {bsLowerRight, bsUpperLeft}) {
            if (variant == bvPressed && level == bevelWidth && side == bsLowerRight)
                continue;
            const auto edge = CreateEdgeMask(*source, levelCopy,
                BevelOffsets[static_cast<std::size_t>(level - 1)][side], transparent);
            CopyRect(colourLayer, *edge, PSna, {.Brush = BevelColor(variant, side == bsUpperLeft)});
            // AND blackens the edge pixels and OR then fills them, since the colour layer is black
            // elsewhere.
            CopyRect(*dest, *edge, SRCAND);
            CopyRect(*dest, colourLayer, SRCPAINT);
        }
    }
    dest->Changed();
}
