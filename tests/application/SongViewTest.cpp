// What the window shows of the song and lets the listener shape: its place and length,
// its name, its channels with mute, solo and volume, transposition and lyrics.

#include "MainWindowFixture.h"
#include "application/ChannelsWindow.h"
#include "application/LyricsView.h"
#include "application/PositionBar.h"

#include <QCheckBox>
#include <QFileInfo>
#include <QLabel>
#include <QSlider>

#include <algorithm>

namespace {

using SongViewTest = MainWindowTest;
using smf::TrackWriter;

constexpr std::uint16_t Division = 480;

// A song of the tracks with a tempo track first: 120 a minute for two quarters (1 s), then
// 60 a minute.
smf::Bytes WithTempoTrack(const std::vector<TrackWriter>& tracks, const std::string& sequenceName = "")
{
    TrackWriter tempo;
    if (!sequenceName.empty())
        tempo.Text(0, 3, sequenceName);
    tempo.Tempo(0, 500000).Tempo(2 * Division, 1000000).End();
    smf::Bytes file = smf::Join({smf::Header(1, static_cast<std::uint16_t>(tracks.size() + 1), Division), tempo.Chunk()});
    for (const TrackWriter& track : tracks)
        file = smf::Join({file, track.Chunk()});
    return file;
}

std::vector<std::uint32_t> Since(const std::vector<std::uint32_t>& sent, std::size_t mark)
{
    return {sent.begin() + static_cast<long>(mark), sent.end()};
}

bool WasSent(const std::vector<std::uint32_t>& sent, std::uint32_t message)
{
    return std::find(sent.begin(), sent.end(), message) != sent.end();
}

TEST_F(SongViewTest, ThePositionBarShowsTheLengthByTheTempoMapAndDraggingSeeksThere)
{
    // 1 s at 120, then ten quarters at 60: 11 s.
    const TempFile song(WithTempoTrack({TrackWriter().Short(0, 0x90, 60, 90).Short(12 * Division, 0x80, 60, 0).End()}));
    TPositionBar& bar = form->PositionBar();
    const QRect before = bar.geometry();
    Load(song.Path());
    EXPECT_EQ(bar.Length(), 11000);
    EXPECT_EQ(bar.Text(), "0:00:00 / 0:00:11");
    PlayTo(1500);
    EXPECT_EQ(bar.Text(), "0:00:01 / 0:00:11");

    // Pressed and moved, it keeps the dragged place while the song plays on; let go, it seeks.
    const int y = bar.height() / 2;
    QTest::mousePress(&bar, Qt::LeftButton, {}, QPoint(bar.width() / 4, y));
    QTest::mouseMove(&bar, QPoint(bar.width() * 3 / 4, y));
    PlayTo(1600);
    const int dragged = bar.Position();
    EXPECT_NEAR(dragged, 8250, 11000 / bar.width() + 1);
    QTest::mouseRelease(&bar, Qt::LeftButton, {}, QPoint(bar.width() * 3 / 4, y));
    EXPECT_EQ(form->Player().CurrentTime(), dragged);
    EXPECT_NEAR(form->Player().CurrentPos(), 2 * Division + (dragged - 1000) / 1000.0 * Division, 1e-6);
    EXPECT_TRUE(form->Player().Playing());
    EXPECT_EQ(bar.geometry(), before);
}

TEST_F(SongViewTest, TheTitleNamesTheSongAndCtrlArrowsTransposeAllButTheDrums)
{
    const TempFile song(WithTempoTrack({TrackWriter().Short(0, 0x90, 60, 90).Short(0, 0x99, 38, 90).Short(4 * Division, 0x90, 64, 90).End(Division)},
        "Stille Nacht"));
    const QString name = QFileInfo(QString::fromStdString(song.Path())).fileName();
    Load(song.Path());
    EXPECT_EQ(form->windowTitle(), "MIDI-Korvanel – " + name + " – Stille Nacht");
    PlayTo(10);
    ASSERT_TRUE(KeyDown(60));

    QTest::keyClick(form.get(), Qt::Key_Up, Qt::ControlModifier);
    QTest::keyClick(form.get(), Qt::Key_Up, Qt::ControlModifier);
    EXPECT_EQ(form->windowTitle(), "MIDI-Korvanel – " + name + " – Stille Nacht (Transponiert +2)");
    // The sounding note ends and sounds again two semitones up, its key with it; the drum stays.
    const std::vector<std::uint32_t> sent = Sent();
    EXPECT_TRUE(WasSent(sent, 0x003C80u));
    EXPECT_TRUE(WasSent(sent, 0x5A3E90u));
    EXPECT_FALSE(WasSent(sent, 0x002689u));
    EXPECT_FALSE(KeyDown(60));
    EXPECT_TRUE(KeyDown(62));
    PlayTo(3100); // 1 s at 120, 2 s at 60
    EXPECT_EQ(Sent().back(), 0x5A4290u); // 64 + 2
    EXPECT_TRUE(KeyDown(66));

    for (int i = 0; i < 20; ++i)
        QTest::keyClick(form.get(), Qt::Key_Down, Qt::ControlModifier);
    EXPECT_EQ(form->Transport().Rules().Transposition(), -12);
    EXPECT_TRUE(form->windowTitle().endsWith("(Transponiert -12)"));

    Load(song.Path()); // each song starts as written
    EXPECT_EQ(form->Transport().Rules().Transposition(), 0);
    PlayTo(10);
    EXPECT_TRUE(KeyDown(60));
}

// Channel 1 a clarinet with a note every quarter (0, 0.5, 1, 2, 3 s ...), channel 3 a piano
// that becomes a violin at 1 s, channel 10 a drum with the clarinet.
smf::Bytes ThreeChannels()
{
    TrackWriter clarinet, strings, drums;
    clarinet.Short(0, 0xC0, 71);
    strings.Short(0, 0x92, 48, 90).Short(2 * Division, 0xC2, 40);
    for (int i = 0; i < 8; ++i) {
        clarinet.Short(i == 0 ? 0 : Division / 2, 0x90, 72, 90).Short(Division / 2, 0x80, 72, 0);
        drums.Short(i == 0 ? 0 : Division / 2, 0x99, 38, 90).Short(Division / 2, 0x89, 38, 0);
    }
    return WithTempoTrack({clarinet.End(), strings.End(8 * Division), drums.End()});
}

TEST_F(SongViewTest, TheChannelsWindowListsTheSongsChannelsAndMutesAndSolosThemAcrossASeek)
{
    const TempFile song(ThreeChannels());
    Load(song.Path());
    TChannelsWindow& channels = form->ChannelsWindow();
    for (int channel = 0; channel < 16; ++channel)
        EXPECT_EQ(channels.HasRow(channel), channel == 0 || channel == 2 || channel == 9) << channel;
    PlayTo(10);
    EXPECT_EQ(channels.InstrumentLabel(0)->text(), "Clarinet");
    EXPECT_EQ(channels.InstrumentLabel(2)->text(), "Acoustic Grand Piano");
    EXPECT_EQ(channels.InstrumentLabel(9)->text(), "Schlagzeug");
    EXPECT_TRUE(channels.Lit(0));
    PlayTo(1010);
    EXPECT_EQ(channels.InstrumentLabel(2)->text(), "Violin");

    // Muted mid-note: the note ends at once, its notes stay back, its program still goes.
    PlayTo(1260);
    std::size_t mark = Sent().size();
    channels.MuteBox(0)->click();
    EXPECT_EQ(Since(Sent(), mark), std::vector<std::uint32_t> {0x004880u});
    QTest::keyClick(form.get(), Qt::Key_Left); // to the start: the clarinet's program, none of its notes
    start = now;
    mark = Sent().size();
    PlayTo(700);
    std::vector<std::uint32_t> after = Since(Sent(), mark);
    EXPECT_TRUE(WasSent(after, 0x0047C0u));
    EXPECT_FALSE(WasSent(after, 0x5A4890u));
    EXPECT_TRUE(WasSent(after, 0x5A2699u));

    // A solo silences all others, the drums too; off again, the unmuted ones sound.
    channels.SoloBox(2)->click();
    mark = Sent().size();
    PlayTo(1200);
    after = Since(Sent(), mark);
    EXPECT_FALSE(WasSent(after, 0x5A2699u));
    channels.SoloBox(2)->click();
    channels.MuteBox(0)->click();
    mark = Sent().size();
    PlayTo(2100); // the notes at 2 s
    after = Since(Sent(), mark);
    EXPECT_TRUE(WasSent(after, 0x5A4890u));
    EXPECT_TRUE(WasSent(after, 0x5A2699u));

    // A new song starts with every channel sounding.
    channels.MuteBox(0)->click();
    Load(song.Path());
    EXPECT_FALSE(form->ChannelsWindow().MuteBox(0)->isChecked());
    EXPECT_TRUE(form->Transport().Rules().Audible(0));
}

// A remembered volume that is no percentage leaves the synthesizer at full volume, not mute.
TEST_F(SongViewTest, ARememberedVolumeThatIsNoPercentageIsTheDefault)
{
    const struct {
        QVariant stored;
        int percent;
    } cases[] {
        {"abc", 100}, {"1e23", 100}, {"99999999999", 100}, {"", 100}, {"-5", 100}, {"101", 100}, {"5.5", 100},
        {"0", 0}, {"60", 60}, {60, 60}, {100, 100},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored.toString().toStdString());
        form.reset();
        devices.recording.Volume = 0;
        QSettings("MIDI-Korvanel", "MIDI-Korvanel").setValue("playback/volume", c.stored);
        form = std::make_unique<TForm1>();
        EXPECT_EQ(form->Volume(), c.percent);
        EXPECT_EQ(form->ChannelsWindow().VolumeSlider().value(), c.percent);
        EXPECT_EQ(devices.recording.Volume, 0x10001u * static_cast<std::uint32_t>(std::lround(c.percent / 100.0 * 0xFFFF)));
    }
}

TEST_F(SongViewTest, CtrlPlusAndMinusSetTheSynthesizersVolumeAndItIsRemembered)
{
    devices.recording.DeviceNames = {"Synth", "Port A"};
    form = std::make_unique<TForm1>();
    form->show();
    form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    EXPECT_EQ(form->Volume(), 100);
    QTest::keyClick(form.get(), Qt::Key_Minus, Qt::ControlModifier);
    QTest::keyClick(form.get(), Qt::Key_Minus, Qt::ControlModifier);
    EXPECT_EQ(form->Volume(), 80);
    EXPECT_EQ(devices.recording.Volume, 0xCCCCCCCCu); // 80 % of full, both channels
    EXPECT_EQ(form->ChannelsWindow().VolumeSlider().value(), 80);
    QTest::keyClick(form.get(), Qt::Key_Equal, Qt::ControlModifier);
    EXPECT_EQ(form->Volume(), 90);
    form->ChannelsWindow().VolumeSlider().setValue(50);
    EXPECT_EQ(devices.recording.Volume, 0x80008000u);

    form = std::make_unique<TForm1>(); // the next start
    EXPECT_EQ(form->Volume(), 50);
    EXPECT_EQ(form->ChannelsWindow().VolumeSlider().value(), 50);

    // A port of the system gets no volume of ours, not as a message either.
    form->SelectDevice(1);
    const std::size_t mark = devices.recording.Shorts.size();
    form->SetVolume(100);
    EXPECT_EQ(devices.recording.Volume, 0x80008000u);
    EXPECT_EQ(devices.recording.Shorts.size(), mark);
    form->SelectDevice(0); // back on the synthesizer, at the volume chosen meanwhile
    EXPECT_EQ(devices.recording.Volume, 0xFFFFFFFFu);
}

// A karaoke file as such files are made: tags and the words in text events, the notes
// elsewhere; the words at 0, 0.5 and 0.75 s, then at 1.5 and 2 s in the 60-a-minute part.
smf::Bytes Karaoke(const std::string& sung)
{
    TrackWriter tags, words, notes;
    tags.Text(0, 1, "@KMIDI KARAOKE FILE").End();
    words.Text(0, 1, "@LGERM").Text(0, 1, "\\" + sung).Text(Division, 1, " Gott").Text(Division / 2, 1, " mit")
        .Text(Division * 3 / 4, 1, "/uns").Text(Division / 2, 1, " al").Text(0, 1, "len").End();
    notes.Short(0, 0x90, 60, 90).Short(8 * Division, 0x80, 60, 0).End();
    return WithTempoTrack({tags, words, notes});
}

TEST_F(SongViewTest, LyricsShowAboveTheKeysSyllableBySyllableInEitherEncoding)
{
    auto place = [&](QWidget& widget) { return widget.mapTo(form.get(), QPoint(0, 0)); };
    const QSize size = form->size();
    const QPoint laden = place(form->LadenButton()), keys = place(form->Keyboard()), bar = place(form->PositionBar());

    // A song without words keeps the window as it was.
    const TempFile plain(ThreeChannels());
    Load(plain.Path());
    EXPECT_FALSE(form->LyricsView().isVisible());
    EXPECT_EQ(form->size(), size);
    EXPECT_EQ(place(form->LadenButton()), laden);
    EXPECT_EQ(place(form->Keyboard()), keys);

    for (const auto& [encoding, word] : {std::pair {"UTF-8", std::string("Gr\xC3\xBC\xC3\x9F")},
             std::pair {"Windows-1252", std::string("Gr\xFC\xDF")}}) {
        SCOPED_TRACE(encoding);
        const TempFile song(Karaoke(word));
        Load(song.Path());
        TLyricsView& lyrics = form->LyricsView();
        ASSERT_TRUE(lyrics.isVisible());
        // The words take a band above the keys; everything else moves down with them.
        const int band = form->height() - size.height();
        EXPECT_GT(band, 0);
        EXPECT_EQ(place(form->Keyboard()), keys + QPoint(0, band));
        EXPECT_EQ(place(form->LadenButton()), laden + QPoint(0, band));
        EXPECT_EQ(place(form->PositionBar()), bar + QPoint(0, band));

        PlayTo(100);
        EXPECT_EQ(lyrics.CurrentLine(), QString::fromUtf8("Grüß Gott mit"));
        EXPECT_EQ(lyrics.SungSyllable(), 0);
        EXPECT_EQ(lyrics.NextLine(), "uns allen");
        PlayTo(600);
        EXPECT_EQ(lyrics.SungSyllable(), 1);
        PlayTo(800);
        EXPECT_EQ(lyrics.SungSyllable(), 2);
        PlayTo(1600); // the new line, in the slower part
        EXPECT_EQ(lyrics.CurrentLine(), "uns allen");
        EXPECT_EQ(lyrics.SungSyllable(), 0);
        EXPECT_EQ(lyrics.NextLine(), "");
        PlayTo(2100);
        EXPECT_EQ(lyrics.SungSyllable(), 2);
    }

    Load(plain.Path());
    EXPECT_FALSE(form->LyricsView().isVisible());
    EXPECT_EQ(form->size(), size);
    EXPECT_EQ(place(form->LadenButton()), laden);
}

// The syllable being sung is drawn in red and underlined: how wide its underline shows,
// 0 where nothing red is in the band.
int SungWidth(TLyricsView& lyrics)
{
    const QImage image = lyrics.grab().toImage();
    int left = image.width(), right = -1;
    for (int y = 0; y < image.height() / 2; ++y)
        for (int x = 0; x < image.width(); ++x) {
            if ((image.pixel(x, y) & 0xFFFFFFu) == 0xC00000u) {
                left = std::min(left, x);
                right = std::max(right, x);
            }
        }
    return right < 0 ? 0 : right - left;
}

TEST_F(SongViewTest, ALineWiderThanTheBandBreaksBetweenWordsAndTheSyllableSungStaysInView)
{
    // One line without marks, a syllable every second from 1 s on.
    const std::vector<std::string> syllables = {"Twin", "kle, ", "twin", "kle, ", "lit", "tle ", "star, ", "how ", "I ",
        "won", "der ", "what ", "you ", "are! ", "Up ", "a", "bove ", "the ", "world ", "so ", "high, ", "like ", "a ",
        "dia", "mond ", "in ", "the ", "sky. ", "When ", "the ", "bla", "zing ", "sun ", "is ", "gone, ", "when ", "he ",
        "no", "thing ", "shines ", "up", "on, ", "then ", "you ", "show ", "your ", "lit", "tle ", "light."};
    TrackWriter words, notes;
    std::string whole;
    for (std::size_t i = 0; i < syllables.size(); ++i) {
        words.Text(i == 0 ? 2 * Division : Division, 5, syllables[i]);
        whole += syllables[i];
    }
    notes.Short(0, 0x90, 60, 90).Short(60 * Division, 0x80, 60, 0).End();
    const TempFile song(WithTempoTrack({words.End(), notes}));
    Load(song.Path());
    TLyricsView& lyrics = form->LyricsView();
    ASSERT_TRUE(lyrics.isVisible());
    const QFontMetrics metrics = lyrics.fontMetrics();

    // A larger font breaks the line anew, at the same place in the song.
    PlayTo(1100);
    const QString first = lyrics.CurrentLine();
    const QFont normal = lyrics.font();
    QFont larger = normal;
    larger.setPixelSize(30);
    lyrics.setFont(larger);
    EXPECT_LE(QFontMetrics(larger).horizontalAdvance(lyrics.CurrentLine()), lyrics.width());
    EXPECT_TRUE(lyrics.CurrentLine().startsWith("Twinkle"));
    lyrics.setFont(normal);
    EXPECT_EQ(lyrics.CurrentLine(), first);

    QStringList rows;
    QString next; // the row shown beneath
    for (std::size_t i = 0; i < syllables.size(); ++i) {
        SCOPED_TRACE(syllables[i]);
        PlayTo(1100 + 1000 * static_cast<int>(i));
        const QString row = lyrics.CurrentLine();
        EXPECT_LE(metrics.horizontalAdvance(row), lyrics.width());
        const QString sung = QString::fromStdString(syllables[i]).trimmed();
        EXPECT_TRUE(row.contains(sung));
        EXPECT_NEAR(SungWidth(lyrics), metrics.horizontalAdvance(sung), 1);
        if (rows.empty() || rows.back() != row) {
            EXPECT_TRUE(rows.empty() || row == next) << "the row beneath moves up";
            rows.push_back(row);
        }
        next = lyrics.NextLine();
    }
    // Each row ends where a word does: with a space between them, they are the line.
    EXPECT_GE(rows.size(), 3);
    EXPECT_EQ(rows.join(' ').toStdString(), QString::fromStdString(whole).trimmed().toStdString());
}

// The loop's stretch is marked along the bar's bottom from A to B; a new song clears it.
TEST(PositionBar, MarksTheLoopsStretchFromAToB)
{
    TPositionBar bar(nullptr);
    bar.resize(201, 25);
    bar.SetLength(10000);
    const auto marked = [&] {
        const QImage image = bar.grab().toImage();
        std::vector<int> columns;
        for (int x = 0; x < image.width(); ++x)
            if (image.pixelColor(x, image.height() - 3) == QColor(0xE0, 0x80, 0x00))
                columns.push_back(x);
        return columns.empty() ? std::pair {-1, -1} : std::pair {columns.front(), columns.back()};
    };
    EXPECT_EQ(marked(), (std::pair {-1, -1}));
    bar.SetLoopRange(TLoopRange {2000, 6000});
    EXPECT_EQ(marked(), (std::pair {40, 120}));
    bar.SetLength(8000);
    EXPECT_EQ(bar.LoopRange(), std::nullopt);
    EXPECT_EQ(marked(), (std::pair {-1, -1}));
}

} // namespace
