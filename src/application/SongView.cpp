/*
 * Brings the window in line with the song, the transport and the output. ShowSong sets what holds
 * for a whole song: title, bar length, used channels and lyrics; ShowPlayTime then moves time, bar
 * and lyrics together by one heard time in milliseconds. The song's part of the title is kept
 * between calls, so ShowTitle alone is enough when tempo, transposition or output change.
 */
#include "application/SongView.h"

#include "application/ChannelsWindow.h"
#include "application/LyricsView.h"
#include "application/OutputSession.h"
#include "application/PositionBar.h"
#include "player/Transport.h"
#include "song/Lyrics.h"
#include "song/SongText.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QFrame>
#include <QLabel>
#include <QPushButton>

#include <array>
#include <cmath>

namespace {

const char* const StartTime = "0:00:00.000";
const char* const Title = "MIDI-Korvanel";

} // namespace

// Empty when there is no track or no title; trimming makes a title of blanks empty too, so
// SongTitle adds no dash for it.
QString SequenceName(const TMidiFile& song)
{
    const TMidiTrack* first = song.TrackAt(0);
    if (!first || first->TitleText().empty())
        return {};
    return QString::fromStdString(song::ToUtf8(first->TitleText(), song::SongEncoding(song))).trimmed();
}

QString SongTitle(const TMidiFile& song)
{
    QString title = QFileInfo(QString::fromStdString(song.FileName())).fileName();
    if (const QString sequence = SequenceName(song); !sequence.isEmpty())
        title += " – " + sequence;
    return title;
}

// The window's size is taken here as the one without lyrics, so it must not yet include the lyrics
// band.
TSongView::TSongView(const TSongControls& controls_, const TMidiFile& song_, const TTransport& transport_,
    const TOutputSession& output_)
    : controls(controls_), song(song_), transport(transport_), output(output_), sizeWithoutLyrics(controls.Window.size())
{
    ShowTitle();
    ShowStartTime();
}

void TSongView::ShowSong()
{
    songTitle = SongTitle(song);
    ShowTitle();
    const TTempoMap map(song);
    controls.Position.SetLength(static_cast<int>(std::lround(map.MsAt(song.MidiLength()))));
    std::array<bool, TChannelsWindow::ChannelCount> used {};
    for (int channel = 0; channel < TChannelsWindow::ChannelCount; ++channel)
        used[static_cast<std::size_t>(channel)] = transport.ChannelUsed(channel);
    controls.Channels.SetChannels(used);
    ShowLyrics(map);
}

void TSongView::ShowNoSong()
{
    // Also clears what the song before left in title, bar, channels and lyrics, provided the song
    // is already empty.
    ShowSong();
    ShowStartTime();
    controls.Stop.hide();
    controls.Play.hide();
}

void TSongView::ShowTitle()
{
    QString title = Title;
    if (!songTitle.isEmpty())
        title += " – " + songTitle;
    if (const int percent = transport.TempoPercent(); percent != 100)
        title += QCoreApplication::translate("TSongView", " (Tempo %1 %)").arg(percent);
    // A negative number brings its own sign, so only the plus is added: 3 gives "+3", -2 gives
    // "-2".
    if (const int semitones = transport.Rules().Transposition(); semitones != 0)
        title += QCoreApplication::translate("TSongView", " (Transponiert %1%2)").arg(semitones > 0 ? "+" : "").arg(semitones);
    if (!output.Sounding())
        title += QCoreApplication::translate("TSongView", " (kein Ton)");
    controls.Window.setWindowTitle(title);
}

void TSongView::ShowPlayTime()
{
    const int heard = HeardTime();
    controls.Time.setText(QString::fromStdString(PlayTimeText(heard)));
    controls.Time.adjustSize();
    controls.Position.SetPosition(heard);
    controls.Lyrics.SetTime(heard);
}

void TSongView::ShowPlaying(bool playing)
{
    controls.Stop.setVisible(playing);
    controls.Play.setVisible(!playing);
}

void TSongView::ShowPlayed(PMidiEvent event)
{
    // A note-on with velocity 0 is a note-off in MIDI and shows nothing; status 0x93 with velocity
    // 100 shows channel 3.
    if ((event->Status & 0xF0) == 0x90 && event->Data2 > 0)
        controls.Channels.ShowNote(event->Status & 0x0F);
}

void TSongView::ShowStartTime()
{
    controls.Time.setText(StartTime);
    controls.Time.adjustSize();
}

void TSongView::ShowLyrics(const TTempoMap& map)
{
    std::vector<TTimedLine> lines;
    for (const song::TLyricLine& line : song::ReadLyrics(song)) {
        TTimedLine& timed = lines.emplace_back();
        for (const song::TSyllable& syllable : line)
            timed.push_back({static_cast<int>(std::lround(map.MsAt(syllable.Tick))), QString::fromStdString(syllable.Text)});
    }
    // The lines go in first, since Empty has to answer for the new song.
    controls.Lyrics.SetLines(std::move(lines));
    ShowWithLyrics(!controls.Lyrics.Empty());
}

// The words take a band above the keys; every other control keeps its place below them.
void TSongView::ShowWithLyrics(bool shown)
{
    const int top = shown ? controls.Lyrics.height() : 0;
    controls.Lyrics.setVisible(shown);
    controls.KeysPanel.move(0, top);
    // Reckoned from the stored size, not the current one, so repeated calls don't add up: with a
    // height of 400, a panel of 60 and lyrics of 50, the panel moves from 340 to 390 and the
    // window grows to 450.
    controls.ButtonPanel.move(0, top + sizeWithoutLyrics.height() - controls.ButtonPanel.height());
    controls.Window.setFixedSize(sizeWithoutLyrics.width(), sizeWithoutLyrics.height() + top);
}

int TSongView::HeardTime() const
{
    int heard = transport.CurrentTime();
    if (transport.Playing()) {
        const double delayMs = std::chrono::duration<double, std::milli>(output.HeardDelay()).count();
        // The delay is real time and the position song time, so it is scaled by the tempo: 200 ms
        // at 150 % are 300 ms of song. At the start the result would be negative, hence the floor
        // of 0.
        heard = std::max(0, heard - static_cast<int>(std::lround(delayMs * transport.TempoPercent() / 100.0)));
    }
    return heard;
}
