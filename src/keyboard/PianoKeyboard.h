#pragma once

// The on-screen keyboard: octaves of key buttons laid out like a piano, lit for note
// messages in a colour, and reporting clicked keys as note events.

#include "keyboard/ImageList.h"
#include "keyboard/PianoButton.h"

#include <QFrame>

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <vector>

enum TPianoColor : std::uint8_t { pcBlack, pcBlue, pcRed, pcGreen };

// A key's note event: status (144 note-on, 128 note-off), note, velocity.
using TOnKeyboard = std::function<void(std::uint8_t event, std::uint8_t data1, std::uint8_t data2)>;

// The keyboard was given no window to belong to.
class EInvalidCast : public std::runtime_error {
public:
    EInvalidCast() : std::runtime_error("Invalid class typecast") {}
};

class TPianoKeyboard : public QFrame {
public:
    // owner is the window that AutoWidth widens; it is also the keyboard's first parent.
    explicit TPianoKeyboard(QWidget* owner);
    ~TPianoKeyboard() override;

    int PianoGroup() const { return pianoGroup; }
    void SetPianoGroup(int value); // rebuilds the keys
    TPianoColor PianoColor() const { return pianoColor; }
    void SetPianoColor(TPianoColor value);
    std::uint8_t PianoOctave() const { return pianoOctave; } // key 0 is note 12 x PianoOctave
    void SetPianoOctave(std::uint8_t value);
    bool AutoWidth() const { return autoWidth; }
    void SetAutoWidth(bool value);
    int KeyBoardLeft() const { return keyBoardLeft; }
    void SetKeyBoardLeft(int value);
    int KeyBoardTop() const { return keyBoardTop; }
    void SetKeyBoardTop(int value);
    bool ShowGroup() const { return showGroup; }
    void SetShowGroup(bool value) { showGroup = value; }
    TColor GroupFontColor() const { return groupFontColor; }
    void SetGroupFontColor(TColor value) { groupFontColor = value; }
    const TOnKeyboard& OnKeyboard() const { return onKeyboard; }
    void SetOnKeyboard(TOnKeyboard handler) { onKeyboard = std::move(handler); }

    // Shows a channel message on the keys: note-on presses and lights a key in colour,
    // note-off and velocity 0 release it, controller 126 releases every key. The
    // channel is not looked at; everything else is ignored.
    void ShowMidiEvent(std::uint8_t status, std::uint8_t data1, std::uint8_t data2, TPianoColor colour);

    int KeyCount() const { return static_cast<int>(keys.size()); }
    TPianoButton* Key(int index) const { return keys.at(static_cast<std::size_t>(index)); }

private:
    void LoadKeyImages();
    void CreateFirstOctave();
    void BuildKeyboard();
    void ApplyKeyImages(bool loadResting, TPianoColor colour, TPianoButton& key);
    void ApplyAllKeyImages(bool loadResting, TPianoColor colour);
    void SetKeyColor(int index, TPianoColor colour);
    void MoveKeys();
    void ReleaseAllKeys();
    void KeyMouseDown(TPianoButton& key, Qt::KeyboardModifiers modifiers);
    void KeyMouseUp(TPianoButton& key, Qt::KeyboardModifiers modifiers);
    void PlayKey(TPianoButton& key, std::uint8_t note, TPianoButton::TKeyState state, std::uint8_t status);
    std::uint8_t NoteOf(const TPianoButton& key, Qt::KeyboardModifiers modifiers) const;
    void WidenOwner();

    QWidget* OwnerWindow; // borrowed
    int pianoGroup = 5;
    TPianoColor pianoColor = pcGreen;
    std::uint8_t pianoOctave = 3;
    std::array<std::unique_ptr<TPianoButton>, 12> FirstOctave;
    TImageList BlackImages {13, 73};
    TImageList WhiteImages {20, 104};
    std::vector<TPianoButton*> keys;                        // every key; key n is note 12 x PianoOctave + n
    std::vector<std::unique_ptr<TPianoButton>> groupKeys; // the keys beyond the first octave
    int keyBoardLeft = 12;
    int keyBoardTop = -5;
    bool autoWidth = true;
    bool showGroup = true;
    TOnKeyboard onKeyboard;
    std::map<int, std::uint8_t> clickedNotes; // by key tag: the note a held click began
    TColor groupFontColor = clBlack;
};
