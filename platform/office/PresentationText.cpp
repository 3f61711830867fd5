#include "PresentationText.h"

#include <QDir>
#include <QFileInfo>

#include <archive.h>
#include <archive_entry.h>
#include <pugixml.hpp>

#include <cstring>
#include <map>
#include <memory>
#include <string>

namespace office {

namespace {

using Parts = std::map<std::string, std::string>;

// The XML parts of the package, by their names inside it. Only parts below a size that no
// real deck's XML reaches are taken, and no more than maxTotal bytes of them in all, so a
// crafted archive cannot exhaust memory or time.
bool readParts(const QString& path, qint64 maxTotal, Parts& parts, QString& error)
{
    constexpr la_int64_t kMaxPart = 64 * 1024 * 1024;
    qint64 total = 0;
    std::unique_ptr<archive, decltype(&archive_read_free)> a(archive_read_new(), archive_read_free);
    archive_read_support_format_zip(a.get());
    const QByteArray name = QFile::encodeName(path);
    if (archive_read_open_filename(a.get(), name.constData(), 64 * 1024) != ARCHIVE_OK) {
        error = QString::fromLocal8Bit(archive_error_string(a.get()));
        return false;
    }
    archive_entry* entry = nullptr;
    int status = ARCHIVE_OK;
    while ((status = archive_read_next_header(a.get(), &entry)) == ARCHIVE_OK) {
        const std::string entryName = archive_entry_pathname(entry) ? archive_entry_pathname(entry) : "";
        const bool wanted = entryName.size() > 4
            && (entryName.compare(entryName.size() - 4, 4, ".xml") == 0
                || entryName.compare(entryName.size() - 5, 5, ".rels") == 0);
        if (!wanted || archive_entry_size(entry) > kMaxPart) {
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
            error = QString::fromLocal8Bit(archive_error_string(a.get()));
            return false;
        }
        parts[entryName] = std::move(data);
    }
    if (status != ARCHIVE_EOF) {
        error = QString::fromLocal8Bit(archive_error_string(a.get()));
        return false;
    }
    return true;
}

bool parse(const Parts& parts, const std::string& name, pugi::xml_document& doc)
{
    const auto it = parts.find(name);
    return it != parts.end() && doc.load_buffer(it->second.data(), it->second.size());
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
void collectShapes(const pugi::xml_node tree, QList<Shape>& shapes)
{
    for (const pugi::xml_node node : tree.children()) {
        if (named(node, "grpSp")) {
            collectShapes(node, shapes);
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

SlideText readSlide(const Parts& parts, const std::string& slidePart)
{
    SlideText slide;
    bool titleFound = false;
    for (const Shape& shape : shapesOf(parts, slidePart)) {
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
    for (const auto& [id, notesPart] : relationships(parts, slidePart, "/notesSlide")) {
        QString body, lastText;
        for (const Shape& shape : shapesOf(parts, notesPart)) {
            if (shape.text.isEmpty() || isPageDecoration(shape))
                continue;
            if (body.isEmpty() && shape.placeholder && shape.placeholderType == QLatin1String("body"))
                body = shape.text;
            lastText = shape.text;
        }
        slide.notes = body.isEmpty() ? lastText : body;
        break;
    }
    return slide;
}

} // namespace

PresentationText readPresentationText(const QString& pptxPath, qint64 maxXmlBytes)
{
    PresentationText result;
    const QString shown = QFileInfo(pptxPath).fileName();
    Parts parts;
    QString error;
    if (!readParts(pptxPath, maxXmlBytes, parts, error)) {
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
