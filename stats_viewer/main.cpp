#include "StatsMainFrm.h"

#include "AppPath.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    // The order form shows pages of the hosting service in QtWebEngine.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("OrbetteStats"));
    MainFrm window;
    window.show();
    window.Form_Load(GetAppPath());
    return app.exec();
}
