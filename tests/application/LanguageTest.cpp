// The window speaks German, its own language, where the desktop's language is German or not
// set, and English everywhere else: every text of every window and menu, and Qt's own dialogs.

#include "MainWindowFixture.h"
#include "application/ChannelsWindow.h"
#include "application/FileMessages.h"
#include "application/Language.h"
#include "application/PracticeSession.h"
#include "application/PracticeWindow.h"
#include "application/SoundExport.h"

#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QProcess>
#include <QProgressDialog>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QXmlStreamReader>

#include <map>

namespace {

const QString TranslationFile = KORVANEL_SOURCE_DIR "/src/application/translations/midi-korvanel_en.ts";

// Finished is false where the translation element carries a type attribute, such as
// type="unfinished".
struct TMessage {
    QString Translation;
    bool Finished = true;
};

// The messages of a .ts file by context and source text.
std::map<std::pair<QString, QString>, TMessage> Messages(const QString& path)
{
    QFile file(path);
    // Not ASSERT_TRUE, which works only in functions returning void; a file that does not open
    // gives an empty map.
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    std::map<std::pair<QString, QString>, TMessage> messages;
    // Both outlive one turn of the loop: a context's name stands once before all its messages, and
    // each source before its translation.
    QString context, source;
    QXmlStreamReader xml(&file);
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        if (xml.name() == u"name")
            context = xml.readElementText();
        else if (xml.name() == u"source")
            source = xml.readElementText();
        else if (xml.name() == u"translation") {
            // Read before readElementText(), which moves the reader on to the closing tag, where
            // the attributes are gone.
            const bool finished = xml.attributes().value("type").isEmpty();
            messages[{context, source}] = {xml.readElementText(), finished};
        }
    }
    // Besides broken XML this catches elements nested in a text, such as the forms of a plural:
    // readElementText() takes them as an error by default.
    EXPECT_FALSE(xml.hasError()) << xml.errorString().toStdString();
    return messages;
}

// The German words of every source text that its English translation does not share:
// the pieces between its placeholders.
QStringList GermanPieces()
{
    // "Datei %1 fehlt" gives "Datei" and "fehlt". Pieces under four characters are left out, as
    // they could turn up inside English words, and so are those the translation keeps, such as
    // names.
    QStringList pieces;
    for (const auto& [key, message] : Messages(TranslationFile))
        for (const QString& piece : key.second.split(QRegularExpression("%\\d")))
            if (const QString word = piece.trimmed(); word.size() >= 4 && !message.Translation.contains(word))
                pieces << word;
    return pieces;
}

// Every text a person can read in the widget and all it holds, menus and their entries too.
void AddTexts(const QWidget& top, QStringList& texts)
{
    // findChildren() goes down through all levels but leaves out the widget it is called on, so
    // that one is put in first.
    QList<const QWidget*> widgets {&top};
    for (const QWidget* child : top.findChildren<QWidget*>())
        widgets << child;
    for (const QWidget* widget : widgets) {
        texts << widget->windowTitle() << widget->toolTip();
        for (const QAction* action : widget->actions())
            texts << action->text() << action->toolTip();
        if (const auto* button = qobject_cast<const QAbstractButton*>(widget))
            texts << button->text();
        if (const auto* label = qobject_cast<const QLabel*>(widget))
            texts << label->text();
        // The entries of a closed list are not widgets of their own, so they are asked for one by
        // one.
        if (const auto* box = qobject_cast<const QComboBox*>(widget))
            for (int i = 0; i < box->count(); ++i)
                texts << box->itemText(i);
        if (const auto* menu = qobject_cast<const QMenu*>(widget))
            texts << menu->title();
    }
}

// A note on channel 1 and a drum on channel 10: the channels window shows both.
smf::Bytes MelodyAndDrums()
{
    // The low four bits of a status byte are the channel counted from 0: 0x90 starts a note on
    // channel 1, 0x99 one on channel 10. The drums come second because "Track 2 – channel 10,
    // Drums" is looked for below.
    const smf::TrackWriter melody = smf::TrackWriter().Short(0, 0x90, 60, 100).Short(200, 0x80, 60, 0).End(800);
    const smf::TrackWriter drums = smf::TrackWriter().Short(0, 0x99, 38, 100).Short(200, 0x89, 38, 0).End(800);
    return smf::Join({smf::Header(1, 2, 600), melody.Chunk(), drums.Chunk()});
}

// The main window with the English translation installed before it is made, as on an
// English desktop.
class EnglishWindowTest : public MainWindowTest {
protected:
    // Built after the base fixture's constructor and before SetUp(), and destroyed after
    // TearDown(). A window made in that constructor would already have its German texts.
    TTranslations translations {QLocale(QLocale::English, QLocale::UnitedStates)};
};

} // namespace

TEST(LanguageTest, GermanOrNoLanguageKeepsTheProgramsOwnTexts)
{
    // Any German-speaking country counts, and C stands for no language set. A language without a
    // translation, such as French, gets English rather than German.
    const struct {
        const char* locale;
        bool german;
    } cases[] {
        {"de_DE", true}, {"de_AT", true}, {"de_CH", true}, {"C", true},
        {"en_US", false}, {"en_GB", false}, {"fr_FR", false}, {"ja_JP", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SpeaksGerman(QLocale(c.locale)), c.german) << c.locale;
    EXPECT_TRUE(SpeaksGerman(QLocale::c()));
}

TEST(LanguageTest, EverySourceTextHasAFinishedEnglishTranslation)
{
    const auto messages = Messages(TranslationFile);
    // Without this an empty map would pass, as the loop would have nothing to check.
    EXPECT_GT(messages.size(), 30u);
    for (const auto& [key, message] : messages) {
        EXPECT_TRUE(message.Finished) << key.second.toStdString();
        EXPECT_FALSE(message.Translation.isEmpty()) << key.second.toStdString();
    }
}

// What the sources ask to translate is what the kept file holds, no more, no less.
TEST(LanguageTest, TheTranslationFileHoldsEveryTextOfTheSources)
{
    const QTemporaryDir folder;
    // Scanned into a file of its own, so that the kept translation is only read here, never
    // updated by the test.
    const QString scanned = folder.filePath("scanned.ts");
    QProcess lupdate;
    lupdate.start(KORVANEL_LUPDATE, {"-silent", "-no-obsolete", "-locations", "none", "-source-language", "de",
                                        "-target-language", "en", KORVANEL_SOURCE_DIR "/src", "-ts", scanned});
    // Also false when lupdate could not be started at all.
    ASSERT_TRUE(lupdate.waitForFinished(60'000));
    ASSERT_EQ(lupdate.exitCode(), 0) << lupdate.readAllStandardError().toStdString();
    const auto inSources = Messages(scanned);
    const auto inFile = Messages(TranslationFile);
    // Only the keys are compared, since a fresh scan holds no translations. This loop finds texts
    // that were added or reworded, the next one those left over.
    for (const auto& [key, message] : inSources)
        EXPECT_TRUE(inFile.count(key)) << key.first.toStdString() << ": " << key.second.toStdString()
                                       << " is not in the translation: cmake --build build --target update_translations";
    for (const auto& [key, message] : inFile)
        EXPECT_TRUE(inSources.count(key)) << key.first.toStdString() << ": " << key.second.toStdString()
                                          << " is no longer in the sources";
}

// Each language's first text, and Qt's own "Cancel" beside it.
TEST_F(MainWindowTest, TheDesktopsLanguageChoosesTheWindowsAndQtsTexts)
{
    // Qt's built-in texts are English, so "Abbrechen" shows that Qt's own German translation is
    // loaded too, even for C. French gets "Cancel", not "Annuler", so that the dialogs match the
    // window.
    const struct {
        const char* locale;
        const char* laden;
        const char* cancel;
    } cases[] {
        {"de_DE", "Laden", "Abbrechen"},
        {"C", "Laden", "Abbrechen"},
        {"en_US", "Open", "Cancel"},
        {"fr_FR", "Open", "Cancel"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.locale);
        // tr() answers from the translations installed at that moment, so the old window goes and
        // a new one is made after each locale's translations.
        form.reset();
        const TTranslations translations {QLocale(c.locale)};
        form = std::make_unique<TForm1>();
        EXPECT_EQ(form->LadenButton().text().toStdString(), c.laden);
        const QMessageBox box(QMessageBox::Question, {}, {}, QMessageBox::Cancel);
        EXPECT_EQ(box.button(QMessageBox::Cancel)->text().toStdString(), c.cancel);
    }
}

TEST_F(EnglishWindowTest, NoGermanTextIsLeftInAnyWindowOrMenu)
{
    const QStringList german = GermanPieces();
    // An empty list of pieces would let the last check pass whatever the windows say.
    ASSERT_TRUE(german.contains("Laden"));
    QStringList texts;

    const TempFile song(MelodyAndDrums());
    Load(song.Path());
    QTest::keySequence(form.get(), QKeySequence(Qt::Key_Plus)); // the title shows the tempo
    QTest::keySequence(form.get(), QKeySequence(Qt::CTRL | Qt::Key_Up)); // and the transposition
    // Shows that the keys reached the window, so the title gathered next holds these texts.
    EXPECT_TRUE(form->windowTitle().contains(" (transposed +1)")) << form->windowTitle().toStdString();
    AddTexts(*form, texts);
    texts << form->OpenDialog1().nameFilters();
    // The menu is handed to the caller instead of staying with the window, so its texts are
    // gathered apart.
    const std::unique_ptr<QMenu> menu = form->MakeContextMenu();
    AddTexts(*menu, texts);
    AddTexts(form->ChannelsWindow(), texts);
    form->Practice().Open(); // with the song's parts
    AddTexts(form->Practice().Window(), texts);
    AddTexts(form->SoundExport().SaveDialog(), texts);

    // The messages about files, one of them as a broken song brings it.
    const QTemporaryDir folder;
    // One letter off the "MThd" that opens a MIDI file, so the song is refused. Exactly one
    // message shown also means that the good song above brought none.
    const TempFile broken({'M', 'T', 'h', 'x'});
    Load(broken.Path());
    ASSERT_EQ(shown.size(), 1u);
    texts << QString::fromStdString(shown[0]);
    // "other" is no reason the reader gives, so it brings the general sentence.
    for (const char* reader : {"Read beyond end of file", "File not found", "File access denied", "Not a regular file", "other"})
        texts << RefusedSongText(QString::fromStdString(song.Path()), reader);
    // Three different problems: nothing at the path, a folder, and a file that begins with a MIDI
    // header.
    texts << SoundFontProblem(folder.filePath("none.sf2")) << SoundFontProblem(folder.path())
          << SoundFontProblem(QString::fromStdString(song.Path()));
    texts << SoundFontChoiceProblem(folder.filePath("none.sf2")) << RefusedSoundFontText(folder.filePath("x.sf2"), "reason");

    // Saving a long song, and closing the window meanwhile: the progress and the question.
    const TempFile longSong(TestSong(120'000));
    form->SoundExport().SaveTo(QString::fromStdString(longSong.Path()), folder.filePath("Song.wav"), {});
    AddTexts(form->SoundExport().Progress(), texts);
    // Queued before close(), which does not return until the question is answered; the question's
    // own event loop then runs this.
    QTimer::singleShot(0, [&] {
        auto* question = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(question, nullptr);
        AddTexts(*question, texts);
        texts << question->text();
        // Found by its role, not its text, so the click does not depend on the translation under
        // test.
        for (QAbstractButton* button : question->buttons())
            if (question->buttonRole(button) == QMessageBox::DestructiveRole)
                button->click();
    });
    form->close();
    // The saving ends only as events are processed; waiting keeps it from still using the
    // temporary files when they go at the end of the test.
    ASSERT_TRUE(ProcessEventsUntil([&] { return !form->SoundExport().Busy(); }));

    // Each must equal a whole gathered text. This proves that the windows, menus and dialogs were
    // really read, which the search for German alone would not.
    for (const char* english : {"Open", "Channels…", "Save as audio…", "Repeat", "MIDI input", "No input", "Mute", "Drums",
             "Volume", "Sound", "Other…", "Reverb and Chorus…", "Reverb", "Room size", "Cancel and close", "Practise…", "Wait",
             "Metronome", "Track 2 – channel 10, Drums", "MIDI file (*.mid *.midi *.kar *.rmi)",
             "Saving is not finished yet. Cancel it and close?"})
        EXPECT_TRUE(texts.contains(english)) << english;
    // Here a piece anywhere inside a text counts: "Laden" would also be found in "Datei Laden…".
    for (const QString& text : texts)
        for (const QString& piece : german)
            EXPECT_FALSE(text.contains(piece)) << text.toStdString() << " holds " << piece.toStdString();
}
