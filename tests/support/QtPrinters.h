#pragma once

// How GoogleTest prints Qt's values when an assertion fails: as what they hold
// ("Captured 3 frames"), not as the bytes of the object ("2-byte object <43-00>
// ..."). The build hands this header first to every source that uses
// GoogleTest, so that each comparison of Qt values finds these. Only the types
// that tests compare are here. (A source without QtGui, such as a library of
// test media, reads the QtGui headers all the same: nothing it calls needs them.)

#include <QtCore/QByteArray>
#include <QtCore/QCryptographicHash>
#include <QtCore/QDateTime>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QJsonValue>
#include <QtCore/QMetaType>
#include <QtCore/QObject>
#include <QtCore/QPoint>
#include <QtCore/QRect>
#include <QtCore/QSize>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QVariant>
#include <QtGui/QColor>
#include <QtGui/QFont>
#include <QtGui/QImage>

#include <cstdio>
#include <ostream>
#include <string>
#include <string_view>

namespace orbette_test_print {

// Bytes in double quotes, with quotes, backslashes and control characters
// escaped as C writes them; other bytes (UTF-8 text) as they are.
inline void quoted(std::string_view bytes, std::ostream* out)
{
    *out << '"';
    for (const char c : bytes) {
        switch (c) {
        case '"': *out << "\\\""; break;
        case '\\': *out << "\\\\"; break;
        case '\n': *out << "\\n"; break;
        case '\r': *out << "\\r"; break;
        case '\t': *out << "\\t"; break;
        default:
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "\\x%02X", static_cast<unsigned char>(c));
                *out << escaped;
            } else {
                *out << c;
            }
        }
    }
    *out << '"';
}

} // namespace orbette_test_print

inline void PrintTo(const QByteArray& bytes, std::ostream* out)
{
    orbette_test_print::quoted(std::string_view(bytes.constData(), size_t(bytes.size())), out);
}

inline void PrintTo(const QString& text, std::ostream* out)
{
    PrintTo(text.toUtf8(), out);
}

inline void PrintTo(const QStringList& list, std::ostream* out)
{
    *out << '{';
    for (qsizetype i = 0; i < list.size(); ++i) {
        *out << (i == 0 ? " " : ", ");
        PrintTo(list[i], out);
    }
    *out << (list.isEmpty() ? "}" : " }");
}

inline void PrintTo(const QVariant& value, std::ostream* out)
{
    if (!value.isValid()) {
        *out << "QVariant()";
        return;
    }
    *out << value.typeName() << '(';
    switch (value.typeId()) {
    case QMetaType::QString:
        PrintTo(value.toString(), out);
        break;
    case QMetaType::QStringList:
        PrintTo(value.toStringList(), out);
        break;
    case QMetaType::QByteArray:
        PrintTo(value.toByteArray(), out);
        break;
    default:
        *out << value.toString().toStdString();
    }
    *out << ')';
}

// x,y widthxheight
inline void PrintTo(const QRect& r, std::ostream* out)
{
    *out << r.x() << "," << r.y() << " " << r.width() << "x" << r.height();
}

inline void PrintTo(const QSize& size, std::ostream* out)
{
    *out << size.width() << "x" << size.height();
}

inline void PrintTo(const QPoint& point, std::ostream* out)
{
    *out << point.x() << "," << point.y();
}

// #AARRGGBB, or "invalid"
inline void PrintTo(const QColor& colour, std::ostream* out)
{
    *out << (colour.isValid() ? colour.name(QColor::HexArgb).toStdString() : std::string("invalid"));
}

inline void PrintTo(const QFont& font, std::ostream* out)
{
    *out << font.toString().toStdString();
}

// Its size, format and a digest of its pixels, which tells two pictures of one
// size apart.
inline void PrintTo(const QImage& image, std::ostream* out)
{
    if (image.isNull()) {
        *out << "QImage(null)";
        return;
    }
    QCryptographicHash digest(QCryptographicHash::Sha1);
    for (int y = 0; y < image.height(); ++y)
        digest.addData(QByteArrayView(reinterpret_cast<const char*>(image.constScanLine(y)),
                                      qsizetype(image.bytesPerLine())));
    *out << "QImage(" << image.width() << "x" << image.height() << ", format " << int(image.format())
         << ", pixels " << digest.result().toHex().left(12).toStdString() << ")";
}

// ISO 8601, with milliseconds and the time zone of a date and time.
inline void PrintTo(const QDate& date, std::ostream* out)
{
    *out << (date.isValid() ? date.toString(Qt::ISODate).toStdString() : std::string("invalid date"));
}

inline void PrintTo(const QTime& time, std::ostream* out)
{
    *out << (time.isValid() ? time.toString(Qt::ISODateWithMs).toStdString() : std::string("invalid time"));
}

inline void PrintTo(const QDateTime& moment, std::ostream* out)
{
    *out << (moment.isValid() ? moment.toString(Qt::ISODateWithMs).toStdString() : std::string("invalid date and time"));
}

// JSON, compact.
inline void PrintTo(const QJsonValue& value, std::ostream* out)
{
    switch (value.type()) {
    case QJsonValue::Array:
        *out << QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact).toStdString();
        break;
    case QJsonValue::Object:
        *out << QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact).toStdString();
        break;
    case QJsonValue::String:
        PrintTo(value.toString(), out);
        break;
    case QJsonValue::Undefined:
        *out << "undefined";
        break;
    default: // null, a Boolean or a number: as JSON writes it inside an array
        *out << QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact).mid(1).chopped(1).toStdString();
    }
}

inline void PrintTo(const QJsonValueConstRef& value, std::ostream* out)
{
    PrintTo(QJsonValue(value), out);
}

inline void PrintTo(const QJsonArray& array, std::ostream* out)
{
    PrintTo(QJsonValue(array), out);
}

inline void PrintTo(const QJsonObject& object, std::ostream* out)
{
    PrintTo(QJsonValue(object), out);
}

inline void PrintTo(const QMetaType& type, std::ostream* out)
{
    *out << (type.isValid() ? type.name() : "QMetaType()");
}

// Its class and object name.
inline void PrintTo(const QObject& object, std::ostream* out)
{
    *out << object.metaObject()->className() << "(\"" << object.objectName().toStdString() << "\")";
}
