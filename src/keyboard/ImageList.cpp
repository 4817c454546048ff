/*
 * Keeps pairs of a picture and its mask, cut to one common size, and draws a pair onto a caller's
 * bitmap. The mask is worked out when a pair is added; drawing then copies the pixels that lie
 * under black mask points. The same comparison runs before drawing, so a bitmap that already
 * matches is neither written nor announced as changed.
 */
#include "keyboard/ImageList.h"

#include "keyboard/KeyImaging.h"

void TImageList::Add(const TBitmap& image, const TBitmap& mask)
{
    TEntry entry {TBitmap(width, height), TBitmap(width, height, true)};
    entry.Image.Assign(&image);
    entry.Image.SetSize(width, height);
    const auto fullMask = CreateColorMask(mask, clWhite);
    entry.Mask.Assign(fullMask.get());
    entry.Mask.SetSize(width, height);
    images.push_back(std::move(entry));
}

// Alpha is ignored, and the target may hold anything under white mask pixels.
bool TImageList::Shows(const TEntry& entry, const TBitmap& target) const
{
    if (target.Width() != width || target.Height() != height)
        return false;
    for (int y = 0; y < height; ++y) {
        const auto* in = reinterpret_cast<const QRgb*>(entry.Image.Image().constScanLine(y));
        const auto* through = reinterpret_cast<const QRgb*>(entry.Mask.Image().constScanLine(y));
        const auto* shown = reinterpret_cast<const QRgb*>(target.Image().constScanLine(y));
        for (int x = 0; x < width; ++x)
            if ((through[x] & 0xFFFFFF) == clBlack && ((shown[x] ^ in[x]) & 0xFFFFFF) != 0)
                return false;
    }
    return true;
}

void TImageList::GetBitmap(int index, TBitmap& target) const
{
    // at() throws std::out_of_range for a bad index; a negative one becomes huge in the cast and
    // throws too.
    const TEntry& entry = images.at(static_cast<std::size_t>(index));
    if (Shows(entry, target))
        return; // drawing it again would change no pixel
    target.SetSize(width, height);
    for (int y = 0; y < height; ++y) {
        const auto* in = reinterpret_cast<const QRgb*>(entry.Image.Image().constScanLine(y));
        const auto* through = reinterpret_cast<const QRgb*>(entry.Mask.Image().constScanLine(y));
        auto* out = reinterpret_cast<QRgb*>(target.Image().scanLine(y));
        for (int x = 0; x < width; ++x)
            if ((through[x] & 0xFFFFFF) == clBlack)
                out[x] = 0xFF000000 | in[x];
    }
    target.Changed();
}
