/*
 * Shows a song's parts, choices, score, falling notes and playable keys, and hands each user
 * action to a handler set from outside, without acting on the song itself. Mouse clicks and
 * shortcuts meet in the same button signals, while the drawn keys and the computer's keyboard meet
 * in one key handler. Changes made from code to the part boxes and the waiting box block those
 * signals, so that only the user's choices are reported. For a new song, ShowSong must come before
 * ShowChoice, because the former builds unchecked boxes and the latter only checks some of them.
 */
#include "application/PracticeWindow.h"

#include "platform/ExceptionHandler.h"
#include "practice/view/FallingNotes.h"
#include "practice/view/PracticeKeyboard.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QShortcut>
#include <QVBoxLayout>

#include <algorithm>

namespace {

const QSize DefaultSize(960, 600);
constexpr int PartColumns = 3;
constexpr int MostPartRows = 3; // more scroll
// Stretch factors within the stage: with 400 pixels to share, the notes get 300 and the keys 100,
// as far as their own size limits allow.
constexpr int NotesShare = 3; // of the window's height below the controls
constexpr int KeysShare = 1;

// A small square of the part's colour beside its name.
QIcon Swatch(const QColor& colour)
{
    QPixmap square(12, 12);
    square.fill(colour);
    QPainter painter(&square);
    painter.setPen(colour.darker(160));
    // A one-pixel pen draws the right and bottom edges one pixel outside the rectangle's size, so
    // the rectangle is shrunk to 11 by 11 to keep the outline on pixels 0 to 11.
    painter.drawRect(square.rect().adjusted(0, 0, -1, -1));
    return QIcon(square);
}

// Runs the handler, where there is one, with what escapes it shown centrally.
template <typename Handler, typename... Args>
void Tell(const Handler& handler, Args... args)
{
    // Calling an empty std::function throws, so a choice without a handler is simply dropped.
    if (handler)
        platform::RunGuarded([&] { handler(args...); });
}

} // namespace

TPracticeWindow::TPracticeWindow(QWidget* owner) : QWidget(owner, Qt::Window)
{
    setWindowTitle(QCoreApplication::translate("TPracticeWindow", "Üben"));
    // The shortcuts connect to the buttons made here, so the controls must come first.
    CreateControls();
    CreateShortcuts();
    // The stored size is invalid until the window has been resized once, and then the default
    // applies.
    const QSize remembered = preferences.PracticeSize();
    resize(remembered.isValid() ? remembered : DefaultSize);
}

void TPracticeWindow::CreateControls()
{
    auto* layout = new QVBoxLayout(this); // owned by the window, as is everything below
    partsArea = new QScrollArea(this);
    partsArea->setWidgetResizable(true);
    partsArea->setFrameShape(QFrame::NoFrame);
    partsArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff); // the parts' columns share the width
    partsPanel = new QWidget(partsArea);
    partsGrid = new QGridLayout(partsPanel);
    partsGrid->setContentsMargins(0, 0, 0, 0);
    partsArea->setWidget(partsPanel);
    layout->addWidget(partsArea);

    auto* controls = new QHBoxLayout;
    waitBox = new QCheckBox(QCoreApplication::translate("TPracticeWindow", "Warten"), this);
    metronomeBox = new QCheckBox(QCoreApplication::translate("TPracticeWindow", "Metronom"), this);
    aButton = new QPushButton("A", this);
    bButton = new QPushButton("B", this);
    loopButton = new QPushButton("A-B", this);
    const std::pair<QWidget*, int> keyed[] {{waitBox, WaitKey}, {metronomeBox, MetronomeKey}, {aButton, MarkAKey},
        {bButton, MarkBKey}, {loopButton, ClearLoopKey}};
    for (const auto& [control, key] : keyed) {
        control->setToolTip(QKeySequence(key).toString(QKeySequence::NativeText));
        control->setFocusPolicy(Qt::NoFocus); // the window's keys are for playing
        controls->addWidget(control);
    }
    score = new QLabel(this);
    score->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred); // a long score does not widen the window
    notice = new QLabel(this);
    QPalette red = notice->palette();
    red.setColor(QPalette::WindowText, QColor(0xB0, 0x00, 0x00));
    notice->setPalette(red);
    controls->addSpacing(16);
    controls->addWidget(notice, 1);
    layout->addLayout(controls);
    layout->addWidget(score); // a line of its own: the whole width for the counts, the timing and the last note
    summary = new QLabel(this);
    summary->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    summary->hide();
    layout->addWidget(summary);
    // The notes fall straight onto their keys: no gap between the two.
    auto* stage = new QVBoxLayout;
    stage->setSpacing(0);
    falling = new TFallingNotes(this);
    stage->addWidget(falling, NotesShare);
    keyboard = new TPracticeKeyboard(this);
    stage->addWidget(keyboard, KeysShare);
    layout->addLayout(stage, 1);
    // The lambdas read onKey when a key is played, not now, so the handler may be set or replaced
    // after construction.
    keyboard->SetOnKey([this](int key, bool down, int velocity) { Tell(onKey, key, down, velocity); });
    computerKeys.SetOnKey([this](int key, bool down, int velocity) { Tell(onKey, key, down, velocity); });

    // toggled also fires when code calls setChecked, which is why ShowSong and ShowChoice block
    // the box's signals. The buttons below report clicked instead.
    connect(waitBox, &QCheckBox::toggled, this, [this](bool on) { Tell(onWaiting, on); });
    connect(metronomeBox, &QCheckBox::toggled, this, [this](bool on) { Tell(onMetronome, on); });
    connect(aButton, &QPushButton::clicked, this, [this] { Tell(onMarkA); });
    connect(bButton, &QPushButton::clicked, this, [this] { Tell(onMarkB); });
    connect(loopButton, &QPushButton::clicked, this, [this] { Tell(onClearLoop); });
}

void TPracticeWindow::CreateShortcuts()
{
    const std::pair<int, QAbstractButton*> keys[] {
        {WaitKey, waitBox}, {MetronomeKey, metronomeBox}, {MarkAKey, aButton}, {MarkBKey, bButton},
        {ClearLoopKey, loopButton}};
    for (const auto& [key, button] : keys) {
        auto* shortcut = new QShortcut(QKeySequence(key), this); // owned by the window
        // Going through click() makes a key do just what the mouse does: a checkbox flips and
        // reports through toggled, and a disabled button does nothing.
        connect(shortcut, &QShortcut::activated, button, &QAbstractButton::click);
    }
    auto* fullScreen = new QShortcut(QKeySequence(FullScreenKey), this);
    connect(fullScreen, &QShortcut::activated, this, [this] { ToggleFullScreen(); });
}

void TPracticeWindow::ShowSong(const QString& title, const QStringList& parts, const std::vector<QColor>& colours)
{
    setWindowTitle(title.isEmpty() ? QCoreApplication::translate("TPracticeWindow", "Üben")
                                   : QCoreApplication::translate("TPracticeWindow", "Üben – %1").arg(title));
    // The old boxes go first, since a part's index is its position in partBoxes.
    RemoveParts();
    for (int part = 0; part < parts.size(); ++part) {
        auto* box = new QCheckBox(parts[part], partsPanel);
        // There must be a colour for each part: at() throws if the list is shorter.
        box->setIcon(Swatch(colours.at(static_cast<std::size_t>(part))));
        box->setFocusPolicy(Qt::NoFocus);
        box->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        box->setToolTip(parts[part]); // whole, where the column cuts it
        // Filled row by row: part 4 lands in row 1, column 1.
        partsGrid->addWidget(box, part / PartColumns, part % PartColumns);
        connect(box, &QCheckBox::toggled, this, [this, part](bool on) { Tell(onPart, part, on); });
        partBoxes.push_back(box);
    }
    const QSignalBlocker quiet(waitBox); // shown, not chosen
    waitBox->setChecked(false);
    partsPanel->adjustSize();
    // Rounded up to whole rows, then capped: 7 parts need 3 rows, 10 would need 4 but get 3 and
    // scroll, and none need 0.
    const int rows = std::min(MostPartRows, (PartCount() + PartColumns - 1) / PartColumns);
    const int rowHeight = partBoxes.empty() ? 0 : partBoxes.front()->sizeHint().height();
    // Row heights plus the gaps between them: 3 rows of 20 with a spacing of 6 make 72. The max
    // keeps the gap count from becoming -1 when there are no parts.
    partsArea->setFixedHeight(rows * rowHeight + std::max(0, rows - 1) * partsGrid->verticalSpacing());
}

void TPracticeWindow::SetPartColour(int part, const QColor& colour)
{
    PartBox(part).setIcon(Swatch(colour));
}

void TPracticeWindow::ShowChoice(const TPracticeChoice& choice)
{
    // Boxes are only checked here, never unchecked. An index past the last part is skipped, so a
    // remembered choice may name more parts than the song has; negative ones must already be
    // filtered out, as PracticeChoice does.
    for (int part : choice.Parts)
        if (part < PartCount()) {
            const QSignalBlocker quiet(PartBox(part));
            PartBox(part).setChecked(true);
        }
    const QSignalBlocker quiet(waitBox);
    waitBox->setChecked(choice.Waiting);
}

void TPracticeWindow::RemoveParts()
{
    for (QCheckBox* box : partBoxes) {
        partsGrid->removeWidget(box);
        // The box stays a child of the panel until the event loop deletes it, so it is hidden at
        // once to keep it from showing among the new ones.
        box->hide();
        box->deleteLater(); // a toggle of its own may be what runs now
    }
    partBoxes.clear();
}

void TPracticeWindow::ShowScore(const QString& text)
{
    score->setText(text);
}

void TPracticeWindow::ShowNotice(const QString& text)
{
    notice->setText(text);
}

void TPracticeWindow::ToggleFullScreen()
{
    if (isFullScreen())
        showNormal();
    else
        showFullScreen();
}

// Without a summary its line gives its room to the notes.
void TPracticeWindow::ShowSummary(const QString& text)
{
    summary->setText(text);
    summary->setVisible(!text.isEmpty());
}

void TPracticeWindow::keyPressEvent(QKeyEvent* event)
{
    // Stays false if KeyPress throws, so the event then takes the ordinary path of an unused key.
    bool taken = false;
    platform::RunGuarded([&] { taken = computerKeys.KeyPress(*event); });
    if (!taken)
        QWidget::keyPressEvent(event);
}

void TPracticeWindow::keyReleaseEvent(QKeyEvent* event)
{
    bool taken = false;
    platform::RunGuarded([&] { taken = computerKeys.KeyRelease(*event); });
    if (!taken)
        QWidget::keyReleaseEvent(event);
}

// Keys held when the focus goes would never see their release.
void TPracticeWindow::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // The event comes both when the window gains and when it loses activation; only the loss
    // matters.
    if (event->type() == QEvent::ActivationChange && !isActiveWindow())
        platform::RunGuarded([this] { computerKeys.ReleaseAll(); });
}

void TPracticeWindow::closeEvent(QCloseEvent* event)
{
    // The handler is told while the window is still open and cannot refuse the closing. Closing
    // only hides the window, which can be shown again.
    Tell(onClose);
    event->accept();
}

// The size it has on the screen, not the whole screen's.
void TPracticeWindow::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The event's size excludes the window frame, just as resize() in the constructor expects, so
    // the window does not grow from one start to the next.
    if (isVisible() && !isFullScreen() && !isMaximized())
        preferences.SetPracticeSize(event->size());
}
