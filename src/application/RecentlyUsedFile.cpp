#include "application/RecentlyUsedFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>
#include <QStringDecoder>
#include <QUrl>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <algorithm>
#include <utility>

namespace {

const QString BookmarkSpace = "http://www.freedesktop.org/standards/desktop-bookmarks";
const QString MimeSpace = "http://www.freedesktop.org/standards/shared-mime-info";
const QString MetadataOwner = "http://freedesktop.org";
const QString ProgramName = "MIDI-Korvanel";
const QString ProgramExec = "midi-korvanel %u";

// What a list that did not exist yet starts from.
const QString EmptyList = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                          "<xbel version=\"1.0\"\n"
                          "      xmlns:bookmark=\"http://www.freedesktop.org/standards/desktop-bookmarks\"\n"
                          "      xmlns:mime=\"http://www.freedesktop.org/standards/shared-mime-info\"\n"
                          ">\n"
                          "</xbel>\n";

// A file's address spelled as GLib spells it, so that GTK finds the same bookmark: UTF-8,
// percent-encoded but for the characters it leaves as they are.
QString FileUri(const QString& path)
{
    return "file://" + QString::fromLatin1(QUrl::toPercentEncoding(path, "!$&'()*+,/:=@"));
}

QString Stamp(const QDateTime& when)
{
    return when.toUTC().toString(Qt::ISODateWithMs);
}

// The attributes with those values set: in place where they are, else added.
QXmlStreamAttributes With(QXmlStreamAttributes attributes, const std::initializer_list<std::pair<QString, QString>>& values)
{
    for (const auto& value : values) {
        auto same = std::find_if(attributes.begin(), attributes.end(), [&](const QXmlStreamAttribute& a) { return a.qualifiedName() == value.first; });
        if (same == attributes.end())
            attributes.append(value.first, value.second);
        else
            *same = QXmlStreamAttribute(value.first, value.second);
    }
    return attributes;
}

// Where the elements of a bookmark stand, as far as this program's entry is concerned.
enum class TPlace { Bookmark, Info, Metadata, Applications, Other };

// One pass over a list: the song's bookmark is copied with this program's entry brought up
// to date (or a new bookmark made), and spliced into the text in place of the old one, so
// that everything else keeps its very characters.
class TEntering {
public:
    TEntering(const QString& list_, QString song_, QString mimeType_, const QDateTime& when)
        : list(list_), xml(list_), song(std::move(song_)), mimeType(std::move(mimeType_)), stamp(Stamp(when)), out(&entry)
    {
    }

    // The list with the song entered, or "" where it is no list of desktop bookmarks.
    QString Entered()
    {
        if (!xml.readNextStartElement() || xml.name() != u"xbel" || !xml.namespaceUri().isEmpty())
            return {};
        rootSpaces = xml.namespaceDeclarations();
        const qsizetype rootOpened = xml.characterOffset();
        qsizetype from = -1;
        qsizetype to = -1;
        while (xml.readNextStartElement()) {
            if (from < 0 && IsSongsBookmark()) {
                from = TagStart();
                CopyBookmark();
                to = xml.characterOffset();
            } else {
                xml.skipCurrentElement();
            }
        }
        const qsizetype rootClosed = xml.characterOffset();
        while (!xml.atEnd())
            xml.readNext();
        if (xml.hasError())
            return {};
        if (from >= 0)
            return QString(list).replace(from, to - from, entry);
        out.setAutoFormatting(true); // indented as GLib indents a bookmark, one step in
        out.setAutoFormattingIndent(2);
        WriteBookmark();
        const QString bookmark = "  " + entry.trimmed().replace('\n', "\n  ") + '\n';
        if (rootClosed == rootOpened) // <xbel/>
            return QString(list).replace(rootClosed - 2, 2, ">\n" + bookmark + "</xbel>");
        return QString(list).insert(list.lastIndexOf('<', rootClosed - 1), bookmark);
    }

    QString Error() const { return xml.hasError() ? xml.errorString() : QString("no <xbel> element"); }
    qint64 Line() const { return xml.lineNumber(); }

private:
    bool IsSongsBookmark() const
    {
        const QUrl href(xml.attributes().value("href").toString());
        return xml.name() == u"bookmark" && xml.namespaceUri().isEmpty() && href.isLocalFile()
            && QDir::cleanPath(href.toLocalFile()) == song;
    }

    // Where the element just read begins: no '<' stands inside a tag.
    qsizetype TagStart() const { return list.lastIndexOf('<', xml.characterOffset() - 1); }

    // The bookmark the reader stands on, token by token, up to and with its end.
    void CopyBookmark()
    {
        std::vector<TPlace> places;
        do {
            switch (xml.tokenType()) {
            case QXmlStreamReader::StartElement:
                places.push_back(CopyStart(places.empty() ? TPlace::Other : places.back(), places.empty()));
                break;
            case QXmlStreamReader::EndElement:
                CopyEnd(places.back());
                places.pop_back();
                break;
            case QXmlStreamReader::Characters:
                xml.isCDATA() ? out.writeCDATA(xml.text().toString()) : out.writeCharacters(xml.text().toString());
                break;
            case QXmlStreamReader::Comment:
                out.writeComment(xml.text().toString());
                break;
            case QXmlStreamReader::ProcessingInstruction:
                out.writeProcessingInstruction(xml.processingInstructionTarget().toString(), xml.processingInstructionData().toString());
                break;
            case QXmlStreamReader::EntityReference:
                out.writeEntityReference(xml.name().toString());
                break;
            default:
                break;
            }
        } while (!places.empty() && xml.readNext() != QXmlStreamReader::Invalid);
    }

    TPlace CopyStart(TPlace parent, bool isBookmark)
    {
        const QXmlStreamAttributes attributes = xml.attributes();
        if (isBookmark) {
            Start(With(attributes, {{"modified", stamp}, {"visited", stamp}}));
            return TPlace::Bookmark;
        }
        const bool ours = parent == TPlace::Applications && !entered && Is(BookmarkSpace, u"application")
            && attributes.value("name") == ProgramName;
        if (ours) {
            const uint count = attributes.value("count").toUInt();
            Start(With(attributes, {{"name", ProgramName}, {"exec", ProgramExec}, {"modified", stamp}, {"count", QString::number(count + 1)}}));
            entered = true;
            return TPlace::Other;
        }
        Start(attributes);
        if (parent == TPlace::Bookmark && Is({}, u"info"))
            return TPlace::Info;
        if (parent == TPlace::Info && Is({}, u"metadata") && attributes.value("owner") == MetadataOwner)
            return TPlace::Metadata;
        if (parent == TPlace::Metadata && Is(BookmarkSpace, u"applications"))
            return TPlace::Applications;
        return TPlace::Other;
    }

    // What this program's entry still lacks goes in before the end of the element that holds it.
    void CopyEnd(TPlace place)
    {
        if (!entered) {
            if (place == TPlace::Applications)
                WriteApplication();
            else if (place == TPlace::Metadata)
                WriteApplications();
            else if (place == TPlace::Info)
                WriteMetadata(false);
            else if (place == TPlace::Bookmark)
                WriteInfo();
        }
        out.writeEndElement();
    }

    bool Is(const QString& space, QStringView name) const { return xml.namespaceUri() == space && xml.name() == name; }

    void Start(const QXmlStreamAttributes& attributes)
    {
        out.writeStartElement(xml.qualifiedName().toString());
        for (const QXmlStreamNamespaceDeclaration& space : xml.namespaceDeclarations())
            out.writeAttribute(space.prefix().isEmpty() ? QString("xmlns") : "xmlns:" + space.prefix().toString(), space.namespaceUri().toString());
        for (const QXmlStreamAttribute& attribute : attributes)
            if (!attribute.isDefault())
                out.writeAttribute(attribute.qualifiedName().toString(), attribute.value().toString());
    }

    // An element of the namespace under the list's own prefix for it, or declared here.
    void StartIn(const QString& space, const QString& prefix, const QString& name)
    {
        const auto declared = std::find_if(rootSpaces.begin(), rootSpaces.end(), [&](const QXmlStreamNamespaceDeclaration& d) {
            return d.namespaceUri() == space && !d.prefix().isEmpty();
        });
        out.writeStartElement((declared == rootSpaces.end() ? prefix : declared->prefix().toString()) + ':' + name);
        if (declared == rootSpaces.end())
            out.writeAttribute("xmlns:" + prefix, space);
    }

    void WriteApplication()
    {
        StartIn(BookmarkSpace, "bookmark", "application");
        for (const auto& [name, value] : {std::pair {"name", ProgramName}, {"exec", ProgramExec}, {"modified", stamp}, {"count", QString("1")}})
            out.writeAttribute(name, value);
        out.writeEndElement();
        entered = true;
    }

    void WriteApplications()
    {
        StartIn(BookmarkSpace, "bookmark", "applications");
        WriteApplication();
        out.writeEndElement();
    }

    void WriteMetadata(bool withType)
    {
        out.writeStartElement("metadata");
        out.writeAttribute("owner", MetadataOwner);
        if (withType) {
            StartIn(MimeSpace, "mime", "mime-type");
            out.writeAttribute("type", mimeType);
            out.writeEndElement();
        }
        WriteApplications();
        out.writeEndElement();
    }

    void WriteInfo()
    {
        out.writeStartElement("info");
        WriteMetadata(true);
        out.writeEndElement();
    }

    void WriteBookmark()
    {
        out.writeStartElement("bookmark");
        out.writeAttribute("href", FileUri(song));
        for (const char* name : {"added", "modified", "visited"})
            out.writeAttribute(name, stamp);
        WriteInfo();
        out.writeEndElement();
    }

    const QString& list;
    QXmlStreamReader xml;
    QString song;
    QString mimeType;
    QString stamp;
    QXmlStreamNamespaceDeclarations rootSpaces;
    QString entry; // the song's bookmark as it is to stand
    QXmlStreamWriter out;
    bool entered = false; // this program's entry is written
};

QString Said(const char* text, const QString& path, const QString& why)
{
    return QCoreApplication::translate("RecentlyUsedFile", text).arg(path, why);
}

QString NoList(const QString& path, const QString& why)
{
    return Said(QT_TRANSLATE_NOOP("RecentlyUsedFile", "„%1“ ist keine Liste zuletzt benutzter Dateien (%2); sie bleibt, wie sie ist. "
                                                     "Löschen Sie sie, damit sie neu angelegt wird."),
        path, why);
}

} // namespace

QString TRecentlyUsedFile::DesktopPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + "/recently-used.xbel";
}

QString TRecentlyUsedFile::Enter(const QString& song, const QString& mimeType, const QDateTime& when) const
{
    QFile file(path);
    const bool exists = file.exists();
    if (exists && !QFileInfo(path).isFile()) // a named pipe would hold the window, waiting for a writer
        return NoList(path, "not a regular file");
    if (exists && !file.open(QIODevice::ReadOnly))
        return Said(QT_TRANSLATE_NOOP("RecentlyUsedFile", "Die Liste zuletzt benutzter Dateien „%1“ darf nicht gelesen werden (%2); sie bleibt, wie sie ist."), path, file.errorString());
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    const QString list = exists ? utf8(file.readAll()) : EmptyList;
    TEntering entering(list, QDir::cleanPath(song), mimeType, when);
    const QString entered = utf8.hasError() ? QString() : entering.Entered();
    if (entered.isEmpty())
        return NoList(path, utf8.hasError() ? QString("not UTF-8") : QString("line %1: %2").arg(entering.Line()).arg(entering.Error()));
    QDir().mkpath(QFileInfo(path).absolutePath());
    QSaveFile saved(path); // the old list stays whole until the new one is complete
    if (saved.open(QIODevice::WriteOnly)) {
        if (!exists) // private, as the desktop makes it
            saved.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        saved.write(entered.toUtf8());
        if (saved.commit())
            return {};
    }
    return Said(QT_TRANSLATE_NOOP("RecentlyUsedFile", "Die Liste zuletzt benutzter Dateien „%1“ konnte nicht geschrieben werden (%2)."), path, saved.errorString());
}
