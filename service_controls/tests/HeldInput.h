#pragma once

// For the tests that compare input made while a window waits for the service (its answer
// held back) with the same input made after the wait.

#include "UserInput.h"
#include "Wait.h"
#include "WaitUntil.h"

#include <QApplication>
#include <QStringList>
#include <QWidget>

#include <functional>

namespace heldinput {

// The pointer comes into a newly shown window. Without it, Qt would take a click at the
// place where an earlier window of the test was clicked as made without moving there,
// and drop its press.
inline void pointerInto(QWidget* window)
{
    using WSI = QWindowSystemInterface;
    WSI::handleMouseEvent<WSI::AsynchronousDelivery>(window->windowHandle(), QPoint(1, 1),
                                                     window->mapToGlobal(QPoint(1, 1)), Qt::NoButton,
                                                     Qt::NoButton, QEvent::MouseMove);
    QApplication::processEvents();
}

// Runs the events until every queued input has been handled, no wait runs and `idle`
// holds; false when that takes longer than any test should.
inline bool settle(const std::function<bool()>& idle = {})
{
    const bool settled = testsupport::waitUntil(
        [&] {
            return QWindowSystemInterface::windowSystemEventsQueued() == 0 && waiting::depth() == 0
                   && (!idle || idle());
        },
        20000);
    QApplication::processEvents();
    return settled;
}

// The captions of the windows on the screen, in alphabetical order.
inline QString shownWindows()
{
    QStringList shown;
    for (QWidget* window : QApplication::topLevelWidgets())
        if (window->isVisible())
            shown << window->windowTitle();
    shown.sort();
    return QStringLiteral("windows: ") + shown.join(QStringLiteral(", "));
}

}  // namespace heldinput
