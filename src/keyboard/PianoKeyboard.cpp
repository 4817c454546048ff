/*
 * Builds octaves of key buttons and links them both ways to notes. The twelve first-octave keys
 * are made once and serve as models; a rebuild throws away the further octaves, copies the models
 * at octave steps and sets the mouse handlers again. Incoming messages choose a key by note
 * number, put the lit picture into its pressed image and change its state. Mouse presses go the
 * other way, from key tag and modifiers to a note passed to the handler. The vector of keys only
 * borrows; the first-octave array and the group vector own the buttons.
 */
#include "keyboard/PianoKeyboard.h"

#include "platform/ChannelMessage.h"

#include <QPalette>

namespace {

constexpr TColor PanelColour = 0xD0D0D0; // shows between the keys

struct TKeyPlace {
    bool Black;
    int Offset;    // from KeyBoardLeft
    int Outline;   // white keys: which of the five outlines
};

// The first octave by pitch class.
constexpr std::array<TKeyPlace, 12> OctaveLayout {{
    {false, 0, 0}, {true, 11, 0}, {false, 20, 1}, {true, 35, 0}, {false, 40, 2}, {false, 60, 0},
    {true, 71, 0}, {false, 80, 3}, {true, 93, 0}, {false, 100, 4}, {true, 115, 0}, {false, 120, 2},
}};

} // namespace

TPianoKeyboard::TPianoKeyboard(QWidget* owner)
    : QFrame(owner), OwnerWindow(owner)
{
    if (!owner)
        throw EInvalidCast();
    resize(174, 145);
    QPalette colours = palette();
    colours.setColor(QPalette::Window, QColor::fromRgb(PanelColour));
    setPalette(colours);
    setAutoFillBackground(true);
    // Must precede BuildKeyboard, which measures the octave step on these keys.
    CreateFirstOctave();
    BuildKeyboard();
}

TPianoKeyboard::~TPianoKeyboard() = default;

void TPianoKeyboard::LoadKeyImages()
{
    TBitmap picture;
    for (int k = 0; k < 5; ++k) {
        picture.LoadFromResourceName("B" + std::to_string(k));
        // Serving as its own mask, the picture is see-through where it is white.
        BlackImages.Add(picture, picture);
    }
    // Five looks of five outlines, in the order that ApplyKeyImages indexes: look 0 is resting,
    // looks 1 to 4 are the colours.
    for (int n = 0; n < 25; ++n) {
        picture.LoadFromResourceName("W" + std::to_string(n));
        WhiteImages.Add(picture, picture);
    }
}

void TPianoKeyboard::CreateFirstOctave()
{
    LoadKeyImages();
    setFrameShape(QFrame::NoFrame);
    for (int n = 0; n < 12; ++n) {
        const TKeyPlace& place = OctaveLayout[static_cast<std::size_t>(n)];
        auto key = std::make_unique<TPianoButton>(this);
        key->setObjectName(QString("PianoButton%1").arg(n));
        key->SetTag(n);
        key->SetBounds(keyBoardLeft + place.Offset, keyBoardTop + 16, place.Black ? 18 : 24, place.Black ? 77 : 108);
        key->SetBevelWidth(place.Black ? 2 : 1);
        keys.push_back(key.get());
        FirstOctave[static_cast<std::size_t>(n)] = std::move(key);
    }
}

void TPianoKeyboard::BuildKeyboard()
{
    hide();
    const int c0 = FirstOctave[0]->x();
    // Keys 0 and 2 are neighbouring white ones, 20 apart, so a step is 7 x 20 = 140; with c0 at 12
    // and five groups the width is 24 + 700 = 724.
    const int step = 7 * (FirstOctave[2]->x() - c0); // an octave's width
    resize(2 * c0 + step * pianoGroup, height());
    WidenOwner();

    // The borrowed pointers go before groupKeys deletes the buttons they point to.
    keys.clear();
    groupKeys.clear();
    for (const auto& key : FirstOctave)
        keys.push_back(key.get());
    for (int group = 1; group < pianoGroup; ++group) {
        for (int i = 0; i < 12; ++i) {
            const int n = 12 * group + i;
            const TPianoButton& model = *keys[static_cast<std::size_t>(i)];
            auto key = std::make_unique<TPianoButton>(this);
            key->setObjectName(QString("FPianoButton%1").arg(n));
            key->SetTag(n);
            key->SetBevelWidth(model.BevelWidth());
            // The size is provisional: ApplyAllKeyImages loads the resting picture, and AutoSize
            // fits the key to it.
            key->SetBounds(model.x() + group * step, model.y(), key->width(), key->height());
            keys.push_back(key.get());
            groupKeys.push_back(std::move(key));
        }
    }
    for (TPianoButton* key : keys) {
        key->SetOnMouseDown([this](TPianoButton& k, Qt::MouseButton, Qt::KeyboardModifiers modifiers, int, int) {
            KeyMouseDown(k, modifiers);
        });
        key->SetOnMouseUp([this](TPianoButton& k, Qt::MouseButton, Qt::KeyboardModifiers modifiers, int, int) {
            KeyMouseUp(k, modifiers);
        });
        key->show();
    }
    ApplyAllKeyImages(true, pianoColor);
    show();
}

void TPianoKeyboard::ApplyKeyImages(bool loadResting, TPianoColor colour, TPianoButton& key)
{
    const TKeyPlace& place = OctaveLayout[static_cast<std::size_t>(key.Tag() % 12)];
    const int look = colour + 1;
    // The resting picture first: loading it rebuilds BitmapDown, which the lit picture then covers.
    if (place.Black) {
        if (loadResting)
            key.Bitmap().LoadFromResourceName("B0");
        BlackImages.GetBitmap(look, key.BitmapDown());
    } else {
        if (loadResting)
            key.Bitmap().LoadFromResourceName("W" + std::to_string(place.Outline));
        // pcGreen is 3, so look is 4; with outline 2 the index is 5 x 4 + 2 = 22, picture W22.
        WhiteImages.GetBitmap(5 * look + place.Outline, key.BitmapDown());
    }
}

void TPianoKeyboard::ApplyAllKeyImages(bool loadResting, TPianoColor colour)
{
    for (TPianoButton* key : keys)
        ApplyKeyImages(loadResting, colour, *key);
}

void TPianoKeyboard::SetKeyColor(int index, TPianoColor colour)
{
    if (index < KeyCount())
        ApplyKeyImages(false, colour, *keys[static_cast<std::size_t>(index)]);
}

void TPianoKeyboard::MoveKeys()
{
    for (TPianoButton* key : keys)
        key->SetBounds(key->x() + keyBoardLeft, key->y() + keyBoardTop, key->width(), key->height());
}

void TPianoKeyboard::ReleaseAllKeys()
{
    for (TPianoButton* key : keys)
        if (key->KeyState() != TPianoButton::ksUp)
            key->SetKeyState(TPianoButton::ksUp);
}

void TPianoKeyboard::ShowMidiEvent(std::uint8_t status, std::uint8_t data1, std::uint8_t data2, TPianoColor colour)
{
    // With octave 3, note 60 gives key 24, and note 30 gives -6, which names no key.
    const int n = data1 - 12 * pianoOctave;
    const bool namesKey = n >= 0 && n < KeyCount();
    switch (status & 0xF0) {
    case 0x80:
        if (namesKey)
            keys[static_cast<std::size_t>(n)]->SetKeyState(TPianoButton::ksUp);
        break;
    case 0x90:
        if (!namesKey)
            break;
        if (data2 == 0) {
            keys[static_cast<std::size_t>(n)]->SetKeyState(TPianoButton::ksUp);
        } else {
            // The colour stays in the pressed image after the release, so a later mouse press
            // shows it until another picture is applied.
            SetKeyColor(n, colour);
            keys[static_cast<std::size_t>(n)]->SetKeyState(TPianoButton::ksDown);
        }
        break;
    case 0xB0:
        if (platform::TurnsMonoOn(status, data1))
            ReleaseAllKeys();
        break;
    default: break;
    }
}

std::uint8_t TPianoKeyboard::NoteOf(const TPianoButton& key, Qt::KeyboardModifiers modifiers) const
{
    // Tag 16 with octave 3 gives octave 4 and note 12 x 4 + 4 = 52; Shift makes it 64, Ctrl 40,
    // and both together cancel out.
    int octave = key.Tag() / 12 + pianoOctave;
    if (modifiers & Qt::ShiftModifier)
        ++octave;
    if (modifiers & Qt::ControlModifier)
        --octave;
    return static_cast<std::uint8_t>(12 * octave + key.Tag() % 12); // kept in 8 bits
}

void TPianoKeyboard::KeyMouseDown(TPianoButton& key, Qt::KeyboardModifiers modifiers)
{
    const std::uint8_t note = NoteOf(key, modifiers);
    // Kept by tag so that a SetPianoOctave call during the hold, too, leaves the release on this
    // note.
    clickedNotes[key.Tag()] = note;
    PlayKey(key, note, TPianoButton::ksDown, 144);
}

// The note the press began, whatever modifiers are held now: Shift or Ctrl pressed while
// the key is held would otherwise leave that note sounding.
void TPianoKeyboard::KeyMouseUp(TPianoButton& key, Qt::KeyboardModifiers modifiers)
{
    // extract also removes the entry; a release without a recorded press gets its note from
    // NoteOf.
    const auto clicked = clickedNotes.extract(key.Tag());
    PlayKey(key, clicked ? clicked.mapped() : NoteOf(key, modifiers), TPianoButton::ksUp, 128);
}

void TPianoKeyboard::PlayKey(TPianoButton& key, std::uint8_t note, TPianoButton::TKeyState state, std::uint8_t status)
{
    // Sets the state for whichever mouse button, as the key's own press handling covers the left
    // one alone.
    key.SetKeyState(state);
    if (onKeyboard)
        onKeyboard(status, note, 64);
}

void TPianoKeyboard::WidenOwner()
{
    // Leaves the same margin on the right as on the left: x 10 and width 724 give 744.
    if (autoWidth)
        OwnerWindow->resize(2 * x() + width(), OwnerWindow->height());
}

void TPianoKeyboard::SetPianoGroup(int value)
{
    pianoGroup = value;
    BuildKeyboard();
}

void TPianoKeyboard::SetPianoColor(TPianoColor value)
{
    pianoColor = value;
    ReleaseAllKeys();
    // False leaves the resting pictures alone; the new lit picture also replaces colours that
    // single messages had set.
    ApplyAllKeyImages(false, pianoColor);
}

void TPianoKeyboard::SetPianoOctave(std::uint8_t value)
{
    pianoOctave = value;
    // A held key would now stand for another note: key 0 goes from 36 to 48 when octave 3 becomes
    // 4, so its note-off would miss it.
    ReleaseAllKeys();
}

void TPianoKeyboard::SetAutoWidth(bool value)
{
    autoWidth = value;
    WidenOwner();
}

void TPianoKeyboard::SetKeyBoardLeft(int value)
{
    keyBoardLeft = value;
    MoveKeys();
}

void TPianoKeyboard::SetKeyBoardTop(int value)
{
    keyBoardTop = value;
    MoveKeys();
}
