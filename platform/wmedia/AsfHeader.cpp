#include "AsfHeader.h"

#include "SafeFile.h"

#include <QFile>
#include <QFileInfo>
#include <QUuid>
#include <QtEndian>

namespace wmedia {

namespace {

// Objects are a GUID, a 64-bit size (the object's own 24 bytes included) and their fields.
constexpr qint64 kObjectHead = 24;
// The header object adds its object count and two reserved bytes.
constexpr qint64 kHeaderHead = 30;
constexpr qint64 kFilePropertiesSize = 104;
constexpr qint64 kFileSizeOffset = 40;
constexpr qint64 kPrerollOffset = 80;
constexpr qint64 kFlagsOffset = 88;
// Headers of real files hold a few kilobytes; this bound keeps a damaged size from
// asking for memory.
constexpr qint64 kMaxHeaderSize = 64LL * 1024 * 1024;

// A GUID as ASF stores it: the first three fields little-endian, the rest as written.
QByteArray guid(const char* text)
{
    const QUuid id = QUuid::fromString(QLatin1String(text));
    QByteArray bytes;
    char le[4];
    qToLittleEndian<quint32>(id.data1, le);
    bytes.append(le, 4);
    qToLittleEndian<quint16>(id.data2, le);
    bytes.append(le, 2);
    qToLittleEndian<quint16>(id.data3, le);
    bytes.append(le, 2);
    bytes.append(reinterpret_cast<const char*>(id.data4), 8);
    return bytes;
}

const QByteArray& headerGuid()
{
    static const QByteArray g = guid("{75B22630-668E-11CF-A6D9-00AA0062CE6C}");
    return g;
}
const QByteArray& dataGuid()
{
    static const QByteArray g = guid("{75B22636-668E-11CF-A6D9-00AA0062CE6C}");
    return g;
}
const QByteArray& filePropertiesGuid()
{
    static const QByteArray g = guid("{8CABDCA1-A947-11CF-8EE4-00C00C205365}");
    return g;
}
const QByteArray& scriptCommandGuid()
{
    static const QByteArray g = guid("{1EFB1A30-0B62-11D0-A39B-00A0C90348F6}");
    return g;
}
// The reserved field of the script command object.
const QByteArray& scriptReservedGuid()
{
    static const QByteArray g = guid("{4B1ACBE3-100B-11D0-A39B-00A0C90348F6}");
    return g;
}

template <typename T>
void put(QByteArray& bytes, T value)
{
    char le[sizeof(T)];
    qToLittleEndian(value, le);
    bytes.append(le, sizeof(T));
}

template <typename T>
T get(const QByteArray& bytes, qint64 offset)
{
    return qFromLittleEndian<T>(bytes.constData() + offset);
}

// A text with its closing zero, as UTF-16LE, after its length in characters.
void putText(QByteArray& bytes, const QString& text)
{
    put<quint16>(bytes, quint16(text.size() + 1));
    for (const QChar c : text)
        put<quint16>(bytes, c.unicode());
    put<quint16>(bytes, 0);
}

// The script command object of these commands, as the header holds it. Its times
// are presentation times, which in ASF count from the start of the preroll like the
// times of the packets and of the marker object.
QByteArray scriptCommandObject(const QList<ScriptCommand>& commands, quint64 prerollMs)
{
    QStringList types;
    for (const ScriptCommand& c : commands)
        if (!types.contains(c.type))
            types << c.type;
    QByteArray body;
    body.append(scriptReservedGuid());
    put<quint16>(body, quint16(commands.size()));
    put<quint16>(body, quint16(types.size()));
    for (const QString& type : types)
        putText(body, type);
    for (const ScriptCommand& c : commands) {
        put<quint32>(body, quint32(quint64(c.milliseconds) + prerollMs));
        put<quint16>(body, quint16(types.indexOf(c.type)));
        putText(body, c.command);
    }
    QByteArray object = scriptCommandGuid();
    put<quint64>(object, quint64(kObjectHead + body.size()));
    object.append(body);
    return object;
}

} // namespace

QString writeScriptCommands(const QString& file, const QList<ScriptCommand>& commands)
{
    if (commands.isEmpty())
        return {};
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly))
        return QStringLiteral("it cannot be read: %1").arg(in.errorString());
    const qint64 fileSize = in.size();
    const QByteArray head = in.read(kHeaderHead);
    const QString damaged = QStringLiteral("it is not an ASF file with a readable header");
    if (head.size() != kHeaderHead || !head.startsWith(headerGuid()))
        return damaged;
    const quint64 headerSize = get<quint64>(head, 16);
    // The data object follows the header and is at least its own 50 bytes.
    if (headerSize < quint64(kHeaderHead) || headerSize > quint64(kMaxHeaderSize)
        || headerSize + 50 > quint64(fileSize))
        return damaged;
    in.seek(0);
    const QByteArray header = in.read(qint64(headerSize));
    const QByteArray dataHead = in.read(16);
    if (header.size() != qint64(headerSize) || dataHead != dataGuid())
        return damaged;

    // The header's objects, but for a script command object it had.
    QByteArray objects;
    quint32 kept = 0;
    qint64 fileProperties = -1;
    for (qint64 at = kHeaderHead; at < qint64(headerSize);) {
        if (qint64(headerSize) - at < kObjectHead)
            return damaged;
        const quint64 size = get<quint64>(header, at + 16);
        if (size < quint64(kObjectHead) || size > quint64(qint64(headerSize) - at))
            return damaged;
        const QByteArray id = header.mid(at, 16);
        if (id != scriptCommandGuid()) {
            if (id == filePropertiesGuid()) {
                if (size < quint64(kFilePropertiesSize) || fileProperties >= 0)
                    return damaged;
                fileProperties = objects.size();
            }
            objects.append(header.constData() + at, qint64(size));
            ++kept;
        }
        at += qint64(size);
    }
    // The objects must fill the header exactly; the count is not checked, as ffmpeg leaves
    // its marker object out of it. The new header gives the true count.
    if (fileProperties < 0)
        return damaged;

    const quint64 prerollMs = get<quint64>(objects, fileProperties + kPrerollOffset);
    for (const ScriptCommand& c : commands) {
        if (c.milliseconds < 0 || quint64(c.milliseconds) + prerollMs > 0xFFFFFFFFULL)
            return QStringLiteral("the %1 command at %2 ms lies beyond the longest time the file can give it")
                .arg(c.type)
                .arg(c.milliseconds);
    }
    const QByteArray script = scriptCommandObject(commands, prerollMs);
    const qint64 newHeaderSize = kHeaderHead + objects.size() + script.size();
    const qint64 newFileSize = fileSize - qint64(headerSize) + newHeaderSize;
    // The file size is given unless the file was written as a broadcast.
    if (!(get<quint32>(objects, fileProperties + kFlagsOffset) & 1)) {
        char le[8];
        qToLittleEndian<quint64>(quint64(newFileSize), le);
        objects.replace(fileProperties + kFileSizeOffset, 8, QByteArray(le, 8));
    }
    QByteArray newHeader = headerGuid();
    put<quint64>(newHeader, quint64(newHeaderSize));
    put<quint32>(newHeader, kept + 1);
    newHeader.append(head.constData() + 28, 2); // the two reserved bytes as they were
    newHeader.append(objects);
    newHeader.append(script);

    SafeFile out(file);
    if (!out.open() || !out.write(newHeader))
        return QStringLiteral("it cannot be written: %1").arg(out.errorString());
    in.seek(qint64(headerSize));
    while (!in.atEnd()) {
        const QByteArray block = in.read(1 << 20);
        if (block.isEmpty())
            return QStringLiteral("it cannot be read: %1").arg(in.errorString());
        if (!out.write(block))
            return QStringLiteral("it cannot be written: %1").arg(out.errorString());
    }
    if (out.size() != newFileSize)
        return QStringLiteral("it changed while it was rewritten");
    if (!out.commit())
        return QStringLiteral("it cannot be written: %1").arg(out.errorString());
    return {};
}

} // namespace wmedia
