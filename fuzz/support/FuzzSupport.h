#pragma once
// Small helpers shared by the fuzz targets.
#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>

namespace fuzz {

// The input as bytes, without copying.
inline QByteArray bytes(const uint8_t* data, size_t size)
{
    return QByteArray::fromRawData(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
}

// The input read as UTF-8 text, as the readers get it from a file or a reply.
inline QString text(const uint8_t* data, size_t size)
{
    return QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
}

// Makes sure a QCoreApplication exists (some readers use Qt's event loop or
// application-wide state). Call from LLVMFuzzerInitialize.
void ensureApplication();
// The same with a QApplication on the offscreen platform, for readers that use
// fonts, pictures or widgets.
void ensureGuiApplication();

} // namespace fuzz
