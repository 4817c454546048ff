#pragma once

// The main window: creates the keyboard, the output device, the song and the player,
// wires their events together and drives them from three buttons.

#include "application/KeyLighting.h"
#include "application/Preferences.h"
#include "keyboard/PianoKeyboard.h"
#include "output/MidiOut.h"
#include "player/MidiPlayer.h"
#include "player/Transport.h"
#include "song/MidiFile.h"

#include <QString>
#include <QWidget>

#include <memory>

class QFileDialog;
class TChannelsWindow;
class TLyricsView;
class TPositionBar;
class QFrame;
class QLabel;
class QMenu;
class QPushButton;
class QTimer;
class TSoundExport;

namespace devices {
class TMidiInput;
}
namespace platform {
class THiddenWindow;
class TWindowMessage;
}

class TForm1 : public QWidget, private TTransportOutput {
public:
    TForm1();
    ~TForm1() override;

    // The components, for tests that drive the window. The output device is missing when
    // it could not be made; the window then works without sound.
    TPianoKeyboard& Keyboard() { return *keyboard; }
    bool HasOutput() const { return output != nullptr; }
    TMidiOutput& Output() { return *output; }
    TMidiFile& Song() { return *song; }
    TMidiPlayer& Player() { return *player; }
    TTransport& Transport() { return *transport; }
    bool Paused() const { return transport->Paused(); }
    int TempoPercent() const { return transport->TempoPercent(); }
    QPushButton& LadenButton() { return *ladenButton; }
    QPushButton& StopButton() { return *stopButton; }
    QPushButton& Button1() { return *button1; }
    QLabel& EdtTime() { return *edtTime; }
    TPositionBar& PositionBar() { return *positionBar; }
    TChannelsWindow& ChannelsWindow() { return *channelsWindow; }
    TLyricsView& LyricsView() { return *lyricsView; }
    QFileDialog& OpenDialog1() { return *openDialog; }

    // Plays the file as if it had been chosen with "Laden"; raises what loading raises.
    void PlayFile(const QString& path);
    // Closes the device (silencing it) and opens device id instead, for this run; the
    // menu's choice is also remembered. Where that fails, a message names the device and
    // the cause, and device 0 takes its place.
    void SelectDevice(int id);

    // Plays along from the MIDI input port of that name (remembered), or from none ("").
    // Raises what opening it raises.
    void SelectInput(const QString& name);
    // The open input's port, or "" for none and while that port is gone.
    QString InputName() const;
    // Shown while notes come in from the input.
    QLabel& InputSign() { return *inputSign; }

    // Asks where to save the loaded song as sound, and writes it there.
    void SaveSongAsSound();
    TSoundExport& SoundExport() { return *soundExport; }

    // Shifts every channel but the drums by semitones more (up to an octave either way).
    void Transpose(int semitones);
    // The built-in synthesizer's volume in percent (0 to 100), remembered.
    int Volume() const;
    void SetVolume(int percent);

    // The menu a right click outside the keys shows: the output devices, "MIDI-Eingang",
    // "Kanäle…", "Als Audio speichern…" and "Wiederholen".
    std::unique_ptr<QMenu> MakeContextMenu();

    // Where the open dialog starts: the folder of the last song loaded, else "Musikdaten"
    // beside the program, or in its installed data folder when there is none beside it.
    QString SongFolder() const;

    static constexpr int SeekStepMs = 5000;
    static constexpr int VolumeStepPercent = 10;

protected:
    void closeEvent(QCloseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void CreateControls();
    void FormCreate();
    void CreateComponents();
    std::unique_ptr<TMidiOutput> CreateOutput();
    void ArrangeKeyboard();
    void OpenOutput();
    void CloseOutput();
    void ReopenLostOutput();
    void ClearKeyboard();
    void LadenButtonClick();
    void StopButtonClick();
    void Button1Click();
    void ShowPlaying(bool playing);
    void StartSong();
    void StartWhenOutputReady();
    bool OutputReady();
    void CancelWaitForOutput();
    void PlayerMidiEvent(PMidiEvent event);
    void SongFinished();
    void PlayerUpdateEvent();
    void ShowPlayTime();
    int HeardTime() const;
    void ShowNoSong();
    void SongChanged();
    void ShowLyrics(const TTempoMap& map);
    void ShowWithLyrics(bool shown);
    void ApplyVolume();
    void KeyboardEvent(std::uint8_t event, std::uint8_t data1, std::uint8_t data2);
    void CreateShortcuts();
    void TogglePause();
    void Seek(int milliseconds);
    void SeekTo(int milliseconds);
    void ChangeTempo(int steps);
    void ShowTitle();
    void CheckSounding();
    // After an opening: whether the device found no sound server, for the title.
    void ShowOutputHeard();
    void SetLoop(bool value);
    void FormClose();
    void OpenRememberedInput();
    void OpenInput(const QString& name);
    void CloseInput();
    void InputReceived(std::uint32_t message); // the input's thread
    void InputMessage(const platform::TWindowMessage& message);
    void AddInputMenu(QMenu& menu);

    // Where the transport sends: the output device.
    void Send(const TShortMessage& message, std::optional<std::chrono::steady_clock::time_point> moment) override;
    void DropQueued() override;
    void Silence() override;

    int ClickVelocity = 127;
    TPianoColor HighlightColor = pcBlue;
    QString ProgramFolder; // with its trailing separator
    TPreferences preferences;
    bool openFailureShown = false; // the device's failure to open was said, and it has not opened since

    QFrame* tastaturpanel = nullptr; // controls: owned by the window as their parent
    QFrame* pianoPanel = nullptr;
    QPushButton* ladenButton = nullptr;
    QLabel* edtTime = nullptr;
    QLabel* inputSign = nullptr;
    QTimer* inputSignTimer = nullptr; // hides the sign once notes stop coming
    QPushButton* stopButton = nullptr;
    QPushButton* button1 = nullptr;
    TPositionBar* positionBar = nullptr;
    TLyricsView* lyricsView = nullptr;
    TChannelsWindow* channelsWindow = nullptr;
    QFileDialog* openDialog = nullptr;
    QTimer* outputReadyCheck = nullptr; // runs while a song waits for the device to sound
    QTimer* soundCheck = nullptr;       // notices a device that can no longer be heard
    bool sounding = true;
    bool outputUnheard = false; // the device did not open for want of a sound server
    TSoundExport* soundExport = nullptr;
    TPianoKeyboard* keyboard = nullptr;

    // Destroyed in reverse order: the transport and the player first, then the song, then the device.
    std::unique_ptr<TMidiOutput> output;
    std::unique_ptr<TMidiFile> song;
    std::unique_ptr<TMidiPlayer> player;
    std::unique_ptr<TTransport> transport;
    std::unique_ptr<TKeyLighting> keyLighting;
    std::unique_ptr<platform::THiddenWindow> inputWindow; // receives the input's notes for the keys
    std::unique_ptr<devices::TMidiInput> input;            // made last: its thread ends first
    QString inputGone; // the open input's port while it is gone, for the menu to say
    QString songTitle; // the song's file name, and its sequence name where it has one
};
