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

bool TImageList::Shows(const TEntry& entry, const TBitmap& target) const
{
    if (target.Width() != width || target.Height() != height)
        return false;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            if (entry.Mask.Pixel(x, y) == clBlack && target.Pixel(x, y) != entry.Image.Pixel(x, y))
                return false;
    return true;
}

void TImageList::GetBitmap(int index, TBitmap& target) const
{
    const TEntry& entry = images.at(static_cast<std::size_t>(index));
    if (Shows(entry, target))
        return; // drawing it again would change no pixel
    target.SetSize(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            if (entry.Mask.Pixel(x, y) == clBlack)
                target.Image().setPixel(x, y, 0xFF000000 | entry.Image.Pixel(x, y));
    target.Changed();
}
