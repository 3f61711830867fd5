#pragma once

// With ORBETTE_SCREENSHOT_DIR set, tests save the screen at the steps they
// name, after letting the windows map and paint.

#include <QApplication>
#include <QElapsedTimer>
#include <QPixmap>
#include <QScreen>
#include <QString>

inline void screenshot(const char* name)
{
    const QString folder = qEnvironmentVariable("ORBETTE_SCREENSHOT_DIR");
    if (folder.isEmpty())
        return;
    QElapsedTimer painted;
    painted.start();
    while (painted.elapsed() < 700)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    QGuiApplication::primaryScreen()->grabWindow(0).save(folder + QLatin1Char('/')
                                                         + QString::fromLatin1(name) + ".png");
}
