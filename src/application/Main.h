#pragma once

// The main window: the controls it shows, and the parts that do the work (the output
// session, the transport and its commands, the song's view, the live input, the context
// menu), made and wired together here. It forwards; the parts decide.

#include "application/KeyLighting.h"
#include "application/OutputSession.h"
#include "keyboard/PianoKeyboard.h"
#include "output/MidiOut.h"
#include "player/MidiPlayer.h"
#include "player/Transport.h"
#include "song/MidiFile.h"

#include <QString>
#include <QStringList>
#include <QWidget>

#include <memory>

class QFileDialog;
class TChannelsWindow;
class TContextMenu;
class TLiveInput;
class TLyricsView;
class TMpris;
class TPlayListPlayer;
class TPlayListWindow;
class TPositionBar;
class TPracticeSession;
class TRecentSongs;
class QFrame;
class QLabel;
class QMenu;
class QPushButton;
class TSongOutput;
class TSongView;
class TSoundChoice;
class TSoundExport;
class TTransportCommands;

class TForm1 : public QWidget {
public:
    TForm1();
    ~TForm1() override;

    // The components, for tests that drive the window. The output device is missing when
    // it could not be made; the window then works without sound.
    TPianoKeyboard& Keyboard() { return *keyboard; }
    bool HasOutput() const { return output->Device() != nullptr; }
    TMidiOutput& Output() { return *output->Device(); }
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
    TMpris& Mpris() { return *mpris; }
    TPlayListPlayer& PlayList() { return *playList; }
    TPlayListWindow& PlayListWindow() { return *playListWindow; }
    TPracticeSession& Practice() { return *practice; }

    // Plays the file as if it had been chosen with "Laden"; one that cannot be read is said.
    void PlayFile(const QString& path);
    // The files, and the songs of folders, become the play list, and the first plays.
    void PlayFiles(const QStringList& paths);
    // The play list of the last run, for a start without songs.
    void RestorePlayList();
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
    TSoundChoice& SoundChoice() { return *soundChoice; }

    // Shifts every channel but the drums by semitones more (up to an octave either way).
    void Transpose(int semitones);
    // The built-in synthesizer's volume in percent (0 to 100), remembered.
    int Volume() const;
    void SetVolume(int percent);

    // The menu a right click outside the keys shows: the output devices, "MIDI-Eingang",
    // "Klang", "Kanäle…", "Als Audio speichern…", "Zuletzt geöffnet", "Wiederholen", "Zufällig", "Liste…" and "Üben…".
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
    void ArrangeKeyboard();
    void LadenButtonClick();
    void StopButtonClick();
    void Button1Click();
    void PlayerMidiEvent(PMidiEvent event);
    void SongFinished();
    void KeyboardEvent(std::uint8_t event, std::uint8_t data1, std::uint8_t data2);
    void CreateShortcuts();
    void FormClose();

    int ClickVelocity = 127;
    TPianoColor HighlightColor = pcBlue;

    QFrame* tastaturpanel = nullptr; // controls: owned by the window as their parent
    QFrame* pianoPanel = nullptr;
    QPushButton* ladenButton = nullptr;
    QLabel* edtTime = nullptr;
    QLabel* inputSign = nullptr;
    QPushButton* stopButton = nullptr;
    QPushButton* button1 = nullptr;
    TPositionBar* positionBar = nullptr;
    TLyricsView* lyricsView = nullptr;
    TChannelsWindow* channelsWindow = nullptr;
    QFileDialog* openDialog = nullptr;
    TSoundExport* soundExport = nullptr;
    TPlayListWindow* playListWindow = nullptr;
    TPianoKeyboard* keyboard = nullptr;

    // Destroyed in reverse order: the transport and the player first, then the song, then the device.
    std::unique_ptr<TOutputSession> output;
    std::unique_ptr<TMidiFile> song;
    std::unique_ptr<TMidiPlayer> player;
    std::unique_ptr<TKeyLighting> keyLighting;
    std::unique_ptr<TSongOutput> songOutput;
    std::unique_ptr<TTransport> transport;
    std::unique_ptr<TSongView> songView;
    std::unique_ptr<TTransportCommands> commands;
    std::unique_ptr<TRecentSongs> recentSongs;
    std::unique_ptr<TPlayListPlayer> playList;
    std::unique_ptr<TSoundChoice> soundChoice;
    std::unique_ptr<TContextMenu> contextMenu;
    std::unique_ptr<TMpris> mpris;
    std::unique_ptr<TPracticeSession> practice;
    std::unique_ptr<TLiveInput> liveInput; // made last: its thread ends first
};
