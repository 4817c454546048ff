#pragma once

#include "keyboard/Bitmap.h"

#include <vector>

// Pictures of one size, each drawn through its mask.
class TImageList {
public:
    TImageList(int imageWidth, int imageHeight) : width(imageWidth), height(imageHeight) {}

    // The picture's part that fits the list's size; the mask's white pixels are see-through.
    void Add(const TBitmap& image, const TBitmap& mask);
    int Count() const { return static_cast<int>(images.size()); }
    // Gives target the list's size (keeping what fits) and draws the image at (0, 0),
    // changing only the pixels that are not see-through. A target that shows the image
    // already is left alone, without a change notice.
    void GetBitmap(int index, TBitmap& target) const;

private:
    struct TEntry {
        TBitmap Image;
        TBitmap Mask; // monochrome: black where the image shows
    };
    bool Shows(const TEntry& entry, const TBitmap& target) const;
    int width;
    int height;
    std::vector<TEntry> images;
};
