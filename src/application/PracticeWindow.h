#pragma once

// The practice window: a window of its own beside the main one, with a checkbox for each
// part of the song, "Warten", "Metronom", "A", "B" and "A-B", the score line, the notes
// coming and the keys to play them on. Shows and reports choices; what they do is the
// caller's. Its size is remembered; F11 shows it on the whole screen.

#include "application/Preferences.h"
#include "practice/view/ComputerKeys.h"

#include <QColor>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <vector>

class QCheckBox;
class QGridLayout;
class QLabel;
class QPushButton;
class QScrollArea;
class TFallingNotes;
class TPracticeKeyboard;

class TPracticeWindow : public QWidget {
public:
    explicit TPracticeWindow(QWidget* owner); // a top-level window, destroyed with its owner

    // The song's title ("" for none) and a checkbox for each of its parts in its colour,
    // none checked, "Warten" not checked.
    void ShowSong(const QString& title, const QStringList& parts, const std::vector<QColor>& colours);
    int PartCount() const { return static_cast<int>(partBoxes.size()); }
    void SetPartColour(int part, const QColor& colour);
    // The parts checked (by index) and "Warten", as shown, not chosen: nothing is told.
    void ShowChoice(const TPracticeChoice& choice);
    void ShowScore(const QString& text);
    // The last round's score, once a round has ended; "" for none.
    void ShowSummary(const QString& text);
    // A word about what happened, as that the MIDI keyboard went; "" for none.
    void ShowNotice(const QString& text);

    // The user's choices: a part (by its index) played or not; waiting and the metronome on
    // or off; the loop's marks set or cleared; the window closed.
    void SetOnPart(std::function<void(int, bool)> handler) { onPart = std::move(handler); }
    void SetOnWaiting(std::function<void(bool)> handler) { onWaiting = std::move(handler); }
    void SetOnMetronome(std::function<void(bool)> handler) { onMetronome = std::move(handler); }
    void SetOnMarkA(std::function<void()> handler) { onMarkA = std::move(handler); }
    void SetOnMarkB(std::function<void()> handler) { onMarkB = std::move(handler); }
    void SetOnClearLoop(std::function<void()> handler) { onClearLoop = std::move(handler); }
    void SetOnClose(std::function<void()> handler) { onClose = std::move(handler); }
    // A key played on the window's keys or on the computer's keyboard while the window
    // has the focus: down with its velocity, or up with 0.
    void SetOnKey(TOnComputerKey handler) { onKey = std::move(handler); }

    // The controls, for tests and for the caller's own state.
    QCheckBox& PartBox(int part) const { return *partBoxes.at(static_cast<std::size_t>(part)); }
    QCheckBox& WaitBox() const { return *waitBox; }
    QCheckBox& MetronomeBox() const { return *metronomeBox; }
    QPushButton& AButton() const { return *aButton; }
    QPushButton& BButton() const { return *bButton; }
    QPushButton& LoopButton() const { return *loopButton; }
    QLabel& ScoreLine() const { return *score; }
    QLabel& Summary() const { return *summary; }
    TPracticeKeyboard& Keyboard() const { return *keyboard; }
    TFallingNotes& FallingNotes() const { return *falling; }
    QLabel& Notice() const { return *notice; }

    // The main window's key that opens it.
    static constexpr QKeyCombination OpenKey = Qt::CTRL | Qt::Key_U;
    // The keys that answer in the window.
    static constexpr int WaitKey = Qt::Key_F5;
    static constexpr int MetronomeKey = Qt::Key_F6;
    static constexpr int MarkAKey = Qt::Key_F7;
    static constexpr int MarkBKey = Qt::Key_F8;
    static constexpr int ClearLoopKey = Qt::Key_F9;
    static constexpr int FullScreenKey = Qt::Key_F11;

protected:
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void CreateControls();
    void CreateShortcuts();
    void RemoveParts();
    void ToggleFullScreen();

    TPreferences preferences;
    QScrollArea* partsArea = nullptr; // controls: owned by the window as their parent
    QWidget* partsPanel = nullptr;
    QGridLayout* partsGrid = nullptr;
    std::vector<QCheckBox*> partBoxes;
    QCheckBox* waitBox = nullptr;
    QCheckBox* metronomeBox = nullptr;
    QPushButton* aButton = nullptr;
    QPushButton* bButton = nullptr;
    QPushButton* loopButton = nullptr;
    QLabel* score = nullptr;
    QLabel* summary = nullptr;
    TFallingNotes* falling = nullptr;
    TPracticeKeyboard* keyboard = nullptr;
    TComputerKeys computerKeys;
    QLabel* notice = nullptr;
    std::function<void(int, bool)> onPart;
    std::function<void(bool)> onWaiting;
    std::function<void(bool)> onMetronome;
    std::function<void()> onMarkA;
    std::function<void()> onMarkB;
    std::function<void()> onClearLoop;
    std::function<void()> onClose;
    TOnComputerKey onKey;
};
