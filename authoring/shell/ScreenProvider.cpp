#include "ScreenProvider.h"

#include <QGuiApplication>
#include <QScreen>

QSize QtScreenProvider::screenSize() const
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->size() : QSize();
}
