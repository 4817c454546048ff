#pragma once

// The desktop's media controls (MPRIS 2) on the session bus: the media keys and the sound
// widget play, pause, seek and read the song through the same commands the window's keys
// use, and hear of every change. Without a session bus it does nothing, silently. Lives on
// the GUI thread.

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QVariantMap>

#include <cstdint>
#include <functional>

class QWidget;
class TMidiFile;
class TOutputSession;
class TPlayListPlayer;
class TSongView;
class TTransport;
class TTransportCommands;
class TMprisPlayer;

// What the controls read and drive (all borrowed).
struct TMprisParts {
    QWidget& Window; // raised and closed
    TTransportCommands& Commands;
    TPlayListPlayer& List; // next, previous, repeat and shuffle
    const TTransport& Transport;
    const TMidiFile& Song;
    const TSongView& View;        // the play time heard
    const TOutputSession& Output; // the volume
    std::function<void(int)> SetVolume; // in percent, as the window's keys set it
};

class TMpris : public QObject {
public:
    // Registers as ServiceName (or, where another instance has it, with ".instance<pid>").
    TMpris(TMprisParts parts, QDBusConnection bus);
    ~TMpris() override;
    TMpris(const TMpris&) = delete;
    TMpris& operator=(const TMpris&) = delete;

    // The bus name it owns, or "" without a bus.
    QString Name() const { return name; }
    // Something may have changed: what did is announced with PropertiesChanged.
    void Refresh();
    // The song jumped: announced with Seeked.
    void Seeked();

    // The player's properties but Position, as the bus reads them.
    QVariantMap PlayerState() const;
    qlonglong Position() const; // µs of play time heard
    QString TrackId() const;
    qlonglong LengthUs() const { return lengthUs; } // of the song, by its tempo map
    TMprisParts& Parts() { return parts; }

    static constexpr const char* ServiceName = "org.mpris.MediaPlayer2.midikorvanel";
    static constexpr const char* ObjectPath = "/org/mpris/MediaPlayer2";
    static constexpr const char* PlayerInterface = "org.mpris.MediaPlayer2.Player";

private:
    QVariantMap Metadata() const;
    QString LoopStatus() const;
    void FollowSong();

    TMprisParts parts;
    QDBusConnection bus;
    QString name;
    TMprisPlayer* player = nullptr; // owned by this object as its adaptor
    QVariantMap announced;          // the state last announced
    std::uint64_t lengthLoad = 0;   // the song's load count when lengthUs was worked out
    qlonglong lengthUs = 0;
};
