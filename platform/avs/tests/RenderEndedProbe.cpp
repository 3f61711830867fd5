#include "Renderer.h"
#include "Script.h"

#include <QCoreApplication>
#include <QString>
#include <QTimer>

#include <cstdio>

// Renders a script into a file in the program itself, as the authoring program's preview and
// exports do, until something ends it from outside: RenderEndedProbe <script> <output>.
// Prints "done" or the reason it failed.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 3)
        return 2;
    int code = 1;
    QTimer::singleShot(0, &app, [&] {
        const avs::Script script = avs::Script::fromFile(QString::fromLocal8Bit(argv[1]));
        const avs::RenderResult r =
            avs::Renderer::renderToFile(script, QString::fromLocal8Bit(argv[2]), {QStringLiteral("-c:v"), QStringLiteral("mpeg4")});
        std::printf("%s\n", r.ok ? "done" : qPrintable(r.errorText));
        std::fflush(stdout);
        code = r.ok ? 0 : 1;
        app.quit();
    });
    app.exec();
    return code;
}
