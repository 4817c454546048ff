#include "application/Main.h"

#include "platform/ExceptionHandler.h"

#include <QAbstractItemView>
#include <QCloseEvent>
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

namespace {

constexpr int ClientWidth = 722;
constexpr int ClientHeight = 180;
constexpr TColor FormColour = 0xF0F0F0;
const char* const StartTime = "0:00:00.000";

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
    setWindowTitle("MIDI-Korvanel");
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
    stopButton = Button(pianoPanel, "Anhalten", 264);
    stopButton->hide();
    button1 = Button(pianoPanel, "Abspielen", 368);
    button1->hide();
    setTabOrder(ladenButton, stopButton);
    setTabOrder(stopButton, button1);

    openDialog = new QFileDialog(this, {}, {}, "Midi-Datei (*.mid)");
    openDialog->setDefaultSuffix("mid");
    openDialog->setFileMode(QFileDialog::ExistingFile);
    openDialog->setAcceptMode(QFileDialog::AcceptOpen);

    connect(ladenButton, &QPushButton::clicked, this, Guarded([this] { LadenButtonClick(); }));
    connect(stopButton, &QPushButton::clicked, this, Guarded([this] { StopButtonClick(); }));
    connect(button1, &QPushButton::clicked, this, Guarded([this] { Button1Click(); }));

    outputReadyCheck = new QTimer(this);
    outputReadyCheck->setInterval(20);
    connect(outputReadyCheck, &QTimer::timeout, this, Guarded([this] { StartWhenOutputReady(); }));
}

void TForm1::FormCreate()
{
    ClickVelocity = 127;
    CreateComponents();
    OpenOutput();
    ArrangeKeyboard();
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
    player->SetOnMidiEvent([this](PMidiEvent event) { PlayerMidiEvent(event); });
    player->SetOnReadyEvent([this](int track) { PlayerReadyEvent(track); });
    player->SetOnUpdateEvent([this](TMidiPlayer&) { PlayerUpdateEvent(); });
}

std::unique_ptr<TMidiOutput> TForm1::CreateOutput()
{
    auto device = std::make_unique<TMidiOutput>();
    device->SetDeviceID(0);
    return device;
}

void TForm1::ArrangeKeyboard()
{
    keyboard->setGeometry(0, 0, 724, keyboard->height()); // its panel clips the last columns
}

void TForm1::OpenOutput()
{
    if (output)
        output->OpenDevice(); // a device that does not open leaves the window silent
}

void TForm1::CloseOutput()
{
    if (output)
        output->CloseDevice(); // silences every sounding note
}

void TForm1::ClearKeyboard()
{
    for (int note = 20; note <= 120; ++note)
        keyboard->ShowMidiEvent(128, static_cast<std::uint8_t>(note), 0, HighlightColor);
}

QString TForm1::SongFolder() const
{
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
    ClearKeyboard();
    player->StopPlayback();
    CloseOutput();
    OpenOutput();
    song->SetFileName(path.toStdString());
    song->LoadSong();
    StartSong();
    stopButton->show();
    button1->hide();
}

void TForm1::StopButtonClick()
{
    CancelWaitForOutput();
    CloseOutput();
    OpenOutput();
    player->StopPlayback();
    stopButton->hide();
    button1->show();
}

void TForm1::Button1Click()
{
    player->StopPlayback();
    stopButton->show();
    button1->hide();
    StartSong();
}

// The built-in synthesizer loads its SoundFont while the window is already up: a song
// chosen before it is done waits for it under the busy cursor.
void TForm1::StartSong()
{
    CancelWaitForOutput();
    if (OutputReady()) {
        PlaySong();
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
    PlaySong();
}

void TForm1::PlaySong()
{
    player->StartPlayback();
    if (AllTracksFinished()) // nothing to play: the song ends at once
        SongFinished();
}

// A device that will never sound says why, once for this song, and the song plays silently.
bool TForm1::OutputReady()
{
    if (!output)
        return true;
    try {
        return output->Ready();
    } catch (...) {
        CancelWaitForOutput();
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

bool TForm1::AllTracksFinished() const
{
    for (int i = 0; i < song->TrackCount(); ++i)
        if (!song->TrackAt(i)->Finished)
            return false;
    return true;
}

void TForm1::PlayerMidiEvent(PMidiEvent event)
{
    keyboard->ShowMidiEvent(event->Status, event->Data1, event->Data2, HighlightColor);
    if (output && event->Status < 240) // the file's system-exclusive and meta events stay here
        output->SendShort(event->Status, event->Data1, event->Data2);
}

void TForm1::PlayerReadyEvent(int)
{
    if (AllTracksFinished())
        SongFinished();
}

void TForm1::SongFinished()
{
    player->StopPlayback();
    for (std::uint8_t channel = 0; channel < 16; ++channel) {
        const auto control = static_cast<std::uint8_t>(0xB0 | channel);
        keyboard->ShowMidiEvent(control, 126, 0, HighlightColor); // every key up
        // All notes off: controller 126 would switch a synthesizer to mono mode.
        if (output)
            output->SendShort(control, 123, 0);
    }
    edtTime->setText(StartTime);
}

void TForm1::PlayerUpdateEvent()
{
    ShowPlayTime();
}

void TForm1::ShowPlayTime()
{
    edtTime->setText(QString::fromStdString(PlayTimeText(player->CurrentTime())));
    edtTime->adjustSize();
}

void TForm1::KeyboardEvent(std::uint8_t event, std::uint8_t data1, std::uint8_t data2)
{
    if (data2 != 0)
        data2 = static_cast<std::uint8_t>(ClickVelocity);
    if (output)
        output->SendShort(event, data1, data2);
}

void TForm1::FormClose()
{
    CancelWaitForOutput();
    CloseOutput();
}

void TForm1::closeEvent(QCloseEvent* event)
{
    platform::RunGuarded([this] { FormClose(); });
    event->accept();
}
