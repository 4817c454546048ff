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

void TImageList::GetBitmap(int index, TBitmap& target) const
{
    const TEntry& entry = images.at(static_cast<std::size_t>(index));
    target.SetSize(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            if (entry.Mask.Pixel(x, y) == clBlack)
                target.Image().setPixel(x, y, 0xFF000000 | entry.Image.Pixel(x, y));
    target.Changed();
}
