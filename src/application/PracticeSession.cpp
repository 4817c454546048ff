#include "application/PracticeSession.h"

#include "application/InstrumentNames.h"
#include "application/PracticeWindow.h"
#include "application/SongView.h"
#include "player/Transport.h"
#include "song/MidiFile.h"
#include "song/SongText.h"

#include <QCoreApplication>

#include <array>
#include <map>
#include <string>
#include <vector>

namespace {

struct TPart {
    int Track;
    std::uint8_t Channel;
    std::string Name;
    int Program;
};

// Each track x channel with a note, in track and channel order.
std::vector<TPart> ReadParts(const TMidiFile& song)
{
    std::vector<TPart> parts;
    const auto encoding = song::SongEncoding(song);
    for (int index = 0; index < song.TrackCount(); ++index) {
        const TMidiTrack& track = *song.TrackAt(index);
        std::array<int, 16> programs;
        programs.fill(-1);
        std::array<bool, 16> notes {};
        for (int event = 0; event < track.EventTotal(); ++event) {
            const PMidiEvent e = track.EventAt(event);
            const auto channel = static_cast<std::size_t>(e->Status & 0x0F);
            if ((e->Status & 0xF0) == 0xC0 && programs[channel] < 0 && !notes[channel])
                programs[channel] = e->Data1;
            if ((e->Status & 0xF0) == 0x90 && e->Data2 > 0)
                notes[channel] = true;
        }
        for (std::uint8_t channel = 0; channel < 16; ++channel)
            if (notes[channel])
                parts.push_back({index, channel, song::ToUtf8(track.TitleText(), encoding), programs[channel]});
    }
    return parts;
}

// "Melodie – Kanal 1, Acoustic Grand Piano": the track's name, else its number.
QString PartLabel(const TPart& part)
{
    const QString name = part.Name.empty() ? QCoreApplication::translate("TPracticeSession", "Spur %1").arg(part.Track + 1)
                                           : QString::fromStdString(part.Name).trimmed();
    return QCoreApplication::translate("TPracticeSession", "%1 – Kanal %2, %3")
        .arg(name)
        .arg(part.Channel + 1)
        .arg(InstrumentName(part.Channel, std::max(0, part.Program)));
}

} // namespace

TPracticeSession::TPracticeSession(const TPracticeParts& parts_) : parts(parts_), window(new TPracticeWindow(&parts.Owner))
{
    window->SetOnClose([this] { Closed(); });
    FollowSong();
}

TPracticeSession::~TPracticeSession() = default;

void TPracticeSession::Open()
{
    FollowSong();
    window->show();
    window->raise();
    window->activateWindow();
}

bool TPracticeSession::IsOpen() const
{
    return window->isVisible();
}

void TPracticeSession::StateChanged()
{
    if (parts.Song.LoadCount() != shownLoad)
        FollowSong();
}

QColor TPracticeSession::PartColour(int part, bool played)
{
    if (played)
        return QColor(0xE0, 0x70, 0x10); // the player's: one orange for every part played
    // Hues apart from the player's orange, each part its own.
    constexpr std::array<int, 8> hues {210, 130, 280, 170, 330, 60, 240, 100};
    return QColor::fromHsv(hues[static_cast<std::size_t>(part) % hues.size()], 150, 220);
}

void TPracticeSession::FollowSong()
{
    shownLoad = parts.Song.LoadCount();
    QStringList labels;
    std::vector<QColor> colours;
    for (const TPart& part : ReadParts(parts.Song)) {
        colours.push_back(PartColour(static_cast<int>(colours.size()), false));
        labels << PartLabel(part);
    }
    window->ShowSong(SongTitle(parts.Song), labels, colours);
}

void TPracticeSession::Closed()
{
}
