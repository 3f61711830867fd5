#pragma once
// What the service group's fuzz targets share: a prompter that answers every box at
// once (a reader that reports a bad file with a box must not wait for a click), and one
// temporary folder per process for readers that only take a path.
#include "Prompter.h"

#include <QApplication>
#include <QByteArray>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <memory>

namespace fuzz {

class SilentPrompter : public Prompter {
public:
    QMessageBox::StandardButton message(QWidget*, const QString&, const QString&,
                                        QMessageBox::StandardButtons buttons, Icon) override
    {
        return buttons.testFlag(QMessageBox::Cancel) ? QMessageBox::Cancel : QMessageBox::Ok;
    }
    QString openFile(QWidget*, const QString&, const QString&, const QString&, const QString&) override
    {
        return {};
    }
    QString saveFile(QWidget*, const QString&, const QString&, const QString&, const QString&) override
    {
        return {};
    }
    QString chooseFolder(QWidget*, const QString&, const QString&) override { return {}; }
};

// A QApplication on the offscreen platform that is never destroyed. The libraries of
// the publishing plug-in bring in the web engine, whose OpenGL context is gone by the
// time a static application object would be destroyed at exit; destroying it then
// crashes. Use instead of fuzz::ensureGuiApplication() for those targets.
inline void ensureLastingGuiApplication()
{
    if (QCoreApplication::instance())
        return;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "fuzz";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    Q_UNUSED(app);
}

inline void installSilentPrompter()
{
    Prompter::install(std::make_unique<SilentPrompter>());
}

// The process's temporary folder, made on first use and removed at exit.
inline QString scratchFolder()
{
    static QTemporaryDir dir;
    return dir.path();
}

// Writes the input to `name` in the scratch folder and returns its path.
inline QString writeScratchFile(const QString& name, const QByteArray& bytes)
{
    const QString path = scratchFolder() + QLatin1Char('/') + name;
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(bytes);
    return path;
}

} // namespace fuzz
