/*
 * Writes a project to XML and reads it back. For writing, a pugixml tree is built from the Project
 * and its SlideShow, turned into bytes and handed to storage::writeWhole. For reading, load opens,
 * measures and parses the file, and readDocument fills a new Project, settling the media folder
 * before the slides that depend on it. The reading helpers report trouble by throwing small
 * structs, which load turns into a message, so those exceptions stay inside this code.
 * WriteProjectFile and ReadProjectFile return an empty string for success, and a read that fails
 * leaves the object as it was.
 */
#include "Project.h"

#include "Automation.h"
#include "MediaProbe.h"
#include "Module1.h"
#include "NumberText.h"
#include "ReadableFile.h"
#include "SlideShow.h"
#include "StorageCall.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QThread>

#include <pugixml.hpp>

#include <iterator>
#include <optional>


namespace {

// Callers take c_str() of the result within the same statement. The temporary string lives until
// that statement ends, and pugixml has copied the characters by then.
std::string utf8(const QString& text)
{
    return text.toStdString();
}

QString text(const pugi::char_t* value)
{
    return QString::fromUtf8(value);
}

// The spelling matters on the way back: relativeFlag accepts only the exact lower-case "true".
const char* flag(bool value)
{
    return value ? "true" : "false";
}

// Raw format adds no indentation or line breaks, so the text of a stored element does not gain
// white space.
QString serialize(const pugi::xml_node& node)
{
    return XmlText(node, pugi::format_raw | pugi::format_attribute_single_quote);
}

void appendCData(pugi::xml_node parent, const char* name, const QString& value)
{
    // A value holding "]]>" is split over two sections by the DOM and read
    // back whole.
    parent.append_child(name).append_child(pugi::node_cdata).set_value(utf8(value).c_str());
}

void appendText(pugi::xml_node parent, const char* name, const QString& value)
{
    parent.append_child(name).text().set(utf8(value).c_str());
}

// The parent may be the PROJECT root or a bare document. GetSettingsXML uses the second form and
// takes the first child, so SETTINGS must stay the only element added directly to the parent.
void appendSettings(pugi::xml_node parent, const Project& p)
{
    pugi::xml_node settings = parent.append_child("SETTINGS");
    appendCData(settings, "NAME", p.projectName);
    appendCData(settings, "TITLE", p.title);
    appendCData(settings, "PRESENTER", p.presenter);
    appendCData(settings, "DESCRIPTION", p.description);

    pugi::xml_node media = settings.append_child("MEDIA");
    // Numbers go through NumberText here and in toNumber on reading. The two must agree on the
    // notation, or a saved project would be refused on the next open.
    media.append_attribute("skew") = utf8(NumberText::format(p.skew)).c_str();
    media.append_attribute("sync") = utf8(NumberText::format(p.sync)).c_str();
    media.append_attribute("importFile") = utf8(p.importFile).c_str();
    media.append_attribute("type") = utf8(QString::number(p.mediaType)).c_str();
    media.append_attribute("dirty") = flag(p.videoDirty);
    media.append_attribute("slidesDirty") = flag(p.slidesDirty);
    media.text().set(utf8(p.mediaPath).c_str());

    pugi::xml_node sync = settings.append_child("SYNC");
    sync.append_attribute("type") = utf8(QString::number(p.syncType)).c_str();
    sync.append_attribute("format") = utf8(p.syncFormat).c_str();
    sync.append_child(pugi::node_cdata).set_value(utf8(p.syncFile).c_str());
}

// Slides are numbered from 1, so the loop runs up to and including count. The label, text and
// notes are escaped here and unescaped in readSlides; a change to one side needs the same change
// on the other.
void appendSlides(pugi::xml_node parent, const SlideShow& slides)
{
    pugi::xml_node list = parent.append_child("SLIDES");
    list.append_attribute("curIndex") = utf8(QString::number(slides.GetCurrentIndex())).c_str();
    const int count = slides.count();
    for (int n = 1; n <= count; ++n) {
        pugi::xml_node slide = list.append_child("SLIDE");
        appendCData(slide, "LABEL", EscapeText(slides.GetLabel(n)));
        appendCData(slide, "TEXT", EscapeText(slides.GetText(n)));
        appendCData(slide, "SPEAKER_NOTES", EscapeText(slides.GetSpeakerNotes(n)));

        // The raw name is stored with its flag, not a resolved path. AddSlide gets the same pair
        // back on reading, so a relative name stays relative when the media folder moves.
        pugi::xml_node fileName = slide.append_child("FILENAME");
        fileName.append_attribute("relativePath") = flag(slides.IsFileNameRelative(n));
        fileName.append_child(pugi::node_cdata).set_value(utf8(slides.GetRawFilename(n)).c_str());

        appendText(slide, "START_TIME", NumberText::format(slides.GetStartTime(n)));
        appendText(slide, "END_TIME", NumberText::format(slides.GetEndTime(n)));
        appendText(slide, "START_OFFSET", NumberText::format(slides.GetStartOffset(n)));
        appendText(slide, "END_OFFSET", NumberText::format(slides.GetEndOffset(n)));

        pugi::xml_node video = slide.append_child("VIDEO");
        video.append_attribute("relativePath") = flag(slides.IsVideoFileNameRelative(n));
        video.append_child(pugi::node_cdata).set_value(utf8(slides.GetRawVideoFilename(n)).c_str());

        appendCData(slide, "VIDEO_TYPE", QString::number(slides.GetVideoType(n)));
    }
}

// The post and multimedia texts go in as they are, but only when they are
// one well-formed element of the expected name: anything else would make the
// file unreadable or be lost on the next open.
bool appendDocument(pugi::xml_node parent, const char* name, const QString& xml, QString* error)
{
    // An empty text leaves the element out. That is no error, and elementXml gives an empty string
    // again for the absent element.
    if (xml.isEmpty())
        return true;
    const QByteArray bytes = xml.toUtf8();
    pugi::xml_document fragment;
    const pugi::xml_parse_result parsed = fragment.load_buffer(
        bytes.constData(), bytes.size(), pugi::parse_default, pugi::encoding_utf8);
    const QString what = QString::fromLatin1(name);
    if (!parsed) {
        *error = QStringLiteral("the %1 text is not well-formed XML (%2 at offset %3)")
                     .arg(what, QString::fromUtf8(parsed.description()))
                     .arg(parsed.offset);
        return false;
    }
    // pugixml accepts several top-level elements, so a successful parse is not enough. For the
    // name POST, "<POST/>" passes, "<POST/><POST/>" counts 2 elements and is refused, and
    // "<MULTIMEDIA/>" fails on its name. An XML declaration is tolerated, but not copied.
    int elements = 0;
    bool other = false;
    for (pugi::xml_node child : fragment.children()) {
        if (child.type() == pugi::node_element)
            ++elements;
        else if (child.type() != pugi::node_declaration)
            other = true;
    }
    pugi::xml_node element = fragment.document_element();
    if (elements != 1 || other || what != text(element.name())) {
        *error = QStringLiteral("the %1 text is not one %1 element").arg(what);
        return false;
    }
    // This is a deep copy into the parent's document; the fragment and its nodes are gone when the
    // function returns.
    parent.append_copy(element);
    return true;
}

// On false, the document is left partly built and *error says why. Both callers then drop it, so
// nothing incomplete is shown or saved.
bool buildDocument(const Project& p, pugi::xml_document& document, QString* error)
{
    pugi::xml_node root = document.append_child("PROJECT");
    root.append_attribute("capIndex") = utf8(QString::number(p.capIndex)).c_str();
    appendSettings(root, p);
    if (p.slides)
        appendSlides(root, *p.slides);
    // The FONT element is written even when no size is set. Only SIZE is left out, and its absence
    // is what leaves notesFontSize unset on reading.
    pugi::xml_node font = root.append_child("SPEAKER_NOTES").append_child("FONT");
    if (p.notesFontSize)
        appendText(font, "SIZE", QString::number(*p.notesFontSize));
    // MULTIMEDIA is not looked at once POST has failed, so the error describes the first text that
    // was refused.
    return appendDocument(root, "POST", p.post, error)
        && appendDocument(root, "MULTIMEDIA", p.multimedia, error);
}

QByteArray documentBytes(const pugi::xml_document& document)
{
    return XmlBytes(document);
}

// Reading: every failure throws a description of what is wrong with the file.
struct InvalidFile {
    QString why;
};

// Kept apart from InvalidFile because load words this refusal differently: the file is not called
// corrupt, and the message gives both the count and the limit.
struct TooManySlides {
    qsizetype count;
};
struct MissingMediaFolder {
    QString folder; // as the file names it
};

// For elements that have no default. Only presence is checked, so an empty element passes.
// Optional elements are fetched with child() instead, which gives a null node and no exception
// when there is none.
pugi::xml_node required(const pugi::xml_node& parent, const char* name, const QString& where)
{
    pugi::xml_node node = parent.child(name);
    if (!node)
        throw InvalidFile {QStringLiteral("%1 has no %2").arg(where, QString::fromLatin1(name))};
    return node;
}

QString requiredAttribute(const pugi::xml_node& element, const char* name, const QString& where)
{
    pugi::xml_attribute attribute = element.attribute(name);
    if (!attribute)
        throw InvalidFile {QStringLiteral("%1 has no %2").arg(where, QString::fromLatin1(name))};
    return text(attribute.value());
}

// The second argument names the value for the user, as in: Slide 3 start time "abc" is not a
// number.
double toNumber(const QString& value, const QString& what)
{
    bool ok = false;
    const double number = NumberText::parse(value, &ok);
    if (!ok)
        throw InvalidFile {QStringLiteral("%1 \"%2\" is not a number").arg(what, value)};
    return number;
}

short toShort(const QString& value, const QString& what)
{
    bool ok = false;
    const short number = NumberText::parseShort(value, &ok);
    if (!ok)
        throw InvalidFile {QStringLiteral("%1 \"%2\" is not a whole number from -32768 to 32767")
                               .arg(what, value)};
    return number;
}

// load catches only the three structs declared above, so an automation::Error from the unescaping
// has to become an InvalidFile here, or it would pass through load.
QString unescaped(const pugi::xml_node& node, const QString& what)
{
    try {
        return UnescapeText(GetNodeText(node));
    } catch (const automation::Error& e) {
        throw InvalidFile {QStringLiteral("%1: %2").arg(what, e.description())};
    }
}

// Anything but "false" in any letter case, absence included, means true.
bool dirtyFlag(const pugi::xml_node& element, const char* name)
{
    return GetXmlAttribute(element, QString::fromLatin1(name))
               .compare(QLatin1String("false"), Qt::CaseInsensitive)
        != 0;
}

// The default is the opposite of dirtyFlag's: a missing attribute, "True" or "1" all count as
// false.
bool relativeFlag(const pugi::xml_node& element)
{
    return GetXmlAttribute(element, QStringLiteral("relativePath"), QStringLiteral("false"))
        == QLatin1String("true");
}

// This looks at the disk and can block on a share that does not answer, so it belongs in the part
// of the reading that runs under storage::ask.
bool isFolder(const QString& path)
{
    return !path.isEmpty() && QFileInfo(path).isDir();
}

// Needs p.mediaPath in its final form, because the show is given that path before any slide is
// added. The show is built aside and stored in p last, so an exception leaves p.slides unset.
void readSlides(const pugi::xml_node& root, Project& p)
{
    auto slides = std::make_shared<SlideShow>();
    slides->SetMediaPath(p.mediaPath);

    // A file without SLIDES gives a null node here. The count is then 0, the loop does not run,
    // and the project gets a show with no slides.
    const pugi::xml_node list = root.child("SLIDES");
    // Counted first, so that a file with far too many slides is refused at once.
    const qsizetype total = std::distance(list.children("SLIDE").begin(), list.children("SLIDE").end());
    // A file with exactly MaxSlides slides is still accepted.
    if (total > SlideShow::MaxSlides)
        throw TooManySlides {total};
    int number = 0;
    for (pugi::xml_node slide : list.children("SLIDE")) {
        const QString where = QStringLiteral("Slide %1").arg(++number);
        const QString label
            = unescaped(required(slide, "LABEL", where), where + QStringLiteral(" label"));
        const QString slideText
            = unescaped(required(slide, "TEXT", where), where + QStringLiteral(" text"));
        const QString notes = unescaped(
            required(slide, "SPEAKER_NOTES", where), where + QStringLiteral(" speaker notes"));
        // These two are not fetched with required(), so a slide lacking either element is not
        // refused at this point. The same holds for the video type and the offsets below, which
        // fall back to "0".
        const pugi::xml_node fileName = slide.child("FILENAME");
        const pugi::xml_node video = slide.child("VIDEO");
        const double start = toNumber(GetNodeText(required(slide, "START_TIME", where)),
            where + QStringLiteral(" start time"));
        const double end = toNumber(
            GetNodeText(required(slide, "END_TIME", where)), where + QStringLiteral(" end time"));
        const short videoType = toShort(GetNodeText(slide.child("VIDEO_TYPE"), QStringLiteral("0")),
            where + QStringLiteral(" video type"));
        const double startOffset
            = toNumber(GetNodeText(slide.child("START_OFFSET"), QStringLiteral("0")),
                where + QStringLiteral(" start offset"));
        const double endOffset
            = toNumber(GetNodeText(slide.child("END_OFFSET"), QStringLiteral("0")),
                where + QStringLiteral(" end offset"));
        // The show may refuse a slide itself. Its error is converted for the same reason as in
        // unescaped, and its description is passed on without the slide's number.
        try {
            slides->AddSlide(GetNodeText(fileName), relativeFlag(fileName), label, slideText, notes,
                start, end, GetNodeText(video), relativeFlag(video), videoType, startOffset,
                endOffset);
        } catch (const automation::Error& e) {
            throw InvalidFile {e.description()};
        }
    }
    // The number is parsed even when there are no slides, so a malformed curIndex refuses the file
    // in that case too. With 4 slides, a curIndex of 9 selects slide 4.
    const short current
        = toShort(GetXmlAttribute(list, QStringLiteral("curIndex"), QStringLiteral("1")),
            QStringLiteral("The current slide"));
    // With no view attached this only selects the slide, kept within 1 to
    // count; the window shows it later.
    if (slides->count() > 0)
        slides->ShowSlide(current);
    p.slides = std::move(slides);
}

QString elementXml(const pugi::xml_node& root, const char* name)
{
    const pugi::xml_node element = root.child(name);
    return element ? serialize(element) : QString();
}

// Fills a Project in a fixed order: settings first, then the media folder, then the slides. When a
// file has several faults, the first one met in that order is the one reported.
Project readDocument(const pugi::xml_document& document, const QString& mediaRoot)
{
    const pugi::xml_node root = document.child("PROJECT");
    if (!root)
        throw InvalidFile {QStringLiteral("it holds no PROJECT element")};
    const pugi::xml_node settings = required(root, "SETTINGS", QStringLiteral("PROJECT"));
    const pugi::xml_node media = required(settings, "MEDIA", QStringLiteral("SETTINGS"));
    const pugi::xml_node sync = required(settings, "SYNC", QStringLiteral("SETTINGS"));

    Project p;
    p.mediaPath = GetNodeText(media);
    p.importFile = GetXmlAttribute(media, QStringLiteral("importFile"));
    // A missing skew or sync counts as 0.0, while the media type and sync type have no default and
    // refuse the file when absent.
    p.skew = toNumber(GetXmlAttribute(media, QStringLiteral("skew"), QStringLiteral("0.0")),
        QStringLiteral("The skew"));
    p.sync = toNumber(GetXmlAttribute(media, QStringLiteral("sync"), QStringLiteral("0.0")),
        QStringLiteral("The sync"));
    p.mediaType = toShort(requiredAttribute(media, "type", QStringLiteral("MEDIA")),
        QStringLiteral("The media type"));
    p.videoDirty = dirtyFlag(media, "dirty");
    p.slidesDirty = dirtyFlag(media, "slidesDirty");
    p.projectName = GetNodeText(required(settings, "NAME", QStringLiteral("SETTINGS")));
    p.presenter = GetNodeText(settings.child("PRESENTER"));
    p.title = GetNodeText(settings.child("TITLE"));
    p.description = GetNodeText(settings.child("DESCRIPTION"));
    p.syncFile = GetNodeText(sync);
    p.syncType = toShort(
        requiredAttribute(sync, "type", QStringLiteral("SYNC")), QStringLiteral("The sync type"));
    p.syncFormat = GetXmlAttribute(sync, QStringLiteral("format"), QStringLiteral("jpg"));

    // A child of a null node is again null in pugixml, so the chain needs no check at each step. A
    // missing SIZE is fine; one that is present but not a whole number refuses the file.
    const pugi::xml_node size = root.child("SPEAKER_NOTES").child("FONT").child("SIZE");
    if (size) {
        bool ok = false;
        // The C locale keeps the result independent of the user's regional settings.
        const int fontSize = QLocale::c().toInt(GetNodeText(size).trimmed(), &ok);
        if (!ok)
            throw InvalidFile {
                QStringLiteral("The speaker notes' font size \"%1\" is not a whole number")
                    .arg(GetNodeText(size))};
        p.notesFontSize = fontSize;
    }
    p.capIndex = toShort(GetXmlAttribute(root, QStringLiteral("capIndex"), QStringLiteral("1")),
        QStringLiteral("The capture index"));
    p.post = elementXml(root, "POST");
    p.multimedia = elementXml(root, "MULTIMEDIA");

    // For example, with a stored path "/old/Talk" that is gone, a media root "/new" and the
    // project name "Talk", the folder tried is "/new/Talk".
    if (!isFolder(p.mediaPath)) {
        // A moved media root: the project's folder keeps its name under the new one.
        const QString candidate = mediaRoot + QLatin1Char('/') + p.projectName;
        // The name comes from the file and is joined to a path, so it must be a single folder
        // name. An empty name or "." would give the media root itself, ".." its parent, and a
        // separator could lead anywhere below or outside it.
        const bool plainName = !p.projectName.isEmpty() && !p.projectName.contains(QLatin1Char('/'))
            && !p.projectName.contains(QLatin1Char('\\')) && p.projectName != QLatin1String(".")
            && p.projectName != QLatin1String("..");
        // The disk is looked at only when there is a root and the name is plain. The error names
        // the path stored in the file, not the candidate.
        if (mediaRoot.isEmpty() || !plainName || !isFolder(candidate))
            throw MissingMediaFolder {p.mediaPath};
        // The project now differs from its file, so it is marked modified; a successful
        // WriteProjectFile stores the new path and clears the mark.
        p.mediaPath = candidate;
        p.modified = true;
    }
    readSlides(root, p);
    return p;
}

} // namespace

Project::Project() = default;
Project::~Project() = default;
// The slides are held by a shared pointer, so a copied Project uses the same SlideShow as its
// source, and a slide changed through one is changed in both.
Project::Project(const Project&) = default;
Project& Project::operator=(const Project&) = default;
Project::Project(Project&&) noexcept = default;
Project& Project::operator=(Project&&) noexcept = default;

// The text is not checked here. One that is not a single POST element is found only when the
// document is built, and saving then fails until it is replaced. SetMultimedia works the same way
// for MULTIMEDIA.
void Project::SetPost(const QString& xml)
{
    post = xml;
    videoDirty = true;
}

void Project::SetMultimedia(const QString& xml)
{
    multimedia = xml;
    videoDirty = true;
}

QString Project::GetSettingsXML() const
{
    pugi::xml_document document;
    appendSettings(document, *this);
    return serialize(document.first_child());
}

// Without a show the result is an empty string; a show with no slides still gives a SLIDES
// element.
QString Project::GetSlideXML() const
{
    if (!slides)
        return {};
    pugi::xml_document document;
    appendSlides(document, *slides);
    return serialize(document.first_child());
}

// Gives the same document that WriteProjectFile would save. The error pointer may be null; when
// given, it is cleared on success, so an old message does not linger.
QString Project::GetProjectXML(QString* error) const
{
    pugi::xml_document document;
    QString why;
    if (!buildDocument(*this, document, &why)) {
        if (error)
            *error = why;
        return {};
    }
    if (error)
        error->clear();
    return QString::fromUtf8(documentBytes(document));
}

// The whole document is built before the storage is touched, so a refused POST or MULTIMEDIA text
// leaves the file on disk as it was.
QString Project::WriteProjectFile()
{
    if (projectFilePath.isEmpty())
        return QStringLiteral("The project has not been given a file name yet.");
    pugi::xml_document document;
    QString why;
    if (!buildDocument(*this, document, &why))
        return QStringLiteral("Project file is corrupt: %1. The project was not saved.").arg(why);

    // Written by a call of its own: the project may be on a share that stopped answering.
    const QString reason = storage::writeWhole(projectFilePath, documentBytes(document));
    if (!reason.isEmpty()) {
        return QStringLiteral("Project file %1 could not be saved: %2")
            .arg(QDir::toNativeSeparators(projectFilePath), reason);
    }
    // Cleared only after the write has succeeded, so a failed save still counts as unsaved work.
    // The two dirty flags are left alone, since they are part of the saved data.
    modified = false;
    return {};
}

// Returns either a complete project or nothing with *error set; the error pointer may be null. It
// uses no existing Project, which lets ReadProjectFile run it away from the object it will
// replace.
std::optional<Project> Project::load(const QString& path, const QString& mediaRoot, QString* error)
{
    auto fail = [&](const QString& why) -> std::optional<Project> {
        if (error)
            *error = why;
        return std::nullopt;
    };
    const QString shown = shownPath(path);
    // A pipe or a device is refused before it is opened: reading it could
    // wait for ever, or never end.
    QFile file;
    Unreadable why;
    const QString unreadable = openReadable(file, path, &why);
    // A missing file is worded with the bare reason, other refusals with the full text from
    // openReadable.
    if (why.kind == Unreadable::Kind::Missing)
        return fail(QStringLiteral("Project file %1 is corrupt: %2").arg(shown, why.reason));
    if (why.kind != Unreadable::Kind::None)
        return fail(QStringLiteral("The project cannot be opened: %1").arg(unreadable));
    // The size is tested twice. The first test avoids reading a huge file into memory; the second
    // catches one that delivered more than its reported size, for instance because it grew
    // meanwhile.
    const bool tooLarge = file.size() > MaxFileSize;
    const QByteArray bytes = tooLarge ? QByteArray() : file.readAll();
    if (tooLarge || bytes.size() > MaxFileSize) {
        return fail(QStringLiteral("Project file %1 is too large to be a project: "
                                   "a project file holds at most %2 MB.")
                        .arg(shown)
                        .arg(MaxFileSize >> 20));
    }
    // readAll has no way to report an error and returns whatever it got. Without this check, a
    // file cut short by a read error would be parsed as if it were complete.
    if (file.error() != QFileDevice::NoError)
        return fail(
            QStringLiteral("Project file %1 is corrupt: %2").arg(shown, file.errorString()));
    pugi::xml_document document;
    // No encoding is given, so pugixml detects it from the bytes, unlike in appendDocument, where
    // the text is known to be UTF-8.
    const pugi::xml_parse_result parsed = document.load_buffer(bytes.constData(), bytes.size());
    if (!parsed) {
        return fail(QStringLiteral("Project file %1 is corrupt: %2 at offset %3")
                        .arg(shown, QString::fromUtf8(parsed.description()))
                        .arg(parsed.offset));
    }
    // A new struct thrown by the reading helpers needs a catch of its own below, or it would leave
    // load as an exception.
    try {
        Project p = readDocument(document, mediaRoot);
        p.projectFilePath = path;
        if (error)
            error->clear();
        return p;
    } catch (const InvalidFile& invalid) {
        return fail(QStringLiteral("Project file %1 is corrupt: %2").arg(shown, invalid.why));
    } catch (const TooManySlides& many) {
        return fail(QStringLiteral("Project file %1 holds %2 slides, more than a project can: "
                                   "a project holds at most %3 slides.")
                        .arg(shown)
                        .arg(many.count)
                        .arg(SlideShow::MaxSlides));
    } catch (const MissingMediaFolder& missing) {
        return fail(
            QStringLiteral("Project file %1 references a media path that does not exist:\n%2"
                           " The project can not be opened.")
                .arg(shown, QDir::toNativeSeparators(missing.folder)));
    }
}

QString Project::ReadProjectFile(const QString& path, const QString& mediaRoot)
{
    // Read by a call of its own, with the look at the media folder it names: the project may
    // be on a share that stopped answering. Its slides then belong to this thread.
    struct Read {
        std::optional<Project> project;
        QString error;
    };
    // Taken before the call, because inside the lambda the current thread may be another one. Qt
    // lets an object be moved only from the thread it belongs to, so the slides are handed over
    // inside the lambda, not after it.
    QThread* const here = QThread::currentThread();
    std::optional<Read> read = storage::ask<Read>([path, mediaRoot, here] {
        Read r;
        r.project = load(path, mediaRoot, &r.error);
        if (r.project && r.project->slides)
            r.project->slides->moveToThread(here);
        return r;
    });
    // No result at all means the storage did not answer. A file that was reached but refused comes
    // back as a result without a project, with its message in error.
    if (!read) {
        return QStringLiteral("The project cannot be opened: %1")
            .arg(unreadableText(path, Unreadable{Unreadable::Kind::Failed, avs::MediaProbe::stalledReason()}));
    }
    // Only a complete project gets past this point. It replaces every field, the file path
    // included, so unsaved changes in the old one are gone.
    if (!read->project)
        return read->error;
    *this = std::move(*read->project);
    return {};
}
