#pragma once
// Small helpers shared by the fuzz targets.
#include "Prompter.h"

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
// fonts, pictures or widgets. The application object is never destroyed: the
// publishing plug-in's libraries bring in the web engine, whose OpenGL context is
// gone by the time a static application object would be destroyed at exit.
void ensureGuiApplication();

// The process's scratch folder, made on first use and removed at exit.
QString scratchFolder();

// Writes the input to `name` inside the scratch folder (replacing what was
// there) and returns the file's path.
QString writeScratchFile(const QString& name, const uint8_t* data, size_t size);

// Answers every message box with its first offered button and cancels every
// file dialog, so that a reader's error messages never wait for a user.
class SilentPrompter : public Prompter {
public:
    QMessageBox::StandardButton message(QWidget*, const QString&, const QString&,
                                        QMessageBox::StandardButtons buttons, Icon) override;
    QString openFile(QWidget*, const QString&, const QString&, const QString&,
                     const QString&) override
    {
        return {};
    }
    QString saveFile(QWidget*, const QString&, const QString&, const QString&,
                     const QString&) override
    {
        return {};
    }
    QString chooseFolder(QWidget*, const QString&, const QString&) override { return {}; }

    // Installs a SilentPrompter as the prompter in use.
    static void installOnce();
};

} // namespace fuzz
