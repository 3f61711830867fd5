#pragma once
// Helpers of the authoring program's fuzz targets: one scratch folder per process
// for readers that take a path, and a prompter that answers every message at once.
#include "Prompter.h"

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>

namespace fuzz {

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
