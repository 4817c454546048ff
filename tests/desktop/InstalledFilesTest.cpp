// The program installed as a packager installs it, checked with the tools desktops and
// software centres use: the files where they look, valid, and the .rmi files known.

#include "SmfWriter.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

namespace {

const QString Id = KORVANEL_APP_ID;

struct Outcome {
    int Status = -1;
    QString Output; // standard output and error together
};

// Runs a tool to its end; a tool that is missing fails the test, naming it.
Outcome RunTool(const QString& program, const QStringList& arguments, const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment())
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    if (!process.waitForStarted()) {
        ADD_FAILURE() << program.toStdString() << " is missing: scripts/install-deps.sh installs it";
        return {};
    }
    process.waitForFinished(120000);
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1, QString::fromUtf8(process.readAll())};
}

QString TextOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString {};
}

void Write(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// A RIFF form of the given type whose one chunk "data" holds the bytes.
QByteArray Riff(const QByteArray& form, const QByteArray& data)
{
    auto le32 = [](std::size_t n) {
        QByteArray b(4, '\0');
        for (int i = 0; i < 4; ++i)
            b[i] = static_cast<char>((n >> (8 * i)) & 0xFF);
        return b;
    };
    const QByteArray chunk = "data" + le32(static_cast<std::size_t>(data.size())) + data;
    return "RIFF" + le32(static_cast<std::size_t>(4 + chunk.size())) + form + chunk;
}

QByteArray Smf()
{
    const smf::Bytes bytes = smf::Join({smf::Header(0, 1, 480), smf::TrackWriter().Short(0, 0x90, 60, 100).End(480).Chunk()});
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
}

class Installed : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(prefix.isValid());
        const Outcome install = RunTool(KORVANEL_CMAKE, {"--install", KORVANEL_BINARY_DIR, "--prefix", prefix.path()});
        ASSERT_EQ(install.Status, 0) << install.Output.toStdString();
    }

    QString File(const QString& relative) const { return prefix.filePath(relative); }

    QTemporaryDir prefix;
};

TEST_F(Installed, PutsEachFileWhereDesktopsLook)
{
    for (const QString& path : QStringList {"bin/midi-korvanel", "share/applications/" + Id + ".desktop",
             "share/metainfo/" + Id + ".metainfo.xml", "share/mime/packages/" + Id + ".xml",
             QString("share/icons/hicolor/128x128/apps/midi-korvanel.png")})
        EXPECT_TRUE(QFile::exists(File(path))) << path.toStdString();
}

// Software centres take the desktop entry and the version from the AppStream data.
TEST_F(Installed, TheAppStreamDataPassesItsValidatorWithoutANote)
{
    const QString metainfo = File("share/metainfo/" + Id + ".metainfo.xml");
    const Outcome check = RunTool("appstreamcli", {"validate", "--no-net", "--pedantic", metainfo});
    EXPECT_EQ(check.Status, 0) << check.Output.toStdString();
    // Every error, warning, info and pedantic note starts a line with its letter.
    EXPECT_FALSE(check.Output.contains(QRegularExpression("^[EWIP]: ", QRegularExpression::MultilineOption)))
        << check.Output.toStdString();
    const QString text = TextOf(metainfo);
    EXPECT_TRUE(text.contains("<id>" + Id + "</id>"));
    EXPECT_TRUE(text.contains("<launchable type=\"desktop-id\">" + Id + ".desktop</launchable>"));
    EXPECT_TRUE(text.contains("<release version=\"" KORVANEL_VERSION "\""));
    EXPECT_FALSE(text.contains("@")) << "a placeholder left unfilled";
}

TEST_F(Installed, TheDesktopEntryPassesItsValidatorAndNamesTheFileTypes)
{
    const QString entry = File("share/applications/" + Id + ".desktop");
    const Outcome check = RunTool("desktop-file-validate", {entry});
    EXPECT_EQ(check.Status, 0);
    EXPECT_EQ(check.Output.toStdString(), "");
    const QRegularExpressionMatch types = QRegularExpression("^MimeType=(.*)$", QRegularExpression::MultilineOption).match(TextOf(entry));
    ASSERT_TRUE(types.hasMatch());
    const QStringList listed = types.captured(1).split(';', Qt::SkipEmptyParts);
    for (const QString& type : QStringList {"audio/midi", "audio/x-midi", "audio/x-rmid"})
        EXPECT_TRUE(listed.contains(type)) << type.toStdString();
    const QRegularExpressionMatch exec = QRegularExpression("^Exec=(\\S+)", QRegularExpression::MultilineOption).match(TextOf(entry));
    ASSERT_TRUE(exec.hasMatch());
    EXPECT_TRUE(QFile::exists(File("bin/" + exec.captured(1))));
}

// With the installed file types in the data folders, an .rmi file is known by its name and
// by its content, and neither a wave file nor a plain MIDI file is taken for one.
TEST_F(Installed, ARiffMidiFileIsKnownAsItsOwnType)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "KDE_FULL_SESSION", "GNOME_DESKTOP_SESSION_ID", "DISPLAY"})
        environment.remove(name); // xdg-mime then asks shared-mime-info's own tool, not a desktop's
    environment.insert("XDG_DATA_HOME", File("home"));
    environment.insert("XDG_DATA_DIRS", File("share") + ":/usr/share");
    const Outcome update = RunTool("update-mime-database", {File("share/mime")}, environment);
    ASSERT_EQ(update.Status, 0) << update.Output.toStdString();
    EXPECT_EQ(update.Output.toStdString(), "");

    const struct {
        const char* Name;
        QByteArray Content;
        const char* Type;
    } cases[] = {
        {"lied.rmi", Riff("RMID", Smf()), "audio/x-rmid"},
        {"lied", Riff("RMID", Smf()), "audio/x-rmid"},
        {"klang", Riff("WAVE", QByteArray(16, '\0')), "audio/x-wav"},
        {"lied.mid", Smf(), "audio/midi"},
    };
    for (const auto& c : cases) {
        const QString path = File(c.Name);
        Write(path, c.Content);
        const Outcome query = RunTool("xdg-mime", {"query", "filetype", path}, environment);
        EXPECT_EQ(query.Status, 0) << c.Name;
        EXPECT_EQ(query.Output.trimmed().toStdString(), c.Type) << c.Name;
    }
}

} // namespace
