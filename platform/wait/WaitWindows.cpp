#include "WaitWindows.h"

#include "BusySign.h"
#include "InputAim.h"

#include <QAbstractEventDispatcher>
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

bool isLetThrough(const QWindow* window)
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

QPointer<BusySign>& busySign()
{
    static QPointer<BusySign> sign;
    return sign;
}

// Every event of the application passes here before it is handled: held input that is
// aimed at what changed since it was made goes nowhere (InputAim.h), and a window that
// comes up while the busy sign shows takes it too.
class InputFilter : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        held::noteEvent(watched, event);
        if (busySign())
            busySign()->working();
        if (event->type() == QEvent::Show && watched->isWindowType() && busySign())
            busySign()->windowShown(static_cast<QWindow*>(watched));
        return event->spontaneous() && held::refuse(watched, event);
    }
};

// Puts the layer in force on the application, once it exists: as the application is made
// (so that the first wait knows where the user was), or with the first wait.
void install()
{
    static QPointer<InputFilter> filter;
    auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    if (filter || !app)
        return;
    QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
    if (!dispatcher)
        return;
    filter = new InputFilter(app);
    app->installEventFilter(filter);
    busySign() = new BusySign(isLetThrough);
    busySign()->setParent(app);
    held::installHolding();
    held::installKeySources();
    held::keyboardMoved(QGuiApplication::focusWindow());
    QObject::connect(app, &QGuiApplication::focusWindowChanged, filter, &held::keyboardMoved);
    // Outside every wait, the thread that is about to sleep waits for the user: the program
    // is no longer busy.
    QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, filter, [] {
        if (waiting::depth() > 0)
            return;
        held::threadWaitsForInput();
        if (busySign())
            busySign()->idle();
    });
    QObject::connect(app, &QCoreApplication::aboutToQuit, filter, [] {
        held::applicationQuits();
        if (busySign())
            busySign()->idle();
    });
}

Q_COREAPP_STARTUP_FUNCTION(install)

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
    layer.outermostBegins = [] {
        install();
        held::outermostWaitBegins(isLetThrough);
        if (const held::BusyPeriod* period = held::currentPeriod(); period && busySign())
            busySign()->busySince(period->start);
    };
    layer.applicationQuits = [] {
        held::applicationQuits();
        if (busySign())
            busySign()->idle();
    };
    setWindowLayer(std::move(layer));
    return true;
}();

} // namespace

bool busySignShows()
{
    return busySign() && busySign()->showing();
}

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
    if (busySign() && window->windowHandle())
        busySign()->exempted(window->windowHandle());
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
