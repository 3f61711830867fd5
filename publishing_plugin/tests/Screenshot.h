#pragma once

// With ORBETTE_SCREENSHOT_DIR set, tests save the screen at the steps they
// name, after letting the windows map and paint.

#include "WaitUntil.h"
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
    testsupport::runEventsFor(700);
    QGuiApplication::primaryScreen()->grabWindow(0).save(folder + QLatin1Char('/')
                                                         + QString::fromLatin1(name) + ".png");
}
