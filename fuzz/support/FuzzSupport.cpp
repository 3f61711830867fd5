/*
 * Gives fuzz targets a Qt application, a scratch folder for inputs that must be read from disk,
 * and a prompter that answers by itself. Each is set up on first use and kept for the process, so
 * repeated calls are cheap. A folder or file that cannot be made ends the process.
 */
#include "FuzzSupport.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <memory>

namespace fuzz {

namespace {
// Qt keeps a reference to argc and the argv pointer, so both must outlive the application object.
int argc = 1;
char name[] = "fuzz";
char* argv[] = {name, nullptr};
} // namespace

void ensureApplication()
{
    if (QCoreApplication::instance())
        return;
    static QCoreApplication app(argc, argv);
}

void ensureGuiApplication()
{
    if (QCoreApplication::instance())
        return;
    // Must come before the constructor, which is where Qt chooses its platform plug-in.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    new QApplication(argc, argv);
}

QString scratchFolder()
{
    static QTemporaryDir folder;
    if (!folder.isValid())
        qFatal("fuzz: no scratch folder could be made: %s", qPrintable(folder.errorString()));
    return folder.path();
}

QString writeScratchFile(const QString& name, const uint8_t* data, size_t size)
{
    const QString path = scratchFolder() + QLatin1Char('/') + name;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)
        || file.write(reinterpret_cast<const char*>(data), qint64(size)) != qint64(size))
        qFatal("fuzz: %s could not be written", qPrintable(path));
    return path;
}

QMessageBox::StandardButton SilentPrompter::message(QWidget*, const QString&, const QString&,
                                                    QMessageBox::StandardButtons buttons, Icon)
{
    // First means lowest bit: for Ok | Cancel, 0x400 comes before 0x400000, so Ok is returned.
    for (int bit = 0; bit < 32; ++bit) {
        const auto button = QMessageBox::StandardButton(1u << bit);
        if (buttons.testFlag(button))
            return button;
    }
    return QMessageBox::Ok;
}

void SilentPrompter::installOnce()
{
    static bool installed = false;
    if (installed)
        return;
    Prompter::install(std::make_unique<SilentPrompter>());
    installed = true;
}

} // namespace fuzz
