/*
 * Answers media controls on the D-Bus session bus through two adaptors that hang on one TMpris
 * object, one for the program and one for the player. Reads of the player's properties go to
 * PlayerState, which builds a fresh map from the window's parts; the position is asked for
 * separately. Writes and calls go to the transport's commands, the play list or the volume setter.
 * Refresh compares that map with the one last announced and sends only the difference, so it has
 * to be called after a change for listeners to hear of it. A non-empty name means registration
 * succeeded, and Refresh and Seeked do nothing without it.
 */
#include "application/Mpris.h"

#include "application/OutputSession.h"
#include "application/PlayListPlayer.h"
#include "application/SongView.h"
#include "application/TransportCommands.h"
#include "platform/ExceptionHandler.h"
#include "player/TempoMap.h"
#include "player/Transport.h"
#include "song/MidiFile.h"

#include <QCoreApplication>
#include <QDBusAbstractAdaptor>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QFileInfo>
#include <QGuiApplication>
#include <QStringList>
#include <QUrl>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace {

constexpr double MinimumRate = TTransport::SlowestPercent / 100.0;
constexpr double MaximumRate = TTransport::FastestPercent / 100.0;
const char* const NoTrack = "/org/mpris/MediaPlayer2/TrackList/NoTrack";
// Read both ways: SetLoopStatus looks up the text, LoopStatus the value.
const std::pair<TRepeat, const char*> LoopStatuses[] {{TRepeat::None, "None"}, {TRepeat::Song, "Track"}, {TRepeat::List, "Playlist"}};

// Division drops the fraction towards zero (1999 µs gives 1 ms, -1500 µs gives -1 ms). Clamping
// comes before the cast because a caller may send any 64-bit number, and one beyond int would
// otherwise turn into an unrelated time.
int Milliseconds(qlonglong micros)
{
    constexpr qlonglong most = std::numeric_limits<int>::max();
    return static_cast<int>(std::clamp<qlonglong>(micros / 1000, -most, most));
}

} // namespace

// org.mpris.MediaPlayer2: the program itself.
class TMprisRoot : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2")
    Q_PROPERTY(bool CanQuit READ CanQuit)
    Q_PROPERTY(bool CanRaise READ CanRaise)
    Q_PROPERTY(bool HasTrackList READ HasTrackList)
    Q_PROPERTY(QString Identity READ Identity)
    Q_PROPERTY(QString DesktopEntry READ DesktopEntry)
    Q_PROPERTY(QStringList SupportedUriSchemes READ SupportedUriSchemes)
    Q_PROPERTY(QStringList SupportedMimeTypes READ SupportedMimeTypes)

public:
    explicit TMprisRoot(TMpris& mpris_) : QDBusAbstractAdaptor(&mpris_), mpris(mpris_) {}

    bool CanQuit() const { return true; }
    bool CanRaise() const { return true; }
    bool HasTrackList() const { return false; }
    QString Identity() const { return QStringLiteral("MIDI-Korvanel"); }
    // The desktop entry's file name without ".desktop".
    QString DesktopEntry() const
    {
        QString entry = QGuiApplication::desktopFileName();
        // The suffix has 8 characters; without a desktop file name set, the fixed entry is used.
        if (entry.endsWith(".desktop"))
            entry.chop(8);
        return entry.isEmpty() ? QStringLiteral("midi-korvanel") : entry;
    }
    QStringList SupportedUriSchemes() const { return {"file"}; }
    QStringList SupportedMimeTypes() const { return {"audio/midi", "audio/x-midi", "audio/x-rmid"}; }

public Q_SLOTS:
    void Raise()
    {
        // Qt does not support exceptions that leave a slot it has called, so the work runs inside
        // RunGuarded here and in the other calls.
        platform::RunGuarded([this] {
            QWidget& window = mpris.Parts().Window;
            window.show();
            window.raise();
            window.activateWindow();
        });
    }
    // As the window's close button: a save under way may keep it.
    void Quit()
    {
        platform::RunGuarded([this] { mpris.Parts().Window.close(); });
    }

private:
    TMpris& mpris;
};

// org.mpris.MediaPlayer2.Player: the song, through the window's own commands.
class TMprisPlayer : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2.Player")
    Q_PROPERTY(QString PlaybackStatus READ PlaybackStatus)
    Q_PROPERTY(QString LoopStatus READ LoopStatus WRITE SetLoopStatus)
    Q_PROPERTY(double Rate READ Rate WRITE SetRate)
    Q_PROPERTY(bool Shuffle READ Shuffle WRITE SetShuffle)
    Q_PROPERTY(QVariantMap Metadata READ Metadata)
    Q_PROPERTY(double Volume READ Volume WRITE SetVolume)
    Q_PROPERTY(qlonglong Position READ Position)
    Q_PROPERTY(double MinimumRate READ MinimumRate)
    Q_PROPERTY(double MaximumRate READ MaximumRate)
    Q_PROPERTY(bool CanGoNext READ CanGoNext)
    Q_PROPERTY(bool CanGoPrevious READ CanGoPrevious)
    Q_PROPERTY(bool CanPlay READ CanPlay)
    Q_PROPERTY(bool CanPause READ CanPause)
    Q_PROPERTY(bool CanSeek READ CanSeek)
    Q_PROPERTY(bool CanControl READ CanControl)

public:
    explicit TMprisPlayer(TMpris& mpris_) : QDBusAbstractAdaptor(&mpris_), mpris(mpris_) {}

    QString PlaybackStatus() const { return State("PlaybackStatus").toString(); }
    QString LoopStatus() const { return State("LoopStatus").toString(); }
    double Rate() const { return State("Rate").toDouble(); }
    bool Shuffle() const { return State("Shuffle").toBool(); }
    QVariantMap Metadata() const { return State("Metadata").toMap(); }
    double Volume() const { return State("Volume").toDouble(); }
    qlonglong Position() const { return mpris.Position(); }
    double MinimumRate() const { return State("MinimumRate").toDouble(); }
    double MaximumRate() const { return State("MaximumRate").toDouble(); }
    bool CanGoNext() const { return State("CanGoNext").toBool(); }
    bool CanGoPrevious() const { return State("CanGoPrevious").toBool(); }
    bool CanPlay() const { return State("CanPlay").toBool(); }
    bool CanPause() const { return State("CanPause").toBool(); }
    bool CanSeek() const { return State("CanSeek").toBool(); }
    bool CanControl() const { return State("CanControl").toBool(); }

    void SetLoopStatus(const QString& value)
    {
        // A text that matches no row changes nothing. The capture repeat = repeat makes a copy,
        // since C++17 does not let a lambda capture a structured binding by name.
        for (const auto& [repeat, status] : LoopStatuses)
            if (value == status)
                platform::RunGuarded([&, repeat = repeat] { List().SetRepeat(repeat); });
    }
    // To the nearest tempo step within the rates offered.
    void SetRate(double value)
    {
        // NaN would pass through std::clamp unchanged and has no meaningful rounding; infinities
        // are ignored here too, not clamped.
        if (!std::isfinite(value))
            return;
        // The :: reaches the constants above; inside this class the plain names are the property
        // getters.
        const double percent = std::clamp(value, ::MinimumRate, ::MaximumRate) * 100.0;
        platform::RunGuarded([&] {
            // ChangeTempo gets a signed number of steps from the present tempo, not a target. If a
            // step were 5 percent, a rate of 1.13 at 100 percent would give 13 / 5 = 2.6, rounded
            // to 3 steps.
            const double steps = (percent - mpris.Parts().Transport.TempoPercent()) / TTransport::TempoStepPercent;
            Commands().ChangeTempo(static_cast<int>(std::lround(steps)));
        });
    }
    void SetShuffle(bool value)
    {
        platform::RunGuarded([&] { List().SetShuffle(value); });
    }
    void SetVolume(double value)
    {
        if (!std::isfinite(value))
            return;
        // Out-of-range values are pulled to the ends: 1.7 becomes 100 percent, -0.2 becomes 0, and
        // 0.504 becomes 50.
        const int percent = static_cast<int>(std::lround(std::clamp(value, 0.0, 1.0) * 100.0));
        platform::RunGuarded([&] { mpris.Parts().SetVolume(percent); });
    }

    // The position is read at this moment, so the jump must already have taken effect.
    void EmitSeeked() { emit Seeked(mpris.Position()); }

public Q_SLOTS:
    void PlayPause()
    {
        platform::RunGuarded([this] {
            // TogglePause serves both playing and paused; only a stopped song needs Play.
            if (Playing() || Transport().Paused())
                Commands().TogglePause();
            else
                Commands().Play();
        });
    }
    void Play()
    {
        // Does nothing while playing, where a toggle would pause.
        platform::RunGuarded([this] {
            if (Transport().Paused())
                Commands().TogglePause();
            else if (!Playing())
                Commands().Play();
        });
    }
    void Pause()
    {
        // Does nothing unless playing, as a toggle would resume a paused song.
        platform::RunGuarded([this] {
            if (Playing())
                Commands().TogglePause();
        });
    }
    void Stop()
    {
        platform::RunGuarded([this] { Commands().Stop(); });
    }
    void Next()
    {
        platform::RunGuarded([this] { List().Next(); });
    }
    void Previous()
    {
        platform::RunGuarded([this] { List().Previous(); });
    }
    void Seek(qlonglong offset)
    {
        platform::RunGuarded([&] { Commands().Seek(Milliseconds(offset)); });
    }
    // Only within the song now loaded, as the track id says.
    void SetPosition(const QDBusObjectPath& track, qlonglong position)
    {
        // A request meant for the song before carries an old track id and is dropped. Positions
        // outside the song are ignored, not clamped.
        if (track.path() == mpris.TrackId() && position >= 0 && position <= mpris.LengthUs())
            platform::RunGuarded([&] { Commands().SeekTo(Milliseconds(position)); });
    }
    void OpenUri(const QString& uri)
    {
        // Anything but a file URL is ignored, in line with SupportedUriSchemes.
        if (const QUrl url(uri); url.isLocalFile())
            platform::RunGuarded([&] { List().PlayFiles({url.toLocalFile()}); });
    }

Q_SIGNALS:
    void Seeked(qlonglong Position);

private:
    // The name must match a key in PlayerState exactly: a missing key yields an invalid QVariant,
    // which the getters turn into an empty text, 0 or false without complaint.
    QVariant State(const char* property) const { return mpris.PlayerState().value(property); }
    TTransportCommands& Commands() { return mpris.Parts().Commands; }
    TPlayListPlayer& List() { return mpris.Parts().List; }
    const TTransport& Transport() { return mpris.Parts().Transport; }
    bool Playing() { return Transport().Playing(); }

    TMpris& mpris;
};

TMpris::TMpris(TMprisParts parts_, QDBusConnection bus_) : parts(std::move(parts_)), bus(std::move(bus_))
{
    if (!bus.isConnected())
        return; // no session bus: nothing to answer
    new TMprisRoot(*this); // owned by this object
    player = new TMprisPlayer(*this);
    // The object is registered before the name, so a client that sees the name appear finds
    // something answering there.
    if (!bus.registerObject(ObjectPath, this, QDBusConnection::ExportAdaptors))
        return;
    const QString instance = QString(ServiceName) + ".instance" + QString::number(QCoreApplication::applicationPid());
    // registerService fails where another process owns the name; process 4711 would then take the
    // name ending in ".instance4711". If both fail, name stays empty.
    for (const QString& candidate : {QString(ServiceName), instance})
        if (bus.registerService(candidate)) {
            name = candidate;
            break;
        }
    // The length must be known before the state is recorded, as Metadata contains it. Recording
    // the state now lets the first Refresh send only what changes from here on.
    FollowSong();
    announced = PlayerState();
}

TMpris::~TMpris()
{
    if (!name.isEmpty())
        bus.unregisterService(name);
    // The adaptors are children, deleted only in QObject's destructor after parts and bus are
    // gone, so the path is withdrawn while both still exist.
    if (bus.isConnected())
        bus.unregisterObject(ObjectPath);
}

void TMpris::Refresh()
{
    if (name.isEmpty())
        return;
    // Must precede PlayerState, or a new song would be announced with the previous song's length.
    FollowSong();
    const QVariantMap state = PlayerState();
    QVariantMap changed;
    // PlayerState returns the same keys at each call, so looking through the new state is enough.
    // A volume going from 100 to 90 percent sends Volume 0.9 alone; a change within Metadata sends
    // that whole map.
    for (auto it = state.cbegin(); it != state.cend(); ++it)
        if (announced.value(it.key()) != it.value())
            changed.insert(it.key(), it.value());
    announced = state;
    if (changed.isEmpty())
        return;
    // Qt's adaptors do not send PropertiesChanged by themselves. The last argument lists
    // properties invalidated without a value; it is empty because each change carries its value.
    QDBusMessage signal = QDBusMessage::createSignal(ObjectPath, "org.freedesktop.DBus.Properties", "PropertiesChanged");
    signal << QString(PlayerInterface) << changed << QStringList();
    bus.send(signal);
}

void TMpris::Seeked()
{
    if (!name.isEmpty())
        player->EmitSeeked();
}

// Position is left out: it moves on constantly while playing, and would make nearly every Refresh
// announce something.
QVariantMap TMpris::PlayerState() const
{
    const bool song = !parts.Song.FileName().empty();
    const TTransport& transport = parts.Transport;
    return {
        {"PlaybackStatus", transport.Playing() ? "Playing" : transport.Paused() ? "Paused" : "Stopped"},
        {"LoopStatus", LoopStatus()},
        {"Rate", transport.TempoPercent() / 100.0},
        {"Shuffle", parts.List.Shuffle()},
        {"Metadata", Metadata()},
        {"Volume", parts.Output.Volume() / 100.0},
        {"MinimumRate", MinimumRate},
        {"MaximumRate", MaximumRate},
        {"CanGoNext", parts.List.CanGoNext()},
        {"CanGoPrevious", parts.List.CanGoPrevious()},
        {"CanPlay", song},
        {"CanPause", song},
        {"CanSeek", song},
        {"CanControl", true},
    };
}

QString TMpris::LoopStatus() const
{
    for (const auto& [repeat, status] : LoopStatuses)
        if (parts.List.Repeat() == repeat)
            return status;
    return "None";
}

qlonglong TMpris::Position() const
{
    // Widened before multiplying, since a 32-bit product would overflow beyond 2,147,483 ms, about
    // 36 minutes.
    return qlonglong {parts.View.HeardTime()} * 1000;
}

// A new one for every song loaded.
QString TMpris::TrackId() const
{
    // The load count makes the id differ even when the same file is loaded again; a count of 3
    // gives ".../Song/3".
    return parts.Song.FileName().empty() ? NoTrack : QString("/org/midikorvanel/Song/%1").arg(parts.Song.LoadCount());
}

QVariantMap TMpris::Metadata() const
{
    const QString file = QString::fromStdString(parts.Song.FileName());
    if (file.isEmpty())
        return {};
    const QString sequence = SequenceName(parts.Song);
    // The track id is wrapped as an object path because MPRIS expects that D-Bus type, not a
    // string. A song without a sequence name shows its file name, extension included.
    return {
        {"mpris:trackid", QVariant::fromValue(QDBusObjectPath(TrackId()))},
        {"mpris:length", LengthUs()},
        {"xesam:title", sequence.isEmpty() ? QFileInfo(file).fileName() : sequence},
        {"xesam:url", QUrl::fromLocalFile(QFileInfo(file).absoluteFilePath()).toString()},
    };
}

// The length is worked out once a song, not at every question.
void TMpris::FollowSong()
{
    // Keyed by load count, not file name, so reloading an edited file works the length out again.
    // Until this has run after a load, LengthUs still gives the earlier value.
    if (parts.Song.LoadCount() == lengthLoad)
        return;
    lengthLoad = parts.Song.LoadCount();
    // Milliseconds to whole microseconds: 1234.5678 ms becomes 1234568 µs.
    lengthUs = static_cast<qlonglong>(std::llround(TTempoMap(parts.Song).MsAt(parts.Song.MidiLength()) * 1000.0));
}

#include "Mpris.moc"
