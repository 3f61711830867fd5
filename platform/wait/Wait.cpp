#include "Wait.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QGuiApplication>
#include <QList>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <memory>

namespace waiting {

void restartWaits();

namespace {

// An exit code of our own that makes a wait start its loop again with the flags of the
// moment (a window that takes input during waits came or went).
constexpr int kRestart = 0x7a17;

struct ThreadState {
    QList<QPointer<QWidget>> letThrough;
    QList<Loop*> loops;
    int depth = 0;
};

// Waits are made on the window's thread; the state is per thread all the same, so that a
// wait of a worker thread (which has no windows) never meets another thread's.
ThreadState& state()
{
    thread_local ThreadState s;
    return s;
}

bool isLetThrough(QWindow* window)
{
    for (const QPointer<QWidget>& widget : std::as_const(state().letThrough)) {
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

// Counts a wait in progress. When it ends, the dispatcher is woken: input held back by the
// window system is otherwise looked at again only when something new arrives, so a click
// made during the wait would sit unhandled until the next event.
struct DepthCount {
    DepthCount()
    {
        filterHiddenWindowInput();
        ++state().depth;
    }
    ~DepthCount()
    {
        --state().depth;
        if (QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance())
            dispatcher->wakeUp();
    }
};

// Restarts the running loops when a marked window is shown or hidden.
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

} // namespace

void restartWaits()
{
    for (Loop* loop : std::as_const(state().loops)) {
        if (loop->running_)
            loop->running_->exit(kRestart);
    }
}

bool Loop::exec()
{
    if (quit_)
        return true;
    if (!QCoreApplication::instance())
        return false;
    DepthCount counted;
    state().loops.append(this);
    bool quitting = false;
    while (!quit_) {
        QEventLoop loop;
        running_ = &loop;
        const int code = loop.exec(flagsNow());
        running_ = nullptr;
        if (code == kRestart || quit_)
            continue;
        // Left for another reason: the application is quitting.
        quitting = true;
        break;
    }
    state().loops.removeOne(this);
    return !quitting;
}

void Loop::quit()
{
    quit_ = true;
    if (running_)
        running_->quit();
}

void pump()
{
    if (!QCoreApplication::instance())
        return;
    DepthCount counted;
    QCoreApplication::processEvents(flagsNow());
}

bool pause(int ms)
{
    Loop loop;
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, [&loop] { loop.quit(); });
    timer.start(std::max(0, ms));
    return loop.exec();
}

bool until(const std::function<bool()>& done, int checkEveryMs)
{
    if (done())
        return true;
    Loop loop;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] {
        if (done())
            loop.quit();
    });
    tick.start(std::max(1, checkEveryMs));
    return loop.exec();
}

int depth()
{
    return state().depth;
}

void afterWaits(QObject* context, std::function<void()> work)
{
    if (state().depth == 0) {
        work();
        return;
    }
    // Asked again whenever the thread is about to sleep; outside every wait it runs, from a
    // timer of its own (not from inside the dispatcher's signal).
    auto* dispatcher = QAbstractEventDispatcher::instance();
    if (!dispatcher || !context)
        return;
    auto asked = std::make_shared<QMetaObject::Connection>();
    *asked = QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, context,
                              [context, work = std::move(work), asked] {
                                  if (state().depth > 0)
                                      return;
                                  QObject::disconnect(*asked);
                                  QTimer::singleShot(0, context, [context, work] { afterWaits(context, work); });
                              });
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
    state().letThrough.append(window_);
    restartWaits();
}

LetThrough::~LetThrough()
{
    state().letThrough.removeAll(window_);
    state().letThrough.removeAll(QPointer<QWidget>());
    if (window_)
        delete watcher_;
    restartWaits();
}

} // namespace waiting
