/*
 * Turns refusals of songs and SoundFonts into German sentences that name the file and say what to
 * do next. For a song, the reader's text picks a sentence from a table, with a general one for
 * texts not listed there. For a SoundFont, SoundFontFault looks at the file itself, and its
 * callers add which sounds play instead. Sentences are stored untranslated and translated only
 * when asked for.
 */
#include "application/FileMessages.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

#include <array>

namespace {

struct TRefusal {
    // Compared whole and to the letter; a reader's text worded otherwise gets OtherRefusal.
    const char* Reader;
    const char* Said; // %1 the file's name, %2 its folder, %3 the reader's text
};

// QT_TRANSLATE_NOOP only marks a text for the translation tools and leaves the literal as it is.
// The context "FileMessages" has to be the same as in the translate call of RefusedSongText, or
// the translation is not found.
constexpr TRefusal Refusals[] {
    {"Invalid midi format!", QT_TRANSLATE_NOOP("FileMessages", "„%1“ ist keine MIDI-Datei (%3). Wählen Sie eine Standard-MIDI-Datei (.mid).")},
    {"Read beyond end of file", QT_TRANSLATE_NOOP("FileMessages", "„%1“ ist unvollständig: die Datei endet, bevor ihre letzte Spur zu "
                                                    "Ende ist (%3). Laden oder kopieren Sie sie noch einmal.")},
    {"File not found", QT_TRANSLATE_NOOP("FileMessages", "„%1“ gibt es im Ordner „%2“ nicht (%3). Prüfen Sie den Namen und den Ordner.")},
    {"File access denied", QT_TRANSLATE_NOOP("FileMessages", "„%1“ darf nicht gelesen werden (%3). Erlauben Sie das Lesen der Datei oder wählen Sie eine andere.")},
    {"Not a regular file", QT_TRANSLATE_NOOP("FileMessages", "„%1“ ist keine gewöhnliche Datei (%3). Wählen Sie eine MIDI-Datei.")},
};
constexpr const char* OtherRefusal = QT_TRANSLATE_NOOP("FileMessages", "„%1“ konnte nicht geladen werden (%3). Wählen Sie eine andere Datei.");

// The text with each %n replaced by parts[n - 1], in one pass: what a part holds stays as it is.
QString Filled(const QString& text, const std::array<QString, 3>& parts)
{
    QString filled;
    for (qsizetype i = 0; i < text.size(); ++i) {
        // The last character has no successor and gives -1, so a closing "%" is copied as it
        // stands, and so is "%4". A file named "50%2.mid" put in for %1 keeps its "%2", which a
        // chain of arg() calls would replace with the folder.
        const int n = i + 1 < text.size() ? text[i + 1].digitValue() : -1;
        if (text[i] == '%' && n >= 1 && n <= 3) {
            filled += parts[static_cast<std::size_t>(n - 1)];
            // Skips the digit as well; the loop's own step only passes the "%".
            ++i;
        } else {
            filled += text[i];
        }
    }
    return filled;
}

// The start of a SoundFont: a RIFF chunk of the form "sfbk", or "DLS " for the
// downloadable sounds that the synthesizer also loads.
bool HasSoundFontHeader(QFile& file)
{
    const QByteArray head = file.read(12);
    // A file shorter than 12 bytes fails the size test. Bytes 4 to 7 hold the chunk's length and
    // are not looked at.
    return head.size() == 12 && head.startsWith("RIFF") && (head.mid(8) == "sfbk" || head.mid(8) == "DLS ");
}

} // namespace

QString RefusedSongText(const QString& path, const std::string& readerText)
{
    const char* said = OtherRefusal;
    for (const TRefusal& refusal : Refusals)
        if (readerText == refusal.Reader)
            said = refusal.Said;
    const QFileInfo file(path);
    return Filled(QCoreApplication::translate("FileMessages", said), {file.fileName(), file.absolutePath(), QString::fromStdString(readerText)});
}

QString NoSongsText(const QStringList& paths)
{
    // Only %1 occurs in this text, so the other two parts stay empty.
    return Filled(QCoreApplication::translate("FileMessages", "In „%1“ ist kein Lied (.mid, .midi, .kar, .rmi). Wählen Sie einen Ordner mit MIDI-Dateien."),
        {paths.join(", "), QString(), QString()});
}

namespace {

// What the first bytes of the file tell against its being a SoundFont, naming it; "" where it may be one.
QString SoundFontFault(const QString& path)
{
    const QFileInfo info(path);
    QFile file(path);
    QString problem;
    // The first test to fail names the problem, and each builds on those before it: a folder
    // exists but is no file, and the header can only be read once open has succeeded.
    if (!info.exists())
        problem = QCoreApplication::translate("FileMessages", "Die SoundFont „%1“ gibt es nicht.");
    else if (!info.isFile())
        problem = QCoreApplication::translate("FileMessages", "„%1“ ist keine gewöhnliche Datei und damit keine SoundFont.");
    else if (!file.open(QIODevice::ReadOnly))
        problem = QCoreApplication::translate("FileMessages", "Die SoundFont „%1“ darf nicht gelesen werden.");
    else if (!HasSoundFontHeader(file))
        problem = QCoreApplication::translate(
            "FileMessages", "„%1“ ist keine SoundFont: die Datei beginnt nicht wie eine SoundFont (.sf2) oder eine DLS-Datei.");
    else
        return {};
    // One arg() is enough, as each text has only %1, and a "%2" within the path is left alone.
    return problem.arg(path);
}

QString KeptSoundFont()
{
    // The text begins with a space because it is added straight after another sentence; a
    // translation has to keep it.
    return QCoreApplication::translate("FileMessages", " Die bisherige SoundFont spielt weiter. Wählen Sie eine SoundFont-Datei (.sf2 oder .sf3).");
}

} // namespace

QString SoundFontProblem(const QString& path)
{
    // For the path given at --soundfont, where the system's SoundFont steps in;
    // SoundFontChoiceProblem has the same fault but another ending.
    const QString fault = SoundFontFault(path);
    if (fault.isEmpty())
        return {};
    return fault
        + QCoreApplication::translate("FileMessages", " Der eingebaute Synthesizer spielt mit der SoundFont des Systems. "
                                                      "Geben Sie bei --soundfont eine SoundFont-Datei (.sf2) an.");
}

QString SoundFontChoiceProblem(const QString& path)
{
    const QString fault = SoundFontFault(path);
    return fault.isEmpty() ? QString() : fault + KeptSoundFont();
}

QString RefusedSoundFontText(const QString& path, const std::string& reason)
{
    // Here %2 is the synthesizer's reason, not a folder as in the song texts.
    return Filled(QCoreApplication::translate("FileMessages", "Die SoundFont „%1“ konnte nicht geladen werden (%2)."),
               {path, QString::fromStdString(reason), QString()})
        + KeptSoundFont();
}
