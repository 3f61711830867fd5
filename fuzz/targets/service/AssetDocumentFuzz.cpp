// The ASSET document carries names, descriptions, metadata and file names that come
// from the user's files and the upload pages' replies. Whatever they hold, the document
// must stay one well-formed ASSET element that holds them as text.
#include "AssetDocument.h"
#include "FuzzSupport.h"

#include <pugixml.hpp>

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The input is the values, separated by NUL characters.
    const QStringList values = fuzz::text(data, size).split(QChar(u'\0'));
    const auto value = [&values](int i) { return i < values.size() ? values.at(i) : QString(); };

    hvsc::AssetDocument document(value(0), value(1).toInt());
    document.setName(value(2));
    document.setDescription(value(3));
    document.setParentGuid(value(4));
    document.addMetadata(value(5), value(6));
    hvsc::AssetDocument::File file;
    file.repType = value(7);
    file.fileType = value(8);
    file.metadataLabel = value(9);
    file.metadata = value(10);
    file.guid = value(11);
    file.filename = value(12);
    file.width = value(13).toInt();
    document.addStoredFile(file);
    file.url = value(14);
    file.size = value(15).toLongLong();
    document.addUnmanagedFile(file);

    const QByteArray xml = document.toXml();
    pugi::xml_document parsed;
    if (!parsed.load_buffer(xml.constData(), size_t(xml.size())))
        std::abort();  // the document does not parse
    int elements = 0;
    for (pugi::xml_node n = parsed.first_child(); n; n = n.next_sibling())
        elements += n.type() == pugi::node_element;
    if (elements != 1 || QByteArray(parsed.document_element().name()) != "ASSET")
        std::abort();  // a value added or replaced elements
    return 0;
}
