#pragma once

// A parsed SOAP reply: the first element of its body is either a Fault or the
// operation's response element, whose first child element is the return
// element. The readers below convert elements the way every operation reads
// them; each throws hvsc::ServiceFailure when a value is missing or does not
// convert. An element marked nil reads as empty text, 0, False or the zero date.

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <pugixml.hpp>

#include <memory>

namespace hvsc {

struct SoapFault {
    QString codeLocalName;
    QString codeNamespace;
    QString faultString;
    QString faultActor;
    QString detailFirst;   // text of the detail's first child element
    QString detailSecond;  // text of its second child element

    enum class Form { Bare, CodeOnly, TwoPart, ThreePart, FourPart, Long, Quiet };
    // The text of the fault box; every part the service left out counts as "".
    QString text(Form form) const;
};

class SoapReply {
public:
    // Throws ServiceFailure when `bytes` is not a SOAP envelope with a body
    // that holds an element, or holds more than kMaxElements elements.
    static SoapReply parse(const QByteArray& bytes);

    // The reply is read into memory whole, at several times its size per
    // element; more elements than this make a clear error instead.
    static constexpr qsizetype kMaxElements = 4'000'000;
    // Whether `bytes` may hold more than kMaxElements elements (every "<" that
    // could open one counts).
    static bool tooManyElements(const QByteArray& bytes);

    bool isFault() const;
    // Parts are found by name, so a fault that leaves some out is still one.
    SoapFault fault() const;

    pugi::xml_node responseElement() const { return response_; }
    // Throws when the response element has no child element.
    pugi::xml_node returnElement() const;

    // ---- readers -----------------------------------------------------------
    static QString localName(const pugi::xml_node& node);
    static QString namespaceOf(const pugi::xml_node& node);
    // The first child element called `name` (local name); throws when there is none.
    static pugi::xml_node child(const pugi::xml_node& parent, const char* name);
    static bool isNil(const pugi::xml_node& element);
    static QString toText(const pugi::xml_node& element);
    static bool toBoolean(const pugi::xml_node& element);
    static qint32 toInt(const pugi::xml_node& element);
    static qint16 toShort(const pugi::xml_node& element);
    static double toDouble(const pugi::xml_node& element);
    // An xsd:dateTime (UTC unless it names its own offset) in local time.
    static QDateTime toLocalDateTime(const pugi::xml_node& element);
    static QDateTime parseDateTime(const QString& text);  // invalid when it does not parse

private:
    std::shared_ptr<pugi::xml_document> document_;
    pugi::xml_node response_;
};

}  // namespace hvsc
