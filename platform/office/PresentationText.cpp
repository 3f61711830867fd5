#include "PresentationText.h"

#include <QDir>
#include <QFileInfo>

#include <archive.h>
#include <archive_entry.h>
#include <pugixml.hpp>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace office {

namespace {

using Parts = std::map<std::string, std::string>;

// How deep groups in groups, lists in lists and spans in spans are followed. Real decks
// nest a few levels; a crafted one nested a million deep would otherwise exhaust the stack.
constexpr int kMaxNesting = 100;

// libarchive's reason for its last failure. A package cut short or damaged in some places
// leaves it without one.
QString archiveReason(archive* a)
{
    const char* reason = archive_error_string(a);
    return reason && *reason ? QString::fromLocal8Bit(reason)
                             : QStringLiteral("the package is damaged or incomplete");
}

// The XML parts of the package that `wanted` names, by their names inside it. Only parts
// below a size that no real deck's XML reaches are taken, and no more than maxTotal bytes
// of them in all, so a crafted archive cannot exhaust memory or time.
bool readParts(const QString& path, qint64 maxTotal, const std::function<bool(const std::string&)>& wanted,
               Parts& parts, QString& error)
{
    constexpr la_int64_t kMaxPart = 64 * 1024 * 1024;
    qint64 total = 0;
    std::unique_ptr<archive, decltype(&archive_read_free)> a(archive_read_new(), archive_read_free);
    archive_read_support_format_zip(a.get());
    const QByteArray name = QFile::encodeName(path);
    if (archive_read_open_filename(a.get(), name.constData(), 64 * 1024) != ARCHIVE_OK) {
        error = archiveReason(a.get());
        return false;
    }
    archive_entry* entry = nullptr;
    int status = ARCHIVE_OK;
    while ((status = archive_read_next_header(a.get(), &entry)) == ARCHIVE_OK) {
        const std::string entryName = archive_entry_pathname(entry) ? archive_entry_pathname(entry) : "";
        if (!wanted(entryName) || archive_entry_size(entry) > kMaxPart) {
            archive_read_data_skip(a.get());
            continue;
        }
        std::string data;
        char buffer[64 * 1024];
        la_ssize_t got = 0;
        while ((got = archive_read_data(a.get(), buffer, sizeof buffer)) > 0) {
            total += got;
            if (total > maxTotal) {
                error = QStringLiteral("its XML parts unpack to more than %1 bytes in all").arg(maxTotal);
                return false;
            }
            data.append(buffer, size_t(got));
            if (la_int64_t(data.size()) > kMaxPart) {
                error = QStringLiteral("the part %1 is too large").arg(QString::fromStdString(entryName));
                return false;
            }
        }
        if (got < 0) {
            error = archiveReason(a.get());
            return false;
        }
        parts[entryName] = std::move(data);
    }
    if (status != ARCHIVE_EOF) {
        error = archiveReason(a.get());
        return false;
    }
    return true;
}

bool endsWith(const std::string& text, const char* suffix)
{
    const size_t n = std::strlen(suffix);
    return text.size() >= n && text.compare(text.size() - n, n, suffix) == 0;
}

bool parse(const Parts& parts, const std::string& name, pugi::xml_document& doc)
{
    const auto it = parts.find(name);
    // A run of nothing but a space is a word break, not formatting to drop.
    return it != parts.end()
        && doc.load_buffer(it->second.data(), it->second.size(), pugi::parse_default | pugi::parse_ws_pcdata_single);
}

// A relationship target relative to the folder of the part that names it.
std::string resolveTarget(const std::string& partName, const std::string& target)
{
    if (!target.empty() && target[0] == '/')
        return target.substr(1);
    const std::string folder = partName.substr(0, partName.rfind('/') + 1);
    const QString clean = QDir::cleanPath(QString::fromStdString(folder + target));
    return clean.toStdString();
}

std::string relsOf(const std::string& partName)
{
    const size_t slash = partName.rfind('/');
    return partName.substr(0, slash + 1) + "_rels/" + partName.substr(slash + 1) + ".rels";
}

// Relationship id to target part, for the relationships whose type ends with `typeSuffix`
// (every one with an empty suffix).
std::map<std::string, std::string> relationships(const Parts& parts, const std::string& partName,
                                                 const std::string& typeSuffix = {})
{
    std::map<std::string, std::string> found;
    pugi::xml_document rels;
    if (!parse(parts, relsOf(partName), rels))
        return found;
    for (const pugi::xml_node rel : rels.document_element().children()) {
        const std::string type = rel.attribute("Type").value();
        if (rel.attribute("TargetMode").value() == std::string("External"))
            continue;
        if (!typeSuffix.empty()
            && (type.size() < typeSuffix.size() || type.compare(type.size() - typeSuffix.size(), typeSuffix.size(), typeSuffix) != 0))
            continue;
        found[rel.attribute("Id").value()] = resolveTarget(partName, rel.attribute("Target").value());
    }
    return found;
}

bool named(const pugi::xml_node node, const char* localName)
{
    const char* name = node.name();
    const char* colon = std::strchr(name, ':');
    return std::strcmp(colon ? colon + 1 : name, localName) == 0;
}

pugi::xml_node child(const pugi::xml_node node, const char* localName)
{
    for (const pugi::xml_node c : node.children())
        if (named(c, localName))
            return c;
    return {};
}

// Line breaks and paragraph ends become one space between texts; other control
// characters are dropped.
void appendText(QString& to, const QString& piece)
{
    QString clean;
    clean.reserve(piece.size());
    for (const QChar c : piece) {
        if (c == QLatin1Char('\r') || c == QLatin1Char('\n') || c == QChar(0x0B) || c == QChar(0x0C))
            clean += QLatin1Char(' ');
        else if (c != QChar(0))
            clean += c;
    }
    to += clean;
}

void joinWithSpace(QString& to, const QString& piece)
{
    if (piece.isEmpty())
        return;
    if (!to.isEmpty())
        to += QLatin1Char(' ');
    to += piece;
}

// The text of a text body: its paragraphs, each made of runs, fields and line breaks.
QString bodyText(const pugi::xml_node txBody)
{
    QString text;
    for (const pugi::xml_node p : txBody.children()) {
        if (!named(p, "p"))
            continue;
        QString paragraph;
        for (const pugi::xml_node piece : p.children()) {
            if (named(piece, "r") || named(piece, "fld"))
                appendText(paragraph, QString::fromUtf8(child(piece, "t").text().get()));
            else if (named(piece, "br"))
                paragraph += QLatin1Char(' ');
        }
        joinWithSpace(text, paragraph.trimmed());
    }
    return text;
}

struct Shape {
    bool placeholder = false;
    QString placeholderType; // "title", "body", "ftr", ... ; empty for a plain placeholder
    QString text;
};

// The text-bearing shapes of a shape tree in drawing order, groups included.
void collectShapes(const pugi::xml_node tree, QList<Shape>& shapes, int depth = 0)
{
    for (const pugi::xml_node node : tree.children()) {
        if (named(node, "grpSp")) {
            if (depth < kMaxNesting)
                collectShapes(node, shapes, depth + 1);
            continue;
        }
        if (!named(node, "sp"))
            continue;
        const pugi::xml_node txBody = child(node, "txBody");
        if (!txBody)
            continue;
        Shape shape;
        const pugi::xml_node ph = child(child(child(node, "nvSpPr"), "nvPr"), "ph");
        shape.placeholder = bool(ph);
        shape.placeholderType = QString::fromUtf8(ph.attribute("type").value());
        shape.text = bodyText(txBody);
        shapes << shape;
    }
}

QList<Shape> shapesOf(const Parts& parts, const std::string& partName)
{
    QList<Shape> shapes;
    pugi::xml_document doc;
    if (parse(parts, partName, doc))
        collectShapes(child(child(doc.document_element(), "cSld"), "spTree"), shapes);
    return shapes;
}

bool isPageDecoration(const Shape& shape)
{
    static const QStringList kinds = {QStringLiteral("ftr"), QStringLiteral("sldNum"), QStringLiteral("dt"),
                                      QStringLiteral("hdr")};
    return shape.placeholder && kinds.contains(shape.placeholderType);
}

// A slide's title and text from its shapes in drawing order, and its notes from the shapes
// of its notes page.
SlideText slideFromShapes(const QList<Shape>& slideShapes, const QList<Shape>& notesShapes)
{
    SlideText slide;
    bool titleFound = false;
    for (const Shape& shape : slideShapes) {
        // Footer, date, header and slide number come from the master on every slide:
        // they are neither the slide's title nor its text.
        if (shape.text.isEmpty() || isPageDecoration(shape))
            continue;
        if (shape.placeholder && !titleFound) {
            slide.title = shape.text;
            titleFound = true;
        } else {
            joinWithSpace(slide.text, shape.text);
        }
    }
    // The notes are the notes page's body placeholder. A page without one (some decks
    // keep their notes in an ordinary text box) gives its last text instead; its
    // header, footer, date and slide number are never notes.
    QString body, lastText;
    for (const Shape& shape : notesShapes) {
        if (shape.text.isEmpty() || isPageDecoration(shape))
            continue;
        if (body.isEmpty() && shape.placeholder && shape.placeholderType == QLatin1String("body"))
            body = shape.text;
        lastText = shape.text;
    }
    slide.notes = body.isEmpty() ? lastText : body;
    return slide;
}

SlideText readSlide(const Parts& parts, const std::string& slidePart)
{
    QList<Shape> notes;
    for (const auto& [id, notesPart] : relationships(parts, slidePart, "/notesSlide")) {
        notes = shapesOf(parts, notesPart);
        break;
    }
    return slideFromShapes(shapesOf(parts, slidePart), notes);
}

// ---- OpenDocument ----------------------------------------------------------------

const char* const kOfficeNs = "urn:oasis:names:tc:opendocument:xmlns:office:1.0";
const char* const kDrawNs = "urn:oasis:names:tc:opendocument:xmlns:drawing:1.0";
const char* const kPresentationNs = "urn:oasis:names:tc:opendocument:xmlns:presentation:1.0";
const char* const kTextNs = "urn:oasis:names:tc:opendocument:xmlns:text:1.0";

// The prefixes that a document gives the namespaces it uses, as its root element declares
// them (every OpenDocument writer declares them there). A namespace the root leaves out
// goes by its usual prefix.
class OdfNames {
public:
    explicit OdfNames(const pugi::xml_node root)
    {
        for (const pugi::xml_attribute a : root.attributes()) {
            const std::string name = a.name();
            if (name == "xmlns")
                prefixes_[a.value()] = std::string();
            else if (name.rfind("xmlns:", 0) == 0 && !prefixes_.count(a.value()))
                prefixes_[a.value()] = name.substr(6) + ':';
        }
    }

    // The qualified name of `local` in namespace `ns`.
    std::string qualified(const char* ns, const char* usualPrefix, const char* local) const
    {
        const auto it = prefixes_.find(ns);
        return (it != prefixes_.end() ? it->second : std::string(usualPrefix) + ':') + local;
    }

private:
    std::map<std::string, std::string> prefixes_;
};

// The names the reader looks for, qualified as the document writes them.
struct OdfVocabulary {
    explicit OdfVocabulary(const OdfNames& n)
        : body(n.qualified(kOfficeNs, "office", "body"))
        , presentation(n.qualified(kOfficeNs, "office", "presentation"))
        , annotation(n.qualified(kOfficeNs, "office", "annotation"))
        , page(n.qualified(kDrawNs, "draw", "page"))
        , frame(n.qualified(kDrawNs, "draw", "frame"))
        , textBox(n.qualified(kDrawNs, "draw", "text-box"))
        , image(n.qualified(kDrawNs, "draw", "image"))
        , group(n.qualified(kDrawNs, "draw", "g"))
        , link(n.qualified(kDrawNs, "draw", "a"))
        , drawPrefix(n.qualified(kDrawNs, "draw", ""))
        , notes(n.qualified(kPresentationNs, "presentation", "notes"))
        , presentationClass(n.qualified(kPresentationNs, "presentation", "class"))
        , presentationStyle(n.qualified(kPresentationNs, "presentation", "style-name"))
        , paragraph(n.qualified(kTextNs, "text", "p"))
        , heading(n.qualified(kTextNs, "text", "h"))
        , list(n.qualified(kTextNs, "text", "list"))
        , listItem(n.qualified(kTextNs, "text", "list-item"))
        , listHeader(n.qualified(kTextNs, "text", "list-header"))
        , spaces(n.qualified(kTextNs, "text", "s"))
        , spaceCount(n.qualified(kTextNs, "text", "c"))
        , tab(n.qualified(kTextNs, "text", "tab"))
        , lineBreak(n.qualified(kTextNs, "text", "line-break"))
        , footnote(n.qualified(kTextNs, "text", "note"))
    {
        // Shapes whose paragraphs are their text. Connectors, captions, dimension lines
        // and regular polygons carry none that a slide shows as text.
        for (const char* kind : {"custom-shape", "rect", "ellipse", "circle", "line", "polyline", "polygon", "path"})
            textShapes.push_back(n.qualified(kDrawNs, "draw", kind));
    }

    bool isTextShape(const char* name) const
    {
        return std::find(textShapes.begin(), textShapes.end(), name) != textShapes.end();
    }

    std::string body, presentation, annotation, page, frame, textBox, image, group, link, drawPrefix,
        notes, presentationClass, presentationStyle, paragraph, heading, list, listItem, listHeader, spaces,
        spaceCount, tab, lineBreak, footnote;
    std::vector<std::string> textShapes;
};

// Builds the text of one paragraph the way OpenDocument lays out white space: a run of
// spaces, tabs and line ends in the text becomes one space, and white space right after
// such a space or at the start of the paragraph is dropped; the elements for spaces,
// tabs and line breaks always count.
class ParagraphText {
public:
    ParagraphText(const OdfVocabulary& names, qint64& spaceBudget)
        : names_(names)
        , spaceBudget_(spaceBudget)
    {
    }

    QString take(const pugi::xml_node paragraph)
    {
        text_.clear();
        afterSpace_ = true;
        walk(paragraph, 0);
        return text_.trimmed();
    }

private:
    void characters(const char* utf8)
    {
        for (const QChar c : QString::fromUtf8(utf8)) {
            if (c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\n') || c == QLatin1Char('\r')) {
                if (!afterSpace_)
                    text_ += QLatin1Char(' ');
                afterSpace_ = true;
            } else {
                appendText(text_, QString(c));
                afterSpace_ = false;
            }
        }
    }

    void literal(const QString& what)
    {
        text_ += what;
        afterSpace_ = false;
    }

    void walk(const pugi::xml_node node, int depth)
    {
        for (const pugi::xml_node piece : node.children()) {
            if (piece.type() == pugi::node_pcdata || piece.type() == pugi::node_cdata) {
                characters(piece.value());
                continue;
            }
            if (piece.type() != pugi::node_element)
                continue;
            const char* name = piece.name();
            if (name == names_.spaces) {
                // A crafted count may not blow a few bytes up into gigabytes: all the
                // spaces of a deck together stay within the size of its XML.
                const qint64 wanted = std::max<qint64>(1, piece.attribute(names_.spaceCount.c_str()).as_llong(1));
                const qint64 count = std::min(wanted, spaceBudget_);
                spaceBudget_ -= count;
                literal(QString(qsizetype(count), QLatin1Char(' ')));
            } else if (name == names_.tab) {
                literal(QStringLiteral("\t"));
            } else if (name == names_.lineBreak) {
                literal(QStringLiteral(" "));
            } else if (name == names_.annotation || name == names_.footnote
                       || (!names_.drawPrefix.empty()
                           && std::strncmp(name, names_.drawPrefix.c_str(), names_.drawPrefix.size()) == 0)) {
                // Comments, footnotes and shapes anchored in the text are not its words.
            } else if (depth < kMaxNesting) {
                // Spans, links and fields give their text.
                walk(piece, depth + 1);
            }
        }
    }

    const OdfVocabulary& names_;
    qint64& spaceBudget_;
    QString text_;
    bool afterSpace_ = true;
};

class OdfReader {
public:
    OdfReader(const OdfVocabulary& names, qint64 spaceBudget)
        : names_(names)
        , spaceBudget_(spaceBudget)
    {
    }

    QList<Shape> shapesOf(const pugi::xml_node page)
    {
        QList<Shape> shapes;
        collect(page, shapes);
        return shapes;
    }

private:
    // The paragraphs of a text, lists included, each on its own and joined with a space.
    QString paragraphs(const pugi::xml_node container, int depth = 0)
    {
        QString text;
        for (const pugi::xml_node node : container.children()) {
            const char* name = node.name();
            if (name == names_.paragraph || name == names_.heading) {
                ParagraphText paragraph(names_, spaceBudget_);
                joinWithSpace(text, paragraph.take(node));
            } else if (name == names_.list && depth < kMaxNesting) {
                for (const pugi::xml_node item : node.children())
                    if (item.name() == names_.listItem || item.name() == names_.listHeader)
                        joinWithSpace(text, paragraphs(item, depth + 1));
            }
        }
        return text;
    }

    // A frame shows the first thing it holds: the text of a text box, the caption text of
    // a picture, nothing of a table, chart or object.
    QString frameText(const pugi::xml_node frame)
    {
        for (const pugi::xml_node content : frame.children()) {
            if (content.type() != pugi::node_element)
                continue;
            const char* name = content.name();
            if (name == names_.textBox || name == names_.image)
                return paragraphs(content);
            // Descriptions and outlines of the frame itself come before what it holds.
            const char* colon = std::strchr(name, ':');
            const std::string local = colon ? colon + 1 : name;
            if (local == "title" || local == "desc" || local == "event-listeners" || local == "glue-point"
                || local == "contour-polygon" || local == "contour-path" || local == "image-map")
                continue;
            return {};
        }
        return {};
    }

    void collect(const pugi::xml_node container, QList<Shape>& shapes, int depth = 0)
    {
        for (const pugi::xml_node node : container.children()) {
            const char* name = node.name();
            if (name == names_.group || name == names_.link) {
                if (depth < kMaxNesting)
                    collect(node, shapes, depth + 1);
                continue;
            }
            const bool frame = name == names_.frame;
            if (!frame && !names_.isTextShape(name))
                continue;
            Shape shape = frame ? presentationRole(node) : Shape();
            shape.text = frame ? frameText(node) : paragraphs(node);
            shapes << shape;
        }
    }

    // Whether a frame is one of the page's presentation objects (its placeholders), and of
    // which kind: a frame with a presentation class is one when it has a presentation
    // style; header, footer, date and page number always are. Other shapes never are,
    // whatever class they name.
    Shape presentationRole(const pugi::xml_node frame) const
    {
        Shape shape;
        const std::string kind = frame.attribute(names_.presentationClass.c_str()).value();
        if (kind.empty())
            return shape;
        static const std::map<std::string, QString> decorations = {
            {"header", QStringLiteral("hdr")},
            {"footer", QStringLiteral("ftr")},
            {"date-time", QStringLiteral("dt")},
            {"page-number", QStringLiteral("sldNum")},
        };
        if (const auto it = decorations.find(kind); it != decorations.end()) {
            shape.placeholder = true;
            shape.placeholderType = it->second;
        } else if (frame.attribute(names_.presentationStyle.c_str())) {
            shape.placeholder = true;
            // The notes and outline objects are a notes page's body.
            shape.placeholderType = kind == "notes" || kind == "outline" ? QStringLiteral("body")
                                                                          : QString::fromStdString(kind);
        }
        return shape;
    }

    const OdfVocabulary& names_;
    qint64 spaceBudget_;
};

bool startsWithZipHeader(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) && file.read(4) == QByteArray("PK\x03\x04", 4);
}

} // namespace

PresentationText readPresentationText(const QString& pptxPath, qint64 maxXmlBytes)
{
    PresentationText result;
    const QString shown = QFileInfo(pptxPath).fileName();
    Parts parts;
    QString error;
    const auto xmlPart = [](const std::string& name) {
        return name.size() > 4 && (endsWith(name, ".xml") || endsWith(name, ".rels"));
    };
    if (!readParts(pptxPath, maxXmlBytes, xmlPart, parts, error)) {
        result.errorText = QStringLiteral("%1 cannot be read as a PowerPoint deck: %2").arg(shown, error);
        return result;
    }
    // The package's main part is named by its root relationships.
    std::string presentationPart = "ppt/presentation.xml";
    for (const auto& [id, target] : relationships(parts, "", "/officeDocument"))
        presentationPart = target;
    pugi::xml_document presentation;
    if (!parse(parts, presentationPart, presentation)) {
        result.errorText = QStringLiteral("%1 is not a PowerPoint deck: it has no presentation part.").arg(shown);
        return result;
    }
    const std::map<std::string, std::string> slideParts = relationships(parts, presentationPart, "/slide");
    for (const pugi::xml_node id : child(presentation.document_element(), "sldIdLst").children()) {
        if (!named(id, "sldId"))
            continue;
        const char* rid = "";
        for (const pugi::xml_attribute a : id.attributes()) {
            const std::string n = a.name();
            if (n.size() >= 3 && n.compare(n.size() - 3, 3, ":id") == 0)
                rid = a.value();
        }
        const auto part = slideParts.find(rid);
        result.slides << (part == slideParts.end() ? SlideText() : readSlide(parts, part->second));
    }
    return result;
}

} // namespace office

namespace office {

PresentationText readOpenDocumentText(const QString& path, qint64 maxXmlBytes)
{
    PresentationText result;
    const QString shown = QFileInfo(path).fileName();
    const auto refuse = [&](const QString& why) {
        result.errorText = QStringLiteral("%1 cannot be read as an OpenDocument presentation: %2").arg(shown, why);
        return result;
    };
    // A package (.odp) keeps the slides in its part content.xml; a flat document (.fodp)
    // is that XML itself.
    std::string xml;
    if (startsWithZipHeader(path)) {
        Parts parts;
        QString error;
        if (!readParts(path, maxXmlBytes, [](const std::string& name) { return name == "content.xml"; }, parts,
                       error))
            return refuse(error);
        if (!parts.count("content.xml"))
            return refuse(QStringLiteral("it has no content part"));
        xml = std::move(parts["content.xml"]);
    } else {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return refuse(file.errorString());
        if (file.size() > maxXmlBytes)
            return refuse(QStringLiteral("its XML is more than %1 bytes").arg(maxXmlBytes));
        xml.resize(size_t(file.size()));
        if (file.read(xml.data(), qint64(xml.size())) != qint64(xml.size()))
            return refuse(file.errorString());
    }

    pugi::xml_document doc;
    const qint64 xmlBytes = qint64(xml.size());
    // White space between the pieces of a paragraph counts.
    const pugi::xml_parse_result parsed
        = doc.load_buffer_inplace(xml.data(), xml.size(), pugi::parse_default | pugi::parse_ws_pcdata);
    if (!parsed)
        return refuse(QString::fromUtf8(parsed.description()));
    const pugi::xml_node root = doc.document_element();
    const OdfVocabulary names{OdfNames(root)};
    const pugi::xml_node presentation = root.child(names.body.c_str()).child(names.presentation.c_str());
    if (!presentation) {
        result.errorText = QStringLiteral("%1 is not an OpenDocument presentation: it has no slides part.").arg(shown);
        return result;
    }
    OdfReader reader(names, xmlBytes);
    for (const pugi::xml_node page : presentation.children(names.page.c_str()))
        result.slides << slideFromShapes(reader.shapesOf(page), reader.shapesOf(page.child(names.notes.c_str())));
    return result;
}

} // namespace office
