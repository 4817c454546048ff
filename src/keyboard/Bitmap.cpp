/*
 * Keeps pictures as 32-bit QImage pixels, monochrome ones included, and combines whole pictures
 * pixel by pixel. A copy passes through three layers: CopyRect picks how source colours are
 * converted between the two kinds of picture, CopyWithOp picks the raster operation, and
 * CopyPixels runs the loop over the overlap. Content changes made through the class reach the
 * change handler; CopyRect writes to the image directly, so its caller has to call Changed()
 * afterwards.
 */
#include "keyboard/Bitmap.h"

#include <QFile>
#include <QIODevice>
#include <QPainter>

namespace {

constexpr QRgb Opaque = 0xFF000000;
constexpr QRgb Rgb = 0xFFFFFF;

// Runs over the pixels that meet: out = combine(convert(source pixel), destination pixel).
template <typename Convert, typename Combine>
void CopyPixels(QImage& target, const QImage& from, int dx, int dy, Convert convert, Combine combine)
{
    // Clips to the overlap, counted in source columns: with both pictures 10 wide, dx = 3 runs 0
    // to 6 and dx = -3 runs 3 to 9. Without an overlap the loop does not run.
    const int x0 = std::max(0, -dx);
    const int x1 = std::min(from.width(), target.width() - dx);
    for (int y = std::max(0, -dy); y < from.height() && y + dy < target.height(); ++y) {
        const auto* in = reinterpret_cast<const QRgb*>(from.constScanLine(y));
        auto* out = reinterpret_cast<QRgb*>(target.scanLine(y + dy));
        for (int x = x0; x < x1; ++x)
            out[x + dx] = Opaque | (combine(convert(in[x] & Rgb), out[x + dx]) & Rgb);
    }
}

template <typename Convert>
void CopyWithOp(QImage& target, const QImage& from, int dx, int dy, Convert convert, TRasterOp op, QRgb brush)
{
    // The operation is chosen once, outside the pixel loop. Under DSna a white source pixel turns
    // the destination black and a black one keeps it.
    switch (op) {
    case SRCCOPY: return CopyPixels(target, from, dx, dy, convert, [](QRgb s, QRgb) { return s; });
    case SRCAND: return CopyPixels(target, from, dx, dy, convert, [](QRgb s, QRgb d) { return s & d; });
    case SRCPAINT: return CopyPixels(target, from, dx, dy, convert, [](QRgb s, QRgb d) { return s | d; });
    case DSna: return CopyPixels(target, from, dx, dy, convert, [](QRgb s, QRgb d) { return d & ~s; });
    case PSna: return CopyPixels(target, from, dx, dy, convert, [brush](QRgb s, QRgb) { return brush & ~s; });
    case SDno: return CopyPixels(target, from, dx, dy, convert, [](QRgb s, QRgb d) { return s | ~d; });
    }
}

} // namespace

TBitmap::TBitmap(int width, int height, bool isMonochrome)
    : image(width, height, QImage::Format_RGB32), monochrome(isMonochrome)
{
    image.fill(Opaque | clWhite);
}

void TBitmap::SetSize(int width, int height)
{
    if (width == Width() && height == Height())
        return;
    QImage resized(width, height, QImage::Format_RGB32);
    // A new QImage starts with uninitialised pixels, and the old picture may cover only part of
    // them.
    resized.fill(Opaque | clWhite);
    if (!image.isNull()) {
        QPainter painter(&resized);
        painter.drawImage(0, 0, image);
    }
    image = std::move(resized);
    Changed();
}

TColor TBitmap::TransparentColor() const
{
    // Comes first, so a monochrome picture answers white even when a transparent colour was set.
    if (monochrome)
        return clWhite;
    if (transparent)
        return *transparent;
    return image.isNull() ? clWhite : Pixel(0, Height() - 1);
}

void TBitmap::SetPixel(int x, int y, TColor colour)
{
    if (x < 0 || y < 0 || x >= Width() || y >= Height())
        return;
    image.setPixel(x, y, Opaque | colour);
    Changed();
}

void TBitmap::Assign(const TBitmap* other)
{
    if (other) {
        // Pixels and kind are taken over; the transparent colour and the change handler stay this
        // picture's own.
        image = other->image;
        monochrome = other->monochrome;
    } else {
        image = QImage();
    }
    Changed();
}

void TBitmap::LoadFromStream(QIODevice& stream)
{
    // Loaded into a local first, so a failed read leaves the picture as it was.
    QImage loaded;
    if (!loaded.load(&stream, "BMP"))
        throw std::runtime_error("Bitmap image is not valid");
    image = loaded.convertToFormat(QImage::Format_RGB32);
    monochrome = false;
    Changed();
}

void TBitmap::SaveToStream(QIODevice& stream) const
{
    // RGB888 makes the file 24 bits a pixel, without the unused fourth byte.
    if (!image.convertToFormat(QImage::Format_RGB888).save(&stream, "BMP"))
        throw std::runtime_error("Bitmap image could not be written");
}

void TBitmap::LoadFromResourceName(const std::string& name)
{
    QFile file(QString::fromStdString(":/keys/" + name + ".bmp"));
    if (!file.open(QIODevice::ReadOnly))
        throw EResNotFound("Resource " + name + " not found");
    LoadFromStream(file);
}

void TBitmap::Changed()
{
    if (onChange)
        onChange();
}

void CopyRect(TBitmap& dest, const TBitmap& source, TRasterOp op, const TCopyColours& colours, int dx, int dy)
{
    QImage& target = dest.Image();
    const QImage& from = source.Image();
    if (source.Monochrome() == dest.Monochrome()) {
        CopyWithOp(target, from, dx, dy, [](QRgb s) { return s; }, op, colours.Brush);
    } else if (dest.Monochrome()) {
        const QRgb background = colours.SourceBackground & Rgb;
        CopyWithOp(target, from, dx, dy, [background](QRgb s) { return s == background ? clWhite : clBlack; }, op,
            colours.Brush);
    } else {
        // With Brush 0xFF0000 a white source pixel enters the operation as red, and a black one
        // stays 0.
        const QRgb white = colours.Brush & Rgb;
        CopyWithOp(target, from, dx, dy, [white](QRgb s) { return s == clWhite ? white : clBlack; }, op,
            colours.Brush);
    }
}
