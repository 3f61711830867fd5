#include "MainFrm.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Orbette"));
    QApplication::setApplicationVersion(QStringLiteral("%1.%2.%3")
                                            .arg(ORBETTE_VERSION_MAJOR)
                                            .arg(ORBETTE_VERSION_MINOR)
                                            .arg(ORBETTE_VERSION_PATCH));
    MainFrm window;
    window.show();
    return app.exec();
}
