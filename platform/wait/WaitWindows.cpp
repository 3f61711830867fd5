#include "WaitWindows.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QList>
#include <QTimer>
#include <QWindow>

namespace waiting {

namespace {

// The windows marked with LetThrough on this thread.
QList<QPointer<QWidget>>& letThrough()
{
    thread_local QList<QPointer<QWidget>> windows;
    return windows;
}

bool isLetThrough(QWindow* window)
{
    for (const QPointer<QWidget>& widget : std::as_const(letThrough())) {
        if (widget && widget->windowHandle() == window)
            return true;
    }
    return false;
}

// User input passes only to a marked window that is the uppermost modal one: the others
// then refuse input by themselves. Otherwise it is held back for after the wait.
QEventLoop::ProcessEventsFlags flagsNow()
{
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        QWindow* modal = QGuiApplication::modalWindow();
        if (modal && isLetThrough(modal))
            return QEventLoop::AllEvents;
    }
    return QEventLoop::ExcludeUserInputEvents;
}

// Input held during a wait for a window that has been hidden before it could be handled
// (a dialog that the waiting handler closed) goes nowhere, as input for a window that is
// gone does: no press or key reaches a hidden window. (Releases pass; they start nothing.)
class HiddenWindowInput : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
        case QEvent::KeyPress:
        case QEvent::Wheel:
            if (event->spontaneous()) {
                if (auto* window = qobject_cast<QWindow*>(watched); window && !window->isVisible())
                    return true;
            }
            break;
        default:
            break;
        }
        return false;
    }
};

// The filter is put on the application with its first wait.
void filterHiddenWindowInput()
{
    static QPointer<QObject> filter;
    QCoreApplication* app = QCoreApplication::instance();
    if (filter || !qobject_cast<QGuiApplication*>(app))
        return;
    filter = new HiddenWindowInput(app);
    app->installEventFilter(filter);
}

// Restarts the running waits when a marked window is shown or hidden.
class Watcher : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show || event->type() == QEvent::Hide)
            QTimer::singleShot(0, this, [] { restartWaits(); });
        return QObject::eventFilter(watched, event);
    }
};

// Put in force when the library is loaded, before any wait.
const bool installed = [] {
    WindowLayer layer;
    layer.flags = flagsNow;
    layer.outermostBegins = filterHiddenWindowInput;
    setWindowLayer(std::move(layer));
    return true;
}();

} // namespace

LetThrough::LetThrough(QWidget* window)
    : window_(window)
{
    if (!window)
        return;
    if (window->windowModality() == Qt::NonModal) {
        const bool visible = window->isVisible();
        if (visible)
            window->hide();
        window->setWindowModality(Qt::ApplicationModal);
        if (visible)
            window->show();
    }
    watcher_ = new Watcher(window);
    window->installEventFilter(watcher_);
    letThrough().append(window_);
    restartWaits();
}

LetThrough::~LetThrough()
{
    letThrough().removeAll(window_);
    letThrough().removeAll(QPointer<QWidget>());
    if (window_)
        delete watcher_;
    restartWaits();
}

} // namespace waiting
