#include "DeckExport.h"
#include "PartialFile.h"

#include <QCoreApplication>
#include <QString>
#include <QTimer>

#include <cstdio>

// Imports a deck as the authoring program does, until something ends it from outside:
// DeckImportProbe <deck> <media folder>. The pictures are made in a work folder in the media
// folder, the deck's PDF is kept there, and LibreOffice runs on a kept profile. Prints "done"
// or the reason it failed.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 3)
        return 2;
    const QString deck = QString::fromLocal8Bit(argv[1]);
    const QString media = QString::fromLocal8Bit(argv[2]);
    int code = 1;
    QTimer::singleShot(0, &app, [&] {
        const WorkFolder staging(media, QStringLiteral("640_480-import"));
        const office::DeckExport imported =
            staging.isValid() ? office::exportDeck(deck, staging.path(), 640, 480, office::PictureFormat::Jpeg, {}, media)
                              : office::DeckExport{{}, 0, staging.errorString()};
        std::printf("%s\n", imported.ok() ? "done" : qPrintable(imported.errorText));
        std::fflush(stdout);
        code = imported.ok() ? 0 : 1;
        app.quit();
    });
    app.exec();
    return code;
}
