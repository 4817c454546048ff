/*
 * Turns one source picture into a raised and a pressed image, a shape mask and two frames ready to
 * paint. A change of the source rebuilds the two images; each image's own change notice then
 * recomposes its frame, which painting merely draws by key state. The mask made from the raised
 * image limits both the widget itself and the hit test used by the mouse handlers. Loading takes
 * another path: after BeginLoading the rebuild is held back, stored images are read in, and Loaded
 * makes the mask and frames from them.
 */
#include "keyboard/PianoButton.h"

#include "keyboard/KeyImaging.h"

#include "platform/ExceptionHandler.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QRegion>
#include <QShortcut>

namespace {

constexpr int MaxCaption = 255;

// Shows the busy cursor while it lives.
class TBusyCursor {
public:
    TBusyCursor() { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }
    ~TBusyCursor() { QGuiApplication::restoreOverrideCursor(); }
    TBusyCursor(const TBusyCursor&) = delete;
    TBusyCursor& operator=(const TBusyCursor&) = delete;
};

// The image as painted on a key of the given size: pixels of the transparent colour,
// and what the image does not cover, are see-through.
QImage Frame(const TBitmap& image, TColor transparent, QSize size)
{
    // The null image tells paintEvent that there is no picture to draw.
    if (image.Empty())
        return {};
    QImage frame(size, QImage::Format_ARGB32_Premultiplied);
    frame.fill(Qt::transparent);
    const int width = std::min(size.width(), image.Width());
    const int height = std::min(size.height(), image.Height());
    for (int y = 0; y < height; ++y) {
        const auto* in = reinterpret_cast<const QRgb*>(image.Image().constScanLine(y));
        auto* out = reinterpret_cast<QRgb*>(frame.scanLine(y));
        // Full alpha lets the colour go unchanged into the premultiplied format.
        for (int x = 0; x < width; ++x)
            if ((in[x] & 0xFFFFFF) != transparent)
                out[x] = 0xFF000000 | in[x];
    }
    return frame;
}

// Joins one-pixel-high rectangles, one for each run of black pixels: black at x 2 to 4 of row 7
// gives QRect(2, 7, 3, 1).
QRegion ShapeRegion(const TBitmap& mask)
{
    QRegion region;
    for (int y = 0; y < mask.Height(); ++y) {
        for (int x = 0; x < mask.Width();) {
            if (mask.Pixel(x, y) != clBlack) {
                ++x;
                continue;
            }
            const int start = x;
            while (x < mask.Width() && mask.Pixel(x, y) == clBlack)
                ++x;
            region += QRect(start, y, x - start, 1);
        }
    }
    return region;
}

// Qt carries no exception: whatever a handler throws goes to the central display.
template <typename Handler, typename... Arguments>
void Fire(const Handler& handler, Arguments&&... arguments)
{
    if (handler)
        platform::RunGuarded([&] { handler(std::forward<Arguments>(arguments)...); });
}

} // namespace

QChar AcceleratorOf(const QString& caption)
{
    QChar accelerator;
    // Stops one short of the end, so a trailing "&" marks nothing. "&A&B" gives B, as a later mark
    // replaces an earlier one, and "&&C" gives none.
    for (qsizetype i = 0; i + 1 < caption.size(); ++i) {
        if (caption[i] != '&')
            continue;
        if (caption[i + 1] != '&')
            accelerator = caption[i + 1];
        ++i; // past the marked character, or past the second "&" of a literal one
    }
    return accelerator;
}

TPianoButton::TPianoButton(QWidget* parent)
    : QWidget(parent), autoSize(false), bitmap(std::make_unique<TBitmap>()), bitmapUp(std::make_unique<TBitmap>()),
      bitmapDown(std::make_unique<TBitmap>())
{
    SetBounds(0, 0, 80, 80);
    autoSize = true;
    setMouseTracking(true); // the hint rule follows moves without a button held
    // Writing through Bitmap() is enough to refresh the key, because the bitmap's change notice
    // starts the rebuild.
    bitmap->SetOnChange([this] { RebuildImages(); });
    // Each prepared image recomposes only its own frame.
    bitmapUp->SetOnChange([this] { ComposeFrame(*bitmapUp, upFrame); });
    bitmapDown->SetOnChange([this] { ComposeFrame(*bitmapDown, downFrame); });
}

TPianoButton::~TPianoButton() = default;

void TPianoButton::SetAutoSize(bool value)
{
    if (value == autoSize)
        return;
    autoSize = value;
    // Switching it on snaps the key to its picture at once; switching it off keeps the current
    // size.
    SetBounds(x(), y(), width(), height());
}

void TPianoButton::SetBevelWidth(std::uint8_t value)
{
    // BevelOffsets has rings for two levels, and BuildBevelImage indexes it by level.
    value = std::min<std::uint8_t>(value, 2);
    if (value == bevelWidth)
        return;
    bevelWidth = value;
    RebuildImages();
}

void TPianoButton::SetCaption(const QString& value)
{
    caption = value.left(MaxCaption);
    const QChar key = AcceleratorOf(caption);
    // Dropped first, so a caption without a mark leaves no shortcut behind.
    accelerator.reset();
    if (!key.isNull()) {
        // The letter's key clicks an enabled key.
        accelerator = std::make_unique<QShortcut>(QKeySequence(key.toUpper()), this, [this] {
            if (isEnabled())
                Click();
        });
        accelerator->setContext(Qt::WindowShortcut);
    }
    update();
}

void TPianoButton::SetKeyState(TKeyState value)
{
    if (value == 1 || value == 3)
        value = ksUp;
    if (value == keyState)
        return;
    keyState = value;
    update();
}

void TPianoButton::SetBounds(int left, int top, int width, int height)
{
    // The requested size is overruled by the picture's, while the position is kept as asked.
    if (!loading && autoSize && !bitmap->Empty()) {
        width = bitmap->Width();
        height = bitmap->Height();
    }
    setGeometry(left, top, width, height);
}

bool TPianoButton::IsInShape(int x, int y) const
{
    // Until a mask exists the whole rectangle answers.
    if (!shapeMask)
        return true;
    if (x < 0 || y < 0 || x >= shapeMask->Width() || y >= shapeMask->Height())
        return false;
    return shapeMask->Pixel(x, y) == clBlack;
}

void TPianoButton::RebuildImages()
{
    // Comes first because the frames composed further down are cut to the key's size.
    SetBounds(x(), y(), width(), height());
    if (!loading && bitmap->Empty()) {
        bitmapUp->Assign(nullptr);
        bitmapDown->Assign(nullptr);
    } else if (!loading) {
        const TBusyCursor busy;
        const TColor transparent = bitmap->TransparentColor();
        // BuildBevelImage draws into a dest that already has the source's size, and its closing
        // Changed() composes the frame.
        bitmapUp->SetSize(bitmap->Width(), bitmap->Height());
        bitmapDown->SetSize(bitmap->Width(), bitmap->Height());
        BuildBevelImage(bitmap.get(), bvRaised, bitmapUp.get(), bevelWidth, transparent);
        BuildBevelImage(bitmap.get(), bvPressed, bitmapDown.get(), bevelWidth, transparent);
        // Taken from the raised image and not the source, so the bevel rings belong to the
        // clickable shape.
        shapeMask = CreateColorMask(*bitmapUp, transparent);
        ApplyShapeMask();
    }
    update();
}

void TPianoButton::ReadBitmapUp(QIODevice& stream)
{
    bitmapUp->LoadFromStream(stream);
}

void TPianoButton::ReadBitmapDown(QIODevice& stream)
{
    bitmapDown->LoadFromStream(stream);
}

void TPianoButton::Loaded()
{
    loading = false;
    if (bitmap->Width() > 0 && bitmap->Height() > 0) {
        const TColor transparent = bitmap->TransparentColor();
        // Starts from the source's shape; the AND below adds the raised image's black pixels, so
        // the result is the union of both.
        shapeMask = CreateColorMask(*bitmap, transparent);
        // Where no raised image was stored, the source's own shape serves.
        if (bitmapUp->Width() == bitmap->Width() && bitmapUp->Height() == bitmap->Height())
            CopyRect(*shapeMask, *CreateColorMask(*bitmapUp, transparent), SRCAND);
        ApplyShapeMask();
    }
    // Both frames depend on the source's transparent colour, so they are made anew once reading is
    // over.
    ComposeFrames();
    update();
}

void TPianoButton::Click()
{
    // Does not check isEnabled(); the shortcut does that before it calls here.
    Fire(onClick, *this);
}

QSize TPianoButton::sizeHint() const
{
    return bitmap->Empty() ? QSize(80, 80) : bitmap->Image().size();
}

void TPianoButton::ComposeFrame(const TBitmap& image, QImage& frame)
{
    frame = Frame(image, bitmap->TransparentColor(), size());
    update();
}

void TPianoButton::ComposeFrames()
{
    ComposeFrame(*bitmapUp, upFrame);
    ComposeFrame(*bitmapDown, downFrame);
}

// The widget's mask is its shape: presses on see-through pixels reach what lies beneath.
void TPianoButton::ApplyShapeMask()
{
    setMask(ShapeRegion(*shapeMask));
}

void TPianoButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QImage& frame = keyState == ksUp ? upFrame : downFrame;
    const int sink = keyState == ksDown ? 1 : 0; // a pressed key sinks one pixel right and down
    if (!frame.isNull())
        painter.drawImage(sink, sink, frame);
    if (!caption.isEmpty()) {
        painter.setFont(font());
        painter.drawText(rect().translated(sink, sink), Qt::AlignCenter | Qt::TextSingleLine | Qt::TextShowMnemonic,
            caption);
    }
}

void TPianoButton::mousePressEvent(QMouseEvent* event)
{
    const QPoint at = event->position().toPoint();
    // The handler hears of a press with whichever button and place; the conditions below govern
    // only the key's own sinking.
    Fire(onMouseDown, *this, event->button(), event->modifiers(), at.x(), at.y());
    if (event->button() == Qt::LeftButton && isEnabled() && IsInShape(at.x(), at.y()))
        SetKeyState(ksDown);
}

void TPianoButton::mouseDoubleClickEvent(QMouseEvent* event)
{
    // Qt sends a double click in place of the second press, so it counts as a press and both of a
    // quick pair are answered.
    mousePressEvent(event);
}

void TPianoButton::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint at = event->position().toPoint();
    Fire(onMouseMove, *this, event->modifiers(), at.x(), at.y());
    const bool inside = IsInShape(at.x(), at.y());
    // The flag makes the hint setting be saved once per excursion; a second move outside would
    // otherwise save the false just set.
    if (!inside && !hintSuppressed) {
        parentShowHint = false;
        savedShowHint = showHint;
        showHint = false;
        hintSuppressed = true;
    } else if (inside && hintSuppressed) {
        showHint = savedShowHint;
        hintSuppressed = false;
    }
}

void TPianoButton::mouseReleaseEvent(QMouseEvent* event)
{
    const QPoint at = event->position().toPoint();
    Fire(onMouseUp, *this, event->button(), event->modifiers(), at.x(), at.y());
    const bool inside = IsInShape(at.x(), at.y());
    if (keyState == ksDown)
        SetKeyState(ksUp);
    // Last, so the click handler finds the key already raised; releasing outside the shape raises
    // it without a click.
    if (inside)
        Click();
}

void TPianoButton::resizeEvent(QResizeEvent*)
{
    // A frame is cut to the key's size, so a new size needs new ones.
    ComposeFrames();
}

void TPianoButton::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::PaletteChange)
        RebuildImages(); // the shadow colour follows the palette
    else if (event->type() == QEvent::FontChange)
        update();
    QWidget::changeEvent(event);
}

bool TPianoButton::event(QEvent* event)
{
    if (event->type() == QEvent::ToolTip && !showHint)
        return true; // no hint while it is switched off
    return QWidget::event(event);
}
