#pragma once

// Clicks, keys and window closings made the way the window system delivers a user's:
// queued, and handled only when the application next serves user input. QTest's own
// clicks are handled at once, inside whatever the program is doing, which no user can do;
// these are for tests of what the program does with input made while it waits.

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QList>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <qpa/qwindowsysteminterface.h>

namespace testsupport::userinput {

inline QWindow* windowOf(QWidget* widget)
{
    QWidget* top = widget->window();
    return top->windowHandle();
}

// A left click at `pos` in `widget` (its centre by default).
inline void click(QWidget* widget, QPoint pos = QPoint(-1, -1))
{
    if (pos == QPoint(-1, -1))
        pos = widget->rect().center();
    QWindow* window = windowOf(widget);
    const QPoint inWindow = widget->mapTo(widget->window(), pos);
    const QPoint global = widget->mapToGlobal(pos);
    using WSI = QWindowSystemInterface;
    // The pointer comes from beside the spot: a move to where the pointer already is (as
    // after a click on another window at the same place) is dropped, and the press with it.
    const QPoint beside(1, 1);
    WSI::handleMouseEvent<WSI::AsynchronousDelivery>(window, inWindow + beside, global + beside, Qt::NoButton,
                                                     Qt::NoButton, QEvent::MouseMove);
    WSI::handleMouseEvent<WSI::AsynchronousDelivery>(window, inWindow, global, Qt::NoButton, Qt::NoButton,
                                                     QEvent::MouseMove);
    WSI::handleMouseEvent<WSI::AsynchronousDelivery>(window, inWindow, global, Qt::LeftButton, Qt::LeftButton,
                                                     QEvent::MouseButtonPress);
    WSI::handleMouseEvent<WSI::AsynchronousDelivery>(window, inWindow, global, Qt::NoButton, Qt::LeftButton,
                                                     QEvent::MouseButtonRelease);
}

// A key pressed and released in the window of `widget` (it goes to that window's focus).
inline void key(QWidget* widget, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier,
                const QString& text = QString())
{
    QWindow* window = windowOf(widget);
    using WSI = QWindowSystemInterface;
    WSI::handleKeyEvent<WSI::AsynchronousDelivery>(window, QEvent::KeyPress, key, modifiers, text);
    WSI::handleKeyEvent<WSI::AsynchronousDelivery>(window, QEvent::KeyRelease, key, modifiers, text);
}

// A key pressed and released on the keyboard: it goes to the window that has the keyboard
// when the program handles it, as keys from the X server do.
inline void keyToKeyboard(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier, const QString& text = QString())
{
    using WSI = QWindowSystemInterface;
    WSI::handleKeyEvent<WSI::AsynchronousDelivery>(nullptr, QEvent::KeyPress, key, modifiers, text);
    WSI::handleKeyEvent<WSI::AsynchronousDelivery>(nullptr, QEvent::KeyRelease, key, modifiers, text);
}

// The window manager's close button of the window of `widget`.
inline void closeWindow(QWidget* widget)
{
    using WSI = QWindowSystemInterface;
    WSI::handleCloseEvent<WSI::AsynchronousDelivery>(windowOf(widget));
}

// What a window manager does with the keyboard, which Qt's offscreen platform leaves undone:
// when the window that has the keyboard goes, the keyboard goes back to the uppermost modal
// window, else to the window that had it last. Made in a test, it stands in for the
// window manager until it is destroyed.
class KeyboardFallback : public QObject {
public:
    KeyboardFallback()
    {
        QCoreApplication::instance()->installEventFilter(this);
        connect(qGuiApp, &QGuiApplication::focusWindowChanged, this, [this](QWindow* window) {
            if (!window)
                return;
            order_.removeAll(window);
            order_.prepend(window);
        });
    }
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Hide && watched->isWindowType()
            && static_cast<QWindow*>(watched) == QGuiApplication::focusWindow())
            QTimer::singleShot(0, this, [this] { fallBack(); });
        return false;
    }

private:
    void fallBack()
    {
        if (QWindow* focus = QGuiApplication::focusWindow(); focus && focus->isVisible())
            return;
        QWindow* next = QGuiApplication::modalWindow();
        if (!next || !next->isVisible()) {
            next = nullptr;
            for (const QPointer<QWindow>& window : std::as_const(order_)) {
                if (window && window->isVisible()) {
                    next = window;
                    break;
                }
            }
        }
        if (next)
            next->requestActivate();
    }

    QList<QPointer<QWindow>> order_;
};

} // namespace testsupport::userinput
