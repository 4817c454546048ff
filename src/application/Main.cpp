#include "application/Main.h"

#include "application/ChannelsWindow.h"
#include "application/FileMessages.h"
#include "application/LyricsView.h"
#include "application/PositionBar.h"
#include "application/SoundExport.h"
#include "devices/FluidSynthDriver.h"
#include "devices/MidiInput.h"
#include "platform/ExceptionHandler.h"
#include "platform/HiddenWindow.h"
#include "song/Lyrics.h"
#include "song/SongText.h"

#include <QAbstractItemView>
#include <QActionGroup>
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
#include <QDir>
#include <QFileDialog>
#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTimer>

#include <cmath>

namespace {

constexpr int ClientWidth = 722;
constexpr int ClientHeight = 180;
constexpr int LyricsHeight = 48; // above the keys, for a song with words
constexpr TColor FormColour = 0xF0F0F0;
const char* const StartTime = "0:00:00.000";
const char* const Title = "MIDI-Korvanel";
constexpr int WM_MIDIINPUT = 1153;
constexpr int WM_MIDIINPUTPORT = 1154; // the input's port went (0) or is back (1)
constexpr int InputSignMs = 300;     // how long the sign shows after the last note in
constexpr int SoundCheckMs = 250;     // how often the device is asked whether it is heard

// The one local MIDI file a drop brings, or "" when it brings anything else.
QString DroppedSong(const QMimeData* data)
{
    if (!data || !data->hasUrls() || data->urls().size() != 1 || !data->urls().constFirst().isLocalFile())
        return {};
    const QString path = data->urls().constFirst().toLocalFile();
    const QString suffix = QFileInfo(path).suffix().toLower();
    return suffix == "mid" || suffix == "midi" || suffix == "rmi" || suffix == "kar" ? path : QString {};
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
    widget.setAutoFillBackground(true);
}

QPushButton* Button(QWidget* parent, const char* caption, int left)
{
    auto* button = new QPushButton(caption, parent); // owned by its parent
    button->setGeometry(left, 8, 90, 25);
    return button;
}

// Handlers that Qt calls hand what escapes them to the central exception display.
template <typename Handler>
auto Guarded(Handler handler)
{
    return [handler] { platform::RunGuarded(handler); };
}

} // namespace

TForm1::TForm1()
    : QWidget(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
{
    setWindowTitle(Title);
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

    ladenButton = Button(pianoPanel, "Laden", 16);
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
    stopButton = Button(pianoPanel, "Anhalten", 264);
    stopButton->hide();
    button1 = Button(pianoPanel, "Abspielen", 368);
    button1->hide();
    positionBar = new TPositionBar(pianoPanel);
    positionBar->setGeometry(470, 8, 236, 25);
    positionBar->SetOnSeek([this](int ms) { SeekTo(ms); });
    setTabOrder(ladenButton, stopButton);
    setTabOrder(stopButton, button1);

    lyricsView = new TLyricsView(this);
    lyricsView->setGeometry(0, 0, ClientWidth, LyricsHeight);
    lyricsView->hide();
    channelsWindow = new TChannelsWindow(this);
    channelsWindow->SetOnMute([this](int channel, bool on) { transport->SetMuted(channel, on); });
    channelsWindow->SetOnSolo([this](int channel, bool on) { transport->SetSolo(channel, on); });
    channelsWindow->SetOnVolume([this](int percent) { SetVolume(percent); });

    openDialog = new QFileDialog(this, {}, {}, "Midi-Datei (*.mid)");
    openDialog->setDefaultSuffix("mid");
    openDialog->setFileMode(QFileDialog::ExistingFile);
    openDialog->setAcceptMode(QFileDialog::AcceptOpen);

    connect(ladenButton, &QPushButton::clicked, this, Guarded([this] { LadenButtonClick(); }));
    connect(stopButton, &QPushButton::clicked, this, Guarded([this] { StopButtonClick(); }));
    connect(button1, &QPushButton::clicked, this, Guarded([this] { Button1Click(); }));

    CreateShortcuts();

    soundExport = new TSoundExport(this);

    inputSignTimer = new QTimer(this);
    inputSignTimer->setSingleShot(true);
    inputSignTimer->setInterval(InputSignMs);
    connect(inputSignTimer, &QTimer::timeout, inputSign, &QLabel::hide);

    soundCheck = new QTimer(this);
    soundCheck->setInterval(SoundCheckMs);
    connect(soundCheck, &QTimer::timeout, this, Guarded([this] { CheckSounding(); }));
    soundCheck->start();

    outputReadyCheck = new QTimer(this);
    outputReadyCheck->setInterval(20);
    connect(outputReadyCheck, &QTimer::timeout, this, Guarded([this] { StartWhenOutputReady(); }));
}

void TForm1::FormCreate()
{
    ClickVelocity = 127;
    CreateComponents();
    ApplyVolume();
    channelsWindow->SetVolume(Volume());
    OpenOutput();
    ArrangeKeyboard();
    OpenRememberedInput();
    ProgramFolder = QCoreApplication::applicationDirPath() + "/";
    HighlightColor = pcBlue;
    edtTime->setText(StartTime);
    edtTime->adjustSize();
}

void TForm1::CreateComponents()
{
    keyboard = new TPianoKeyboard(this); // owned by its parent
    keyboard->SetPianoGroup(5);
    keyboard->setParent(tastaturpanel);
    keyboard->show();
    keyboard->SetPianoOctave(3);
    keyboard->SetOnKeyboard([this](std::uint8_t event, std::uint8_t data1, std::uint8_t data2) {
        KeyboardEvent(event, data1, data2);
    });

    // Without a device the window shows why and plays silently.
    platform::RunGuarded([this] { output = CreateOutput(); });
    song = std::make_unique<TMidiFile>();
    player = std::make_unique<TMidiPlayer>();
    player->SetSpeed(100);
    player->SetMidiFile(song.get());
    player->SetOnUpdateEvent([this](TMidiPlayer&) { PlayerUpdateEvent(); });
    transport = std::make_unique<TTransport>(*player, static_cast<TTransportOutput&>(*this));
    transport->SetOnMidiEvent([this](PMidiEvent event) { PlayerMidiEvent(event); });
    transport->SetOnSongEnd([this] { SongFinished(); });
    transport->SetLoop(preferences.Loop());
    keyLighting = std::make_unique<TKeyLighting>(*keyboard, HighlightColor);
    inputWindow = std::make_unique<platform::THiddenWindow>([this](const platform::TWindowMessage& message) {
        InputMessage(message);
    });
}

std::unique_ptr<TMidiOutput> TForm1::CreateOutput()
{
    auto device = std::make_unique<TMidiOutput>();
    device->SetDeviceID(0);
    // The device chosen last time, where it is still there; else device 0, quietly.
    if (const QString remembered = preferences.DeviceName(); !remembered.isEmpty()) {
        try {
            device->SetProductName(remembered.toStdString());
        } catch (const EMidiOutputError&) {
            device->SetDeviceID(0);
        }
    }
    return device;
}

void TForm1::CreateShortcuts()
{
    const std::pair<QKeySequence, std::function<void()>> keys[] {
        {Qt::Key_Space, [this] { TogglePause(); }},
        {Qt::Key_Left, [this] { Seek(-SeekStepMs); }},
        {Qt::Key_Right, [this] { Seek(SeekStepMs); }},
        {Qt::Key_Plus, [this] { ChangeTempo(1); }},
        {Qt::Key_Equal, [this] { ChangeTempo(1); }}, // "+" without shift on many layouts
        {Qt::Key_Minus, [this] { ChangeTempo(-1); }},
        {Qt::CTRL | Qt::Key_Up, [this] { Transpose(1); }},
        {Qt::CTRL | Qt::Key_Down, [this] { Transpose(-1); }},
        {Qt::CTRL | Qt::Key_Plus, [this] { SetVolume(Volume() + VolumeStepPercent); }},
        {Qt::CTRL | Qt::Key_Equal, [this] { SetVolume(Volume() + VolumeStepPercent); }},
        {Qt::CTRL | Qt::Key_Minus, [this] { SetVolume(Volume() - VolumeStepPercent); }},
        {QKeySequence::Save, [this] { SaveSongAsSound(); }},
    };
    for (const auto& [key, action] : keys) {
        auto* shortcut = new QShortcut(key, this); // owned by the window
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, this, Guarded(action));
    }
}

void TForm1::ArrangeKeyboard()
{
    keyboard->setGeometry(0, 0, 724, keyboard->height()); // its panel clips the last columns
}

// A device that does not open leaves the window silent. One that found no sound server
// says so in the title; any other says why once: again only after it has opened in between.
void TForm1::OpenOutput()
{
    const bool opened = !output || output->OpenDevice();
    ShowOutputHeard();
    if (opened) {
        openFailureShown = false;
        return;
    }
    if (openFailureShown || output->OpenFoundNoAudio())
        return;
    openFailureShown = true;
    platform::HandleException(std::make_exception_ptr(EMidiOutputError(
        "The MIDI output device " + output->ProductName() + " could not be opened: " + output->OpenFailure())));
}

// The device stays open for "Abspielen", unless it has lost its sound server: then it opens
// again, on the server that is there now. One that did not open is tried again.
void TForm1::ReopenLostOutput()
{
    if (!output)
        return;
    if (output->Closed()) {
        OpenOutput();
        return;
    }
    try {
        output->Ready();
    } catch (const EMidiOutputError&) {
        CloseOutput();
        OpenOutput();
    }
}

void TForm1::CloseOutput()
{
    if (output)
        output->CloseDevice(); // silences every sounding note
}

// The song's keys; those a MIDI keyboard holds stay down.
void TForm1::ClearKeyboard()
{
    keyLighting->ReleaseAll(TNoteSource::Song);
}

QString TForm1::SongFolder() const
{
    if (const QString last = preferences.SongFolder(); !last.isEmpty() && QDir(last).exists())
        return last;
    const QString beside = ProgramFolder + "Musikdaten";
    if (QDir(beside).exists())
        return beside;
    return QStringLiteral(KORVANEL_DATA_DIR "/Musikdaten");
}

void TForm1::LadenButtonClick()
{
    openDialog->setDirectory(SongFolder());
    const int answer = openDialog->exec();
    // A name typed and confirmed with Enter leaves the name completer's list open.
    for (QCompleter* completer : openDialog->findChildren<QCompleter*>())
        completer->popup()->hide();
    if (answer != QDialog::Accepted || openDialog->selectedFiles().isEmpty())
        return;
    PlayFile(openDialog->selectedFiles().constFirst());
}

void TForm1::PlayFile(const QString& path)
{
    CancelWaitForOutput();
    ClearKeyboard();
    transport->Stop();
    CloseOutput();
    OpenOutput();
    preferences.SetSongFolder(QFileInfo(path).absolutePath());
    song->SetFileName(path.toStdString());
    try {
        song->LoadSong();
    } catch (const std::exception& error) {
        ShowNoSong(); // what was read of it is not a song to play
        throw std::runtime_error(RefusedSongText(path, error.what()).toStdString());
    }
    SongChanged();
    StartSong();
    ShowPlaying(true);
}

// As at the start: nothing to play, pause, seek or save.
void TForm1::ShowNoSong()
{
    song->Clear();
    SongChanged();
    edtTime->setText(StartTime);
    edtTime->adjustSize();
    stopButton->hide();
    button1->hide();
}

// A new song: nothing of the last one's choices stays.
void TForm1::SongChanged()
{
    transport->SongLoaded();
    const song::TTextEncoding encoding = song::SongEncoding(*song);
    songTitle = QFileInfo(QString::fromStdString(song->FileName())).fileName();
    if (const TMidiTrack* first = song->TrackAt(0); first && !first->TitleText().empty())
        songTitle += " – " + QString::fromStdString(song::ToUtf8(first->TitleText(), encoding)).trimmed();
    ShowTitle();
    const TTempoMap map(*song);
    positionBar->SetLength(static_cast<int>(std::lround(map.MsAt(song->MidiLength()))));
    std::array<bool, TChannelsWindow::ChannelCount> used {};
    for (int channel = 0; channel < TChannelsWindow::ChannelCount; ++channel)
        used[static_cast<std::size_t>(channel)] = transport->ChannelUsed(channel);
    channelsWindow->SetChannels(used);
    ShowLyrics(map);
}

void TForm1::ShowLyrics(const TTempoMap& map)
{
    std::vector<TTimedLine> lines;
    for (const song::TLyricLine& line : song::ReadLyrics(*song)) {
        TTimedLine& timed = lines.emplace_back();
        for (const song::TSyllable& syllable : line)
            timed.push_back({static_cast<int>(std::lround(map.MsAt(syllable.Tick))), QString::fromStdString(syllable.Text)});
    }
    lyricsView->SetLines(std::move(lines));
    ShowWithLyrics(!lyricsView->Empty());
}

// The words take a band above the keys; every other control keeps its place below them.
void TForm1::ShowWithLyrics(bool shown)
{
    const int top = shown ? LyricsHeight : 0;
    lyricsView->setVisible(shown);
    tastaturpanel->move(0, top);
    pianoPanel->move(0, top + ClientHeight - pianoPanel->height());
    setFixedSize(ClientWidth, ClientHeight + top);
}

// The song's keys go up with its sound; those a MIDI keyboard or the mouse holds stay down.
void TForm1::StopButtonClick()
{
    CancelWaitForOutput();
    transport->Stop();
    ClearKeyboard();
    CloseOutput();
    OpenOutput();
    ShowPlaying(false);
}

void TForm1::Button1Click()
{
    if (song->FileName().empty())
        return; // no song
    transport->Stop(); // nothing of the last run sounds into the new one
    ReopenLostOutput();
    ShowPlaying(true);
    StartSong();
}

// "Anhalten" while a song plays (or waits to), "Abspielen" once it has stopped or ended.
void TForm1::ShowPlaying(bool playing)
{
    stopButton->setVisible(playing);
    button1->setVisible(!playing);
}

// The built-in synthesizer loads its SoundFont while the window is already up: a song
// chosen before it is done waits for it under the busy cursor.
void TForm1::StartSong()
{
    CancelWaitForOutput();
    if (OutputReady()) {
        transport->Start();
        return;
    }
    QGuiApplication::setOverrideCursor(Qt::BusyCursor);
    outputReadyCheck->start();
}

void TForm1::StartWhenOutputReady()
{
    if (!OutputReady())
        return;
    CancelWaitForOutput();
    transport->Start();
}

// A device that will never sound says why, once for this song, and the song plays silently;
// one that has nothing to play on (no sound server) says so in the title alone.
bool TForm1::OutputReady()
{
    if (!output)
        return true;
    try {
        return output->Ready();
    } catch (...) {
        CancelWaitForOutput();
        if (output->Sounding())
            platform::HandleException(std::current_exception());
        return true;
    }
}

void TForm1::CancelWaitForOutput()
{
    if (!outputReadyCheck->isActive())
        return;
    outputReadyCheck->stop();
    QGuiApplication::restoreOverrideCursor();
}

// A key lights when its note is heard: where the device plays each message a while after
// its moment (the built-in synthesizer), that much later.
void TForm1::PlayerMidiEvent(PMidiEvent event)
{
    if ((event->Status & 0xF0) == 0x90 && event->Data2 > 0)
        channelsWindow->ShowNote(event->Status & 0x0F);
}

// An ended song stands at its length, its words at their end, and offers "Abspielen"; a
// looped one starts again.
void TForm1::SongFinished()
{
    ClearKeyboard();
    ShowPlayTime();
    if (transport->Ended())
        ShowPlaying(false);
}

void TForm1::PlayerUpdateEvent()
{
    ShowPlayTime();
}

void TForm1::ShowPlayTime()
{
    const int heard = HeardTime();
    edtTime->setText(QString::fromStdString(PlayTimeText(heard)));
    edtTime->adjustSize();
    positionBar->SetPosition(heard);
    lyricsView->SetTime(heard);
}

// The time heard: while a song plays, what the device has not yet sounded is not counted.
int TForm1::HeardTime() const
{
    int heard = transport->CurrentTime();
    if (player->Playing() && output) {
        const double delayMs = std::chrono::duration<double, std::milli>(output->HeardDelay()).count();
        heard = std::max(0, heard - static_cast<int>(std::lround(delayMs * transport->TempoPercent() / 100.0)));
    }
    return heard;
}

void TForm1::KeyboardEvent(std::uint8_t event, std::uint8_t data1, std::uint8_t data2)
{
    if (data2 != 0)
        data2 = static_cast<std::uint8_t>(ClickVelocity);
    if (output)
        output->SendLive(event, data1, data2); // ahead of what the song has queued
}

void TForm1::SelectDevice(int id)
{
    if (!output)
        return;
    const bool wasOpen = !output->Closed() || outputUnheard; // one without a server is tried again
    CloseOutput();
    std::string failure;
    try {
        output->SetDeviceID(id);
        if (wasOpen && !output->OpenDevice() && !output->OpenFoundNoAudio())
            failure = output->OpenFailure();
    } catch (const EMidiOutputError& error) {
        failure = error.what();
    }
    ApplyVolume();
    ShowOutputHeard();
    if (failure.empty()) {
        transport->DeviceChanged();
        return;
    }
    const std::vector<std::string> names = TMidiOutput::DeviceNames();
    const std::string name = id >= 0 && static_cast<std::size_t>(id) < names.size() ? names[static_cast<std::size_t>(id)]
                                                                                  : "number " + std::to_string(id);
    output->SetDeviceID(0);
    ApplyVolume();
    output->OpenDevice(); // what fails of it is in the message below
    ShowOutputHeard();
    transport->DeviceChanged();
    throw EMidiOutputError("The MIDI output device " + name + " could not be opened: " + failure
        + " The built-in synthesizer plays instead.");
}

std::unique_ptr<QMenu> TForm1::MakeContextMenu()
{
    auto menu = std::make_unique<QMenu>(); // owned by the caller alone, not also by the window
    auto* devices = new QActionGroup(menu.get()); // owned by the menu
    const std::vector<std::string> names = TMidiOutput::DeviceNames();
    for (std::size_t id = 0; id < names.size(); ++id) {
        QAction* action = menu->addAction(QString::fromStdString(names[id]));
        action->setCheckable(true);
        action->setChecked(output && output->DeviceID() == static_cast<int>(id));
        action->setEnabled(output != nullptr);
        devices->addAction(action);
        connect(action, &QAction::triggered, this, Guarded([this, id] {
            SelectDevice(static_cast<int>(id));
            preferences.SetDeviceName(QString::fromStdString(output->ProductName())); // a choice that failed is not remembered
        }));
    }
    menu->addSeparator();
    AddInputMenu(*menu);
    connect(menu->addAction("Kanäle…"), &QAction::triggered, this, [this] {
        channelsWindow->show();
        channelsWindow->raise();
    });
    QAction* save = menu->addAction("Als Audio speichern…");
    save->setShortcut(QKeySequence::Save); // shown; the window's own shortcut answers it
    save->setEnabled(!song->FileName().empty() && !soundExport->Busy());
    connect(save, &QAction::triggered, this, Guarded([this] { SaveSongAsSound(); }));
    QAction* loop = menu->addAction("Wiederholen");
    loop->setCheckable(true);
    loop->setChecked(preferences.Loop());
    connect(loop, &QAction::toggled, this, [this](bool on) { SetLoop(on); });
    return menu;
}

// The input's ports are read as the menu opens: a keyboard plugged in since is there.
void TForm1::AddInputMenu(QMenu& menu)
{
    QMenu* inputs = menu.addMenu("MIDI-Eingang");
    auto* choices = new QActionGroup(inputs); // owned by the menu
    QStringList names {QString()};
    for (const std::string& name : devices::MidiInputNames())
        names << QString::fromStdString(name);
    for (const QString& name : names) {
        QAction* action = inputs->addAction(name.isEmpty() ? QString("Kein Eingang") : name);
        action->setCheckable(true);
        action->setChecked(name == InputName());
        choices->addAction(action);
        connect(action, &QAction::triggered, this, Guarded([this, name] { SelectInput(name); }));
    }
    if (!inputGone.isEmpty() && !names.contains(inputGone))
        inputs->addAction(inputGone + " (getrennt)")->setEnabled(false);
}

void TForm1::SelectInput(const QString& name)
{
    CloseInput();
    inputGone.clear();
    preferences.SetInputName(name);
    if (!name.isEmpty())
        OpenInput(name);
}

void TForm1::OpenInput(const QString& name)
{
    input = std::make_unique<devices::TMidiInput>(
        name.toStdString(), [this](std::uint32_t message) { InputReceived(message); },
        [this](bool present) { platform::PostMessage(inputWindow.get(), WM_MIDIINPUTPORT, present); });
}

// What the port sent before it closed still counts; the input ends what it holds then,
// so that no key stays lit and no note sounds on.
void TForm1::CloseInput()
{
    input.reset(); // its thread has posted its last note
    QCoreApplication::sendPostedEvents(inputWindow.get());
    keyLighting->ReleaseAll(TNoteSource::Input);
}

// None while the port is gone: the input waits for it to come back.
QString TForm1::InputName() const
{
    return input && inputGone.isEmpty() ? QString::fromStdString(input->PortName()) : QString();
}

// The input chosen last time, where it is still there; else none, quietly.
void TForm1::OpenRememberedInput()
{
    const QString remembered = preferences.InputName();
    if (remembered.isEmpty())
        return;
    const std::vector<std::string> names = devices::MidiInputNames();
    if (std::find(names.begin(), names.end(), remembered.toStdString()) == names.end())
        return;
    try {
        OpenInput(remembered);
    } catch (const std::exception&) {
    }
}

// The input's own thread: the message sounds at once, ahead of the song's queued ones;
// the key lights on the GUI thread, where the posted message leads.
void TForm1::InputReceived(std::uint32_t message)
{
    if (output)
        output->SendLive(std::uint8_t(message), std::uint8_t(message >> 8), std::uint8_t(message >> 16));
    platform::PostMessage(inputWindow.get(), WM_MIDIINPUT, message);
}

// The port's going and coming arrive in order with its notes: what it held has been
// ended before it is said to be gone.
void TForm1::InputMessage(const platform::TWindowMessage& message)
{
    if (message.Number() == WM_MIDIINPUTPORT) {
        inputGone = input && !message.WParam ? QString::fromStdString(input->PortName()) : QString();
        return;
    }
    const auto packed = static_cast<std::uint32_t>(message.WParam);
    const auto status = std::uint8_t(packed), data1 = std::uint8_t(packed >> 8), data2 = std::uint8_t(packed >> 16);
    keyLighting->Show(TNoteSource::Input, status, data1, data2);
    inputSign->show();
    inputSignTimer->start();
}

// As device 0 would play it now: its SoundFont, its gain, the tempo factor.
void TForm1::SaveSongAsSound()
{
    if (song->FileName().empty())
        return;
    render::TRenderOptions options;
    options.SoundFont = devices::SoundFontFile();
    options.Gain = devices::SynthFullVolumeGain;
    options.TempoFactor = transport->TempoPercent() / 100.0;
    options.Rules = transport->Rules();
    soundExport->Save(QString::fromStdString(song->FileName()), options);
}

void TForm1::SetLoop(bool value)
{
    preferences.SetLoop(value);
    transport->SetLoop(value);
}

void TForm1::TogglePause()
{
    transport->TogglePause();
    if (transport->Paused())
        ClearKeyboard();
    if (player->Playing())
        ShowPlaying(true);
}

void TForm1::Seek(int milliseconds)
{
    SeekTo(transport->CurrentTime() + milliseconds);
}

void TForm1::SeekTo(int milliseconds)
{
    if (!transport->Seekable())
        return;
    ClearKeyboard();
    transport->SeekTo(milliseconds);
    ShowPlayTime();
    if (player->Playing())
        ShowPlaying(true);
}

void TForm1::ChangeTempo(int steps)
{
    transport->ChangeTempo(steps);
    ShowTitle();
}

void TForm1::Transpose(int semitones)
{
    transport->SetTransposition(transport->Rules().Transposition() + semitones);
    ShowTitle();
}

int TForm1::Volume() const
{
    return preferences.Volume();
}

void TForm1::SetVolume(int percent)
{
    preferences.SetVolume(std::clamp(percent, 0, 100));
    channelsWindow->SetVolume(Volume());
    ApplyVolume();
}

// Only the built-in synthesizer has a volume of ours: the system's ports get no messages for it.
void TForm1::ApplyVolume()
{
    if (output && output->DeviceID() <= 0)
        output->SetMidiVolume(static_cast<std::uint16_t>(std::lround(Volume() / 100.0 * 0xFFFF)));
}

void TForm1::ShowTitle()
{
    QString title = Title;
    if (!songTitle.isEmpty())
        title += " – " + songTitle;
    if (const int percent = transport->TempoPercent(); percent != 100)
        title += QString(" (Tempo %1 %)").arg(percent);
    if (const int semitones = transport->Rules().Transposition(); semitones != 0)
        title += QString(" (Transponiert %1%2)").arg(semitones > 0 ? "+" : "").arg(semitones);
    if (!sounding)
        title += " (kein Ton)";
    setWindowTitle(title);
}

void TForm1::ShowOutputHeard()
{
    outputUnheard = output && output->Closed() && output->OpenFoundNoAudio();
    CheckSounding();
}

// A device whose audio has stopped (a suspended sink, a stopped server), or that found no
// server to open on, says so in the title.
void TForm1::CheckSounding()
{
    const bool now = !output || (!outputUnheard && output->Sounding());
    if (now == sounding)
        return;
    sounding = now;
    ShowTitle();
}

// Every message of the song passes here as the channel rules let it out: a key lights at
// the pitch heard, when it is heard (where the device plays a while after the moment, that
// much later).
void TForm1::Send(const TShortMessage& message, std::optional<std::chrono::steady_clock::time_point> moment)
{
    if ((message[0] & 0xF0) == 0xC0)
        channelsWindow->ShowProgram(message[0] & 0x0F, message[1]);
    const auto delay = output ? output->HeardDelay() : std::chrono::nanoseconds::zero();
    if (delay > delay.zero())
        keyLighting->ShowAt(moment.value_or(std::chrono::steady_clock::now()) + delay, TNoteSource::Song, message[0], message[1], message[2]);
    else
        keyLighting->Show(TNoteSource::Song, message[0], message[1], message[2]);
    if (!output)
        return;
    if (moment)
        output->SendShortAt(message[0], message[1], message[2], *moment);
    else
        output->SendShort(message[0], message[1], message[2]);
}

void TForm1::DropQueued()
{
    if (output)
        output->Reset();
}

void TForm1::Silence()
{
    if (output)
        output->Silence();
}

void TForm1::contextMenuEvent(QContextMenuEvent* event)
{
    if (dynamic_cast<TPianoButton*>(childAt(event->pos())))
        return; // the keys are for playing
    MakeContextMenu()->exec(event->globalPos());
}

void TForm1::dragEnterEvent(QDragEnterEvent* event)
{
    if (!DroppedSong(event->mimeData()).isEmpty())
        event->acceptProposedAction();
}

void TForm1::dropEvent(QDropEvent* event)
{
    const QString path = DroppedSong(event->mimeData());
    if (path.isEmpty())
        return;
    event->acceptProposedAction();
    platform::RunGuarded([&] { PlayFile(path); });
}

void TForm1::FormClose()
{
    CancelWaitForOutput();
    CloseOutput();
}

void TForm1::closeEvent(QCloseEvent* event)
{
    bool mayClose = true;
    platform::RunGuarded([&] { mayClose = soundExport->MayClose(); });
    if (!mayClose) { // a save under way, and the user keeps the window for it
        event->ignore();
        return;
    }
    platform::RunGuarded([this] { FormClose(); });
    event->accept();
}
