#include "MainFrm.h"

#include "GuardedApplication.h"

int main(int argc, char* argv[])
{
    // The publishing plug-in shows pages of the hosting service in QtWebEngine,
    // which must share OpenGL contexts from before the application exists.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    // An error that reaches the event loop is shown, and the program goes on.
    GuardedApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Orbette"));
    QApplication::setApplicationVersion(QStringLiteral("%1.%2.%3")
                                            .arg(ORBETTE_VERSION_MAJOR)
                                            .arg(ORBETTE_VERSION_MINOR)
                                            .arg(ORBETTE_VERSION_PATCH));
    // The window decides when it is shown (after the settings and the
    // project), and the program ends when it has unloaded, shown or not.
    QApplication::setQuitOnLastWindowClosed(false);

    MainFrmServices services;
    services.commandLine = QApplication::arguments().value(1);
    MainFrm window(std::move(services));
    if (window.startRefused())
        return 1;
    QObject::connect(
        &window, &MainFrm::unloaded, &app, &QCoreApplication::quit, Qt::QueuedConnection);
    return app.exec();
}
