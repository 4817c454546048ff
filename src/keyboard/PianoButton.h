#pragma once

// One key of the on-screen keyboard: paints a prepared picture whose pixels of the
// transparent colour show what lies beneath, and answers the mouse only inside its shape.

#include "keyboard/Bitmap.h"

#include <QImage>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>

class QIODevice;
class QShortcut;

class TPianoButton;
using TKeyMouseEvent = std::function<void(TPianoButton& sender, Qt::MouseButton button,
    Qt::KeyboardModifiers modifiers, int x, int y)>;
using TKeyMoveEvent = std::function<void(TPianoButton& sender, Qt::KeyboardModifiers modifiers, int x, int y)>;
using TKeyNotifyEvent = std::function<void(TPianoButton& sender)>;

class TPianoButton : public QWidget {
public:
    // Raised, or pressed one pixel in. Other values are kept: 1 and 3 count as up, and
    // above 3 show the pressed image without the offset.
    enum TKeyState : std::uint8_t { ksUp = 0, ksDown = 2 };

    explicit TPianoButton(QWidget* parent);
    ~TPianoButton() override;

    bool AutoSize() const { return autoSize; }
    void SetAutoSize(bool value);
    std::uint8_t BevelWidth() const { return bevelWidth; }
    void SetBevelWidth(std::uint8_t value); // above 2 counts as 2
    // The source picture: pixels of its transparent colour lie outside the key. Changing
    // its content rebuilds the prepared images.
    TBitmap& Bitmap() { return *bitmap; }
    void SetBitmap(const TBitmap& value) { bitmap->Assign(&value); }
    TBitmap& BitmapUp() { return *bitmapUp; }
    // What shows while the key is down; others may overwrite it between rebuilds.
    TBitmap& BitmapDown() { return *bitmapDown; }
    // Black on the raised key's shape; none before the first build.
    const TBitmap* ShapeMask() const { return shapeMask.get(); }
    const QString& Caption() const { return caption; }
    void SetCaption(const QString& value); // "&" marks the accelerator
    bool ShowHint() const { return showHint; }
    void SetShowHint(bool value) { showHint = value; }
    bool ParentShowHint() const { return parentShowHint; }
    int Tag() const { return tag; }
    void SetTag(int value) { tag = value; }

    TKeyState KeyState() const { return keyState; }
    void SetKeyState(TKeyState value);

    // Applies AutoSize: a key with a picture takes the picture's size.
    void SetBounds(int left, int top, int width, int height);
    void SetLeft(int value) { SetBounds(value, y(), width(), height()); }
    void SetTop(int value) { SetBounds(x(), value, width(), height()); }

    bool IsInShape(int x, int y) const;
    void RebuildImages();
    void Click();

    // Saved state: the prepared images as BMP images. Reading holds back AutoSize and the
    // rebuild until Loaded(), which makes the mask from the stored images.
    void WriteBitmapUp(QIODevice& stream) const { bitmapUp->SaveToStream(stream); }
    void WriteBitmapDown(QIODevice& stream) const { bitmapDown->SaveToStream(stream); }
    void ReadBitmapUp(QIODevice& stream);
    void ReadBitmapDown(QIODevice& stream);
    void BeginLoading() { loading = true; }
    void Loaded();

    void SetOnClick(TKeyNotifyEvent handler) { onClick = std::move(handler); }
    void SetOnMouseDown(TKeyMouseEvent handler) { onMouseDown = std::move(handler); }
    void SetOnMouseMove(TKeyMoveEvent handler) { onMouseMove = std::move(handler); }
    void SetOnMouseUp(TKeyMouseEvent handler) { onMouseUp = std::move(handler); }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool event(QEvent* event) override;

private:
    void ComposeFrame(const TBitmap& image, QImage& frame);
    void ComposeFrames();
    void ApplyShapeMask();

    bool autoSize = true;
    TKeyState keyState = ksUp;
    std::uint8_t bevelWidth = 2;
    std::unique_ptr<TBitmap> bitmap;
    std::unique_ptr<TBitmap> bitmapUp;
    std::unique_ptr<TBitmap> bitmapDown;
    std::unique_ptr<TBitmap> shapeMask;
    bool hintSuppressed = false;
    bool savedShowHint = true;
    bool showHint = true;
    bool parentShowHint = true;
    bool loading = false;
    int tag = 0;
    QString caption;
    std::unique_ptr<QShortcut> accelerator;
    // The prepared images as painted: the transparent colour see-through, key-sized.
    QImage upFrame;
    QImage downFrame;
    TKeyNotifyEvent onClick;
    TKeyMouseEvent onMouseDown;
    TKeyMoveEvent onMouseMove;
    TKeyMouseEvent onMouseUp;
};

// The character after the caption's last single "&" ("&&" is a literal ampersand), or none.
QChar AcceleratorOf(const QString& caption);
