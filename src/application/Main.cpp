/*
 * Builds the main window, wires its parts together and hands user actions on to them. The
 * constructor makes the widgets first, because the components then take references to them.
 * Buttons, shortcuts and drops lead to the commands, the play list or the practice session; the
 * transport reports back through handlers that refresh the song view, mpris and the practice
 * session. Handlers capture this and look members up when they run, so some are set before the
 * part they name exists; they must not fire until CreateComponents is through.
 */
#include "application/Main.h"

#include "application/ChannelsWindow.h"
#include "application/ContextMenu.h"
#include "application/Guarded.h"
#include "application/LiveInput.h"
#include "application/LyricsView.h"
#include "application/Mpris.h"
#include "application/PlayListPlayer.h"
#include "application/PlayListWindow.h"
#include "application/PositionBar.h"
#include "application/PracticeSession.h"
#include "application/PracticeWindow.h"
#include "application/RecentSongs.h"
#include "application/SongOutput.h"
#include "application/SongView.h"
#include "application/SoundChoice.h"
#include "application/SoundExport.h"
#include "application/TransportCommands.h"
#include "platform/ExceptionHandler.h"

#include <QAbstractItemView>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QMenu>
#include <QMimeData>
#include <QShortcut>
#include <QCompleter>
#include <QCoreApplication>
#include <QFileDialog>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QUrl>

namespace {

constexpr int ClientWidth = 722;
constexpr int ClientHeight = 180;
constexpr int LyricsHeight = 48; // above the keys, for a song with words
constexpr TColor FormColour = 0xF0F0F0;

// The local MIDI files and folders a drop brings, or none when it brings anything else.
QStringList DroppedSongs(const QMimeData* data)
{
    if (!data || !data->hasUrls())
        return {};
    QStringList paths;
    for (const QUrl& url : data->urls()) {
        const QFileInfo file(url.toLocalFile());
        // One item that does not fit rejects the whole drop, and the empty list tells both callers
        // so. The suffix is compared in lower case, so SONG.MID is treated like song.mid; a folder
        // passes whatever its name.
        if (!url.isLocalFile() || !(file.isDir() || SongSuffixes.contains(file.suffix().toLower())))
            return {};
        paths << file.filePath();
    }
    return paths;
}

QString SongFilter()
{
    // With the suffixes a and b this gives "(*.a *.b)" after the caption: the first "*." stands
    // before the join, the others come from its separator.
    return QCoreApplication::translate("TForm1", "Midi-Datei") + " (*." + SongSuffixes.join(" *.") + ")";
}

// Tahoma, or the system's sans-serif where it is missing, at a character height in pixels.
QFont Font(const char* family, int pixels)
{
    QFont font(family);
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(pixels);
    return font;
}

void Paint(QWidget& widget, TColor colour)
{
    QPalette colours = widget.palette();
    colours.setColor(QPalette::Window, QColor::fromRgb(colour));
    widget.setPalette(colours);
    // A child widget does not fill its own background by default; without this the palette colour
    // would not show on the panels.
    widget.setAutoFillBackground(true);
}

QPushButton* Button(QWidget* parent, const QString& caption, int left)
{
    auto* button = new QPushButton(caption, parent); // owned by its parent
    button->setGeometry(left, 8, 90, 25);
    return button;
}

} // namespace

TForm1::TForm1()
    : QWidget(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
{
    setAcceptDrops(true);
    setFixedSize(ClientWidth, ClientHeight); // the window manager's frame comes on top
    Paint(*this, FormColour);
    setFont(Font("Tahoma", 11));
    CreateControls();
    FormCreate(); // without its keyboard, song or player there is no window: that error goes to the caller
    if (const QScreen* screen = this->screen())
        move(screen->availableGeometry().center() - rect().center());
}

TForm1::~TForm1() = default;

void TForm1::CreateControls()
{
    tastaturpanel = new QFrame(this);
    tastaturpanel->setGeometry(0, 0, 721, 128);
    Paint(*tastaturpanel, clWhite);

    pianoPanel = new QFrame(this);
    pianoPanel->setGeometry(0, ClientHeight - 41, ClientWidth, 41);
    Paint(*pianoPanel, FormColour);
    pianoPanel->setFont(Font("Verdana", 12));

    ladenButton = Button(pianoPanel, QCoreApplication::translate("TForm1", "Laden"), 16);
    edtTime = new QLabel(pianoPanel);
    edtTime->move(120, 12);
    edtTime->setFont(Font("Verdana", 13));
    QPalette navy = edtTime->palette();
    navy.setColor(QPalette::WindowText, QColor::fromRgb(0x000080));
    edtTime->setPalette(navy);
    inputSign = new QLabel(QString::fromUtf8("\u25CF"), pianoPanel); // a dot: notes come in
    inputSign->setGeometry(244, 14, 14, 14);
    QPalette green = inputSign->palette();
    green.setColor(QPalette::WindowText, QColor::fromRgb(0x00A000));
    inputSign->setPalette(green);
    inputSign->hide();
    // Positions are fixed and buttons 90 wide: this one ends at 354, the next runs from 368 to
    // 458, and the position bar from 470 to 706. That leaves 16 pixels at the right edge, as many
    // as before the first button, so moving or widening one means moving its neighbours.
    stopButton = Button(pianoPanel, QCoreApplication::translate("TForm1", "Anhalten"), 264);
    stopButton->hide();
    button1 = Button(pianoPanel, QCoreApplication::translate("TForm1", "Abspielen"), 368);
    button1->hide();
    positionBar = new TPositionBar(pianoPanel);
    positionBar->setGeometry(470, 8, 236, 25);
    positionBar->SetOnSeek([this](int ms) { commands->SeekTo(ms); });
    setTabOrder(ladenButton, stopButton);
    setTabOrder(stopButton, button1);

    lyricsView = new TLyricsView(this);
    lyricsView->setGeometry(0, 0, ClientWidth, LyricsHeight);
    lyricsView->hide();
    channelsWindow = new TChannelsWindow(this);
    channelsWindow->SetOnMute([this](int channel, bool on) { transport->SetMuted(channel, on); });
    channelsWindow->SetOnSolo([this](int channel, bool on) { transport->SetSolo(channel, on); });
    channelsWindow->SetOnVolume([this](int percent) { SetVolume(percent); });

    openDialog = new QFileDialog(this, {}, {}, SongFilter());
    openDialog->setDefaultSuffix("mid");
    openDialog->setFileMode(QFileDialog::ExistingFiles);
    openDialog->setAcceptMode(QFileDialog::AcceptOpen);

    connect(ladenButton, &QPushButton::clicked, this, Guarded([this] { LadenButtonClick(); }));
    connect(stopButton, &QPushButton::clicked, this, Guarded([this] { StopButtonClick(); }));
    connect(button1, &QPushButton::clicked, this, Guarded([this] { Button1Click(); }));

    CreateShortcuts();

    soundExport = new TSoundExport(this);
    playListWindow = new TPlayListWindow(this);
    playListWindow->SetOnPlay([this](int index) { playList->PlayAt(index); });
    playListWindow->SetOnRemove([this](int index) { playList->Remove(index); });
    playListWindow->SetOnReorder([this](const std::vector<int>& order) { playList->Reorder(order); });
}

void TForm1::FormCreate()
{
    ClickVelocity = 127;
    // The order counts: the steps below use the components, and the output is opened before the
    // remembered input, whose notes go straight to it.
    CreateComponents();
    channelsWindow->SetVolume(Volume());
    output->Open();
    ArrangeKeyboard();
    liveInput->OpenRemembered();
    HighlightColor = pcBlue;
}

void TForm1::CreateComponents()
{
    keyboard = new TPianoKeyboard(this); // owned by its parent
    keyboard->SetPianoGroup(5);
    // setParent hides the widget it moves, so show() has to follow it.
    keyboard->setParent(tastaturpanel);
    keyboard->show();
    keyboard->SetPianoOctave(3);
    keyboard->SetOnKeyboard([this](std::uint8_t event, std::uint8_t data1, std::uint8_t data2) {
        KeyboardEvent(event, data1, data2);
    });

    output = std::make_unique<TOutputSession>();
    // The handler uses the transport, which is made further down. FormCreate opens the output
    // after this method has returned, when the transport is there.
    output->SetOnDeviceChange([this] { transport->DeviceChanged(); });
    song = std::make_unique<TMidiFile>();
    player = std::make_unique<TMidiPlayer>();
    player->SetSpeed(100);
    // The player gets a plain pointer to the song, and the song view, the commands, the play list,
    // mpris and the practice session are handed the same object. Exchanging it for a new one later
    // would leave them with the old.
    player->SetMidiFile(song.get());
    // Made in order of need: the lighting takes the keyboard, the song output takes the lighting,
    // and the transport takes the player and the song output. Moving one ahead of what it takes
    // would dereference an empty pointer.
    keyLighting = std::make_unique<TKeyLighting>(*keyboard, HighlightColor);
    songOutput = std::make_unique<TSongOutput>(*output, *keyLighting, *channelsWindow);
    transport = std::make_unique<TTransport>(*player, *songOutput);
    transport->SetOnMidiEvent([this](PMidiEvent event) { PlayerMidiEvent(event); });
    transport->SetOnSongEnd([this] { SongFinished(); });
    transport->SetOnUpdate([this] {
        songView->ShowPlayTime();
        practice->Updated();
    });
    songView = std::make_unique<TSongView>(TSongControls {*this, *tastaturpanel, *pianoPanel, *edtTime, *stopButton, *button1,
                                               *positionBar, *lyricsView, *channelsWindow},
        *song, *transport, *output);
    output->SetOnSoundingChange([this] { songView->ShowTitle(); });
    liveInput = std::make_unique<TLiveInput>(*output, *keyLighting, *inputSign);
    commands = std::make_unique<TTransportCommands>(*transport, *song, *output, *songView, *keyLighting, *soundExport,
        QCoreApplication::applicationDirPath() + "/");
    recentSongs = std::make_unique<TRecentSongs>();
    commands->SetOnSongLoaded([this](const QString& path) { recentSongs->Add(path); });
    playList = std::make_unique<TPlayListPlayer>(TPlayListParts {*commands, *transport, *song, *songView});
    soundChoice = std::make_unique<TSoundChoice>(*this, *output);
    contextMenu = std::make_unique<TContextMenu>(
        *this, *output, *liveInput, *commands, *channelsWindow, *soundChoice, *recentSongs, *playList, *playListWindow);
    mpris = std::make_unique<TMpris>(TMprisParts {*this, *commands, *playList, *transport, *song, *songView, *output,
                                         [this](int percent) { SetVolume(percent); }},
        QDBusConnection::sessionBus());
    playList->SetOnChange([this] {
        playListWindow->Show(playList->List());
        mpris->Refresh();
    });
    practice = std::make_unique<TPracticeSession>(TPracticeParts {*this, *song, *transport, *output, *liveInput, *positionBar});
    contextMenu->SetOnPractice([this] { practice->Open(); });
    transport->SetOnStateChange([this] {
        mpris->Refresh();
        practice->StateChanged();
    });
    transport->SetOnSeeked([this] {
        mpris->Seeked();
        practice->Seeked();
    });
}

void TForm1::CreateShortcuts()
{
    // A new shortcut is one more line here, but its key must be free: when two enabled shortcuts
    // of a window share a key, Qt reports them as ambiguous and does not emit activated. So the
    // bare plus and minus change the tempo, and with Ctrl the volume.
    const std::pair<QKeySequence, std::function<void()>> keys[] {
        {Qt::Key_Space, [this] { commands->TogglePause(); }},
        {Qt::Key_Left, [this] { commands->Seek(-SeekStepMs); }},
        {Qt::Key_Right, [this] { commands->Seek(SeekStepMs); }},
        {Qt::Key_Plus, [this] { commands->ChangeTempo(1); }},
        {Qt::Key_Equal, [this] { commands->ChangeTempo(1); }}, // "+" without shift on many layouts
        {Qt::Key_Minus, [this] { commands->ChangeTempo(-1); }},
        {Qt::CTRL | Qt::Key_Up, [this] { Transpose(1); }},
        {Qt::CTRL | Qt::Key_Down, [this] { Transpose(-1); }},
        {Qt::CTRL | Qt::Key_Plus, [this] { SetVolume(Volume() + VolumeStepPercent); }},
        {Qt::CTRL | Qt::Key_Equal, [this] { SetVolume(Volume() + VolumeStepPercent); }},
        {Qt::CTRL | Qt::Key_Minus, [this] { SetVolume(Volume() - VolumeStepPercent); }},
        {QKeySequence::Save, [this] { SaveSongAsSound(); }},
        {Qt::CTRL | Qt::Key_Right, [this] { playList->Next(); }},
        {Qt::CTRL | Qt::Key_Left, [this] { playList->Previous(); }},
        {Qt::Key_MediaNext, [this] { playList->Next(); }},
        {Qt::Key_MediaPrevious, [this] { playList->Previous(); }},
        {TPracticeWindow::OpenKey, [this] { practice->Open(); }},
    };
    for (const auto& [key, action] : keys) {
        auto* shortcut = new QShortcut(key, this); // owned by the window
        // Works while the window is active, whichever child has the focus, so Space toggles the
        // pause even when a button is focused.
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, this, Guarded(action));
    }
}

void TForm1::ArrangeKeyboard()
{
    keyboard->setGeometry(0, 0, 724, keyboard->height()); // its panel clips the last columns
}

QString TForm1::SongFolder() const
{
    return commands->SongFolder();
}

void TForm1::LadenButtonClick()
{
    // Set before each opening, so that the dialog starts in the folder the commands name now and
    // not where it was last left.
    openDialog->setDirectory(SongFolder());
    const int answer = openDialog->exec();
    // A name typed and confirmed with Enter leaves the name completer's list open.
    for (QCompleter* completer : openDialog->findChildren<QCompleter*>())
        completer->popup()->hide();
    if (answer != QDialog::Accepted || openDialog->selectedFiles().isEmpty())
        return;
    PlayFiles(openDialog->selectedFiles());
}

void TForm1::PlayFile(const QString& path)
{
    PlayFiles({path});
}

void TForm1::PlayFiles(const QStringList& paths)
{
    playList->PlayFiles(paths);
}

void TForm1::RestorePlayList()
{
    playList->Restore();
}

void TForm1::StopButtonClick()
{
    commands->Stop();
}

void TForm1::Button1Click()
{
    commands->Play();
}

void TForm1::PlayerMidiEvent(PMidiEvent event)
{
    songView->ShowPlayed(event);
}

void TForm1::SongFinished()
{
    practice->SongEnded();
    commands->SongFinished();
    playList->SongFinished();
}

void TForm1::KeyboardEvent(std::uint8_t event, std::uint8_t data1, std::uint8_t data2)
{
    // The velocity the keyboard reports is replaced by ClickVelocity: 0x90, 60, 40 goes out as
    // 0x90, 60, 127. A zero must stay zero, because a note-on with velocity 0 means note-off, and
    // raising it would start the note again instead of ending it.
    if (data2 != 0)
        data2 = static_cast<std::uint8_t>(ClickVelocity);
    output->SendLive(event, data1, data2);
}

void TForm1::SelectDevice(int id)
{
    output->Select(id);
}

std::unique_ptr<QMenu> TForm1::MakeContextMenu()
{
    return contextMenu->Make();
}

void TForm1::SelectInput(const QString& name)
{
    liveInput->Select(name);
}

QString TForm1::InputName() const
{
    return liveInput->Name();
}

void TForm1::SaveSongAsSound()
{
    commands->SaveSongAsSound();
}

void TForm1::Transpose(int semitones)
{
    commands->Transpose(semitones);
}

int TForm1::Volume() const
{
    return output->Volume();
}

void TForm1::SetVolume(int percent)
{
    output->SetVolume(percent);
    // Read back from the output, so that the window shows the volume the output reports and not
    // the percentage asked for.
    channelsWindow->SetVolume(Volume());
    mpris->Refresh();
}

void TForm1::contextMenuEvent(QContextMenuEvent* event)
{
    // childAt gives null where there is no child, and dynamic_cast passes null on, so a click on
    // the bare window still opens the menu.
    if (dynamic_cast<TPianoButton*>(childAt(event->pos())))
        return; // the keys are for playing
    // The menu belongs to a temporary unique_ptr that lives to the end of this statement. exec
    // returns once the menu has closed, so the menu is deleted after its use and not during it.
    MakeContextMenu()->exec(event->globalPos());
}

void TForm1::dragEnterEvent(QDragEnterEvent* event)
{
    // Qt sends no drop event for a drag that was not accepted on entering, so the same test runs
    // here and again in dropEvent.
    if (!DroppedSongs(event->mimeData()).isEmpty())
        event->acceptProposedAction();
}

void TForm1::dropEvent(QDropEvent* event)
{
    const QStringList paths = DroppedSongs(event->mimeData());
    if (paths.isEmpty())
        return;
    // Accepted before playing starts, so that the drop counts as taken even if a file then fails
    // to load. The playing is guarded because an exception must not leave a Qt event handler.
    event->acceptProposedAction();
    platform::RunGuarded([&] { PlayFiles(paths); });
}

void TForm1::FormClose()
{
    output->CancelWait();
    output->Close();
}

void TForm1::closeEvent(QCloseEvent* event)
{
    // Starts as true, so that if MayClose fails before it gives an answer, the window can still be
    // closed.
    bool mayClose = true;
    platform::RunGuarded([&] { mayClose = soundExport->MayClose(); });
    if (!mayClose) { // a save under way, and the user keeps the window for it
        event->ignore();
        return;
    }
    // Guarded apart from the question above, so that an error while the output closes does not
    // stop the event from being accepted.
    platform::RunGuarded([this] { FormClose(); });
    event->accept();
}
