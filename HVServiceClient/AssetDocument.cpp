/*
 * Builds the ASSET document as text, from pieces kept in pugixml documents. The add methods append
 * finished elements to two member documents, one for metadata and one for files with their layout,
 * and toXml prints those between the start tag of ASSET and an end tag it writes itself. The line
 * breaks and tabs are text nodes of the tree, so the order of the append calls is the order of the
 * bytes. Nothing is removed by printing, so toXml can be called again, and add calls made in
 * between show up in the next result.
 */
#include "AssetDocument.h"

#include "XmlTextHelpers.h"

#include <QLocale>

namespace hvsc {

namespace {

// Elements and attributes as the service reads them; ASSET and RELATION
// carry their attributes in single quotes, the rest in double quotes.
constexpr unsigned kSingleQuoted = XmlCompact | pugi::format_no_empty_element_tags;
// Raw format adds no indentation or line breaks of its own, so the layout comes from the text
// nodes alone. Without format_no_empty_element_tags an element such as SERVER would print as one
// self-closing tag instead of a start and an end tag.
constexpr unsigned kDoubleQuoted =
    pugi::format_raw | pugi::format_no_declaration | pugi::format_no_empty_element_tags;

// Appends without looking for an attribute of the same name, so a second call with one name would
// give the element that attribute twice. The order of the calls is the order in the output.
void setAttribute(pugi::xml_node element, const char* name, const QString& value)
{
    // The temporary UTF-8 array lives until the end of this statement, which is enough because
    // set_value copies the characters.
    element.append_attribute(name).set_value(XmlLegalText(value).toUtf8().constData());
}

// Returns the new element so that the caller can still add attributes; they print in the start tag
// although the text was added first.
pugi::xml_node textElement(pugi::xml_node parent, const char* name, const QString& text)
{
    pugi::xml_node element = parent.append_child(name);
    AppendText(element, text);
    return element;
}

// The line break and indentation in front of the next line of a
// REPRESENTATION, which is `tabs` deep.
void newLine(pugi::xml_node parent, int tabs)
{
    // For tabs = 2 the text is CR, LF and two tab characters. pugixml prints these characters in
    // text as they are, not as character references.
    const QByteArray text = "\r\n" + QByteArray(tabs, '\t');
    parent.append_child(pugi::node_pcdata).set_value(text.constData());
}

pugi::xml_node line(pugi::xml_node parent, const char* name, int tabs)
{
    newLine(parent, tabs);
    return parent.append_child(name);
}

void appendMetadata(pugi::xml_node parent, const QString& label, const QString& data)
{
    pugi::xml_node element = parent.append_child("METADATA");
    setAttribute(element, "tag", label);
    AppendCData(element, data);
}

}  // namespace

AssetDocument::AssetDocument(const QString& assetType, int folderId)
    : type_(assetType), folderId_(folderId)
{
}

// The C locale keeps month names, digits and the AM/PM mark independent of the machine. With AP in
// the pattern the hour runs from 1 to 12, so nine seconds past midnight on 5 December 2007 gives
// "12/5/2007 12:00:09 AM".
QString AssetDocument::formatActiveDate(const QDateTime& local)
{
    return QLocale::c().toString(local, QStringLiteral("M/d/yyyy h:mm:ss AP"));
}

void AssetDocument::addMetadata(const QString& label, const QString& data)
{
    appendMetadata(metadata_, label, data);
}

// Fills the LOCATION that addRepresentation has already placed in the tree. Children have to be
// appended from top to bottom, and each closing newLine uses the depth of the end tag it stands
// before: 5 for FILE, 4 for PATH, 3 for LOCATION.
void AssetDocument::addStoredFile(const File& file)
{
    pugi::xml_node location = addRepresentation(file, false);
    setAttribute(location, "type", QStringLiteral("file"));
    line(location, "SERVER", 4);
    line(location, "USERNAME", 4);
    line(location, "PASSWORD", 4);
    pugi::xml_node path = line(location, "PATH", 4);
    AppendCData(line(path, "DIRECTORY", 5), QString());
    pugi::xml_node fileElement = line(path, "FILE", 5);
    newLine(fileElement, 6);
    pugi::xml_node name = textElement(fileElement, "NAME", file.guid);
    // The stored identifier is the text of NAME, and the name the file had here goes into the
    // attribute.
    setAttribute(name, "rename", file.filename);
    newLine(fileElement, 5);
    newLine(path, 4);
    newLine(location, 3);
}

void AssetDocument::addUnmanagedFile(const File& file)
{
    pugi::xml_node location = addRepresentation(file, true);
    setAttribute(location, "type", QStringLiteral("unmanaged"));
    newLine(location, 4);
    textElement(location, "URL", file.url);
    newLine(location, 3);
}

// Appends a whole REPRESENTATION, with its leading tab and trailing CR LF, and returns the still
// empty LOCATION inside it. An xml_node is a light handle, so what the caller appends to the
// returned value lands in representations_.
pugi::xml_node AssetDocument::addRepresentation(const File& file, bool unmanaged)
{
    representations_.append_child(pugi::node_pcdata).set_value("\t");
    pugi::xml_node rep = representations_.append_child("REPRESENTATION");
    setAttribute(rep, "reptype", file.repType);
    setAttribute(rep, "filetype", file.fileType);
    setAttribute(rep, "language", QStringLiteral("ENGLISH"));
    setAttribute(rep, "bandwidth", QString::number(file.bw));
    setAttribute(rep, "width", QString::number(file.width));
    setAttribute(rep, "height", QString::number(file.height));
    if (unmanaged)
        setAttribute(rep, "size", QString::number(file.size));
    // The label decides: a file with metadata text but an empty label gets no METADATA element.
    if (!file.metadataLabel.isEmpty()) {
        newLine(rep, 2);
        // StripControlChars works on this copy, as the file is const. Metadata of the asset itself
        // takes the other way, through addMetadata, and is not stripped.
        QString text = file.metadata;
        appendMetadata(rep, file.metadataLabel, StripControlChars(text));
    }
    pugi::xml_node files = line(rep, "FILES", 2);
    pugi::xml_node location = line(files, "LOCATION", 3);
    newLine(files, 2);
    newLine(rep, 1);
    representations_.append_child(pugi::node_pcdata).set_value("\r\n");
    // The caller fills the location; its own line breaks go before its end.
    return location;
}

QByteArray AssetDocument::toXml() const
{
    pugi::xml_document asset;
    pugi::xml_node root = asset.append_child("ASSET");
    setAttribute(root, "type", type_);
    setAttribute(root, "folder_id", QString::number(folderId_));
    if (preventDmp_)
        setAttribute(root, "nodmp", QStringLiteral("true"));
    if (!parentGuid_.isEmpty())
        setAttribute(root, "ownerAssetID", QStringLiteral("1"));
    // The element with nothing inside prints as its start and end tag.
    QByteArray xml = XmlBytes(root, kSingleQuoted);
    // Cuts the 8 characters of the end tag (sizeof counts 9 with the terminating zero), so that
    // the children can be added behind the start tag. This needs a root without children and
    // output that ends exactly with that tag.
    xml.chop(static_cast<qsizetype>(sizeof("</ASSET>") - 1));

    pugi::xml_document head;
    textElement(head, "STATUS", QStringLiteral("ACTIVE"));
    // Without a valid date the clock is read here, so two calls of toXml can give different
    // ACTIVEDATE values.
    textElement(head, "ACTIVEDATE",
                formatActiveDate(activeDate_.isValid() ? activeDate_
                                                       : QDateTime::currentDateTime()));
    textElement(head, "NAME", name_);
    textElement(head, "DESCRIPTION", description_);
    for (pugi::xml_node node : head.children())
        xml += XmlBytes(node, kDoubleQuoted);
    for (pugi::xml_node node : metadata_.children())
        xml += XmlBytes(node, kDoubleQuoted);
    // children() also yields the text nodes between the elements, which is how the tabs and line
    // breaks around each REPRESENTATION get into the output.
    for (pugi::xml_node node : representations_.children())
        xml += XmlBytes(node, kDoubleQuoted);
    // The same test wrote ownerAssetID above, so the attribute and the RELATION element appear
    // together or not at all.
    if (!parentGuid_.isEmpty()) {
        pugi::xml_document relation;
        pugi::xml_node element = relation.append_child("RELATION");
        setAttribute(element, "type", QStringLiteral("ZOOMFILE"));
        setAttribute(element, "parent_guid", parentGuid_);
        xml += XmlBytes(element, kSingleQuoted);
    }
    xml += "</ASSET>";
    return xml;
}

}  // namespace hvsc
