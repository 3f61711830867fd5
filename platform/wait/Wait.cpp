#include "Wait.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QEventLoop>
#include <QList>
#include <QTimer>

#include <algorithm>
#include <memory>
#include <utility>

namespace waiting {

namespace {

// An exit code of our own that makes a wait start its loop again with the flags of the
// moment (a window that takes input during waits came or went).
constexpr int kRestart = 0x7a17;

struct ThreadState {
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

WindowLayer& windowLayer()
{
    static WindowLayer layer;
    return layer;
}

// The user's input is held back for after the wait, unless the window layer lets it pass.
QEventLoop::ProcessEventsFlags flagsNow()
{
    if (const WindowLayer& layer = windowLayer(); layer.flags)
        return layer.flags();
    return QEventLoop::ExcludeUserInputEvents;
}

// Counts a wait in progress. When it ends, the dispatcher is woken: input held back by the
// window system is otherwise looked at again only when something new arrives, so a click
// made during the wait would sit unhandled until the next event.
struct DepthCount {
    DepthCount()
    {
        if (state().depth++ == 0) {
            if (const WindowLayer& layer = windowLayer(); layer.outermostBegins)
                layer.outermostBegins();
        }
    }
    ~DepthCount()
    {
        if (--state().depth == 0) {
            if (const WindowLayer& layer = windowLayer(); layer.outermostEnded)
                layer.outermostEnded();
        }
        if (QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance())
            dispatcher->wakeUp();
    }
};

} // namespace

void setWindowLayer(WindowLayer layer)
{
    windowLayer() = std::move(layer);
}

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
        if (const WindowLayer& layer = windowLayer(); layer.applicationQuits)
            layer.applicationQuits();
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

} // namespace waiting
