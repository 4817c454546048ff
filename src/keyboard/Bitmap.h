#pragma once

// A picture of the keyboard: colour (24-bit RGB) or monochrome (1 white, 0 black), built
// on QImage, with the whole-picture raster copies the key imaging is made of.

#include <QImage>

#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>

class QIODevice;

using TColor = QRgb; // 0xRRGGBB; the top byte is not looked at

constexpr TColor clWhite = 0xFFFFFF;
constexpr TColor clBlack = 0x000000;

// A picture asked for by a name that names none.
class EResNotFound : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class TBitmap {
public:
    TBitmap() = default;
    TBitmap(int width, int height, bool monochrome = false);

    int Width() const { return image.width(); }
    int Height() const { return image.height(); }
    bool Empty() const { return image.isNull(); }
    bool Monochrome() const { return monochrome; }
    // Keeps the pixels that still fit; new ones are white.
    void SetSize(int width, int height);

    // The colour outside a shape: the bottom-left pixel unless one was set; white for a
    // monochrome picture.
    TColor TransparentColor() const;
    void SetTransparentColor(TColor colour) { transparent = colour; }

    TColor Pixel(int x, int y) const { return image.pixel(x, y) & 0xFFFFFF; }
    // Outside the picture: nothing.
    void SetPixel(int x, int y, TColor colour);

    // A copy of other's pixels, or empty for nullptr.
    void Assign(const TBitmap* other);
    // Whole-picture BMP images: a file header, an info header, the pixels.
    void LoadFromStream(QIODevice& stream);
    void SaveToStream(QIODevice& stream) const;
    // One of the key pictures compiled into the program; throws EResNotFound.
    void LoadFromResourceName(const std::string& name);

    // Called after every change of the content through the operations above or Changed().
    void SetOnChange(std::function<void()> handler) { onChange = std::move(handler); }
    void Changed();

    const QImage& Image() const { return image; }
    QImage& Image() { return image; } // for raster copies; call Changed() after

private:
    QImage image; // Format_RGB32, or null while empty
    bool monochrome = false;
    std::optional<TColor> transparent;
    std::function<void()> onChange;
};

// Raster operations of whole-picture copies (S source, D destination, P the brush).
enum TRasterOp : std::uint32_t {
    SRCCOPY = 0x00CC0020,  // S
    SRCAND = 0x008800C6,   // S AND D
    SRCPAINT = 0x00EE0086, // S OR D
    DSna = 0x00220326,     // D AND NOT S
    PSna = 0x0030032A,     // P AND NOT S
    SDno = 0x00DD0228,     // S OR NOT D
};

// The colours a copy between kinds of picture uses.
struct TCopyColours {
    // Colour to monochrome: a source pixel of this colour becomes white, others black.
    TColor SourceBackground = clWhite;
    // The destination's brush: P, and what white becomes in a monochrome to colour copy
    // (black stays black).
    TColor Brush = clWhite;
};

// Copies source over dest, both of one size, under op; with a shift, source pixel (x, y)
// meets destination pixel (x + dx, y + dy), and what falls outside is dropped.
void CopyRect(TBitmap& dest, const TBitmap& source, TRasterOp op, const TCopyColours& colours = {}, int dx = 0,
    int dy = 0);
