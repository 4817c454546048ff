#pragma once

// The menu a right click outside the keys shows: the output devices, "MIDI-Eingang",
// "Klang", "Kanäle…", "Als Audio speichern…", "Zuletzt geöffnet", "Wiederholen", "Zufällig", "Liste…" and "Üben…".

#include <QMenu>

#include <functional>
#include <memory>

class QWidget;
class TChannelsWindow;
class TLiveInput;
class TOutputSession;
class TPlayListPlayer;
class TRecentSongs;
class TSoundChoice;
class TTransportCommands;

class TContextMenu {
public:
    // All borrowed; the menu's entries answer only while the window lives.
    TContextMenu(QWidget& window, TOutputSession& output, TLiveInput& input, TTransportCommands& commands,
        TChannelsWindow& channels, TSoundChoice& sound, TRecentSongs& recentSongs, TPlayListPlayer& list,
        QWidget& listWindow);

    // Read as it is made: a device or keyboard plugged in since is there.
    std::unique_ptr<QMenu> Make();
    // "Üben…" was chosen.
    void SetOnPractice(std::function<void()> handler) { onPractice = std::move(handler); }

private:
    void AddDevices(QMenu& menu);
    void AddInputs(QMenu& menu);
    void AddPlayList(QMenu& menu);
    void AddRecentSongs(QMenu& menu);

    QWidget& window;
    TOutputSession& output;
    TLiveInput& input;
    TTransportCommands& commands;
    TChannelsWindow& channels;
    TSoundChoice& sound;
    TRecentSongs& recentSongs;
    TPlayListPlayer& list;
    QWidget& listWindow;
    std::function<void()> onPractice;
};
