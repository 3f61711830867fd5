#include "WindowActivation.h"

#include "X11Connection.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <memory>

namespace WindowActivation {

namespace {

// How often the window manager is asked again while the window is not yet in front.
constexpr int kAskAgainMs = 250;

constexpr char kAskerName[] = "orbetteBringToFront";

// Asks until the window is in front or the time is up, then goes.
class Asker : public QObject {
public:
    Asker(QWidget* window, int timeoutMs)
        : QObject(window)
        , window_(window)
        , timeoutMs_(timeoutMs)
    {
        setObjectName(QLatin1String(kAskerName));
        if (QGuiApplication::platformName() == QLatin1String("xcb")) {
            display_ = std::make_unique<x11::Connection>();
            if (display_->isOpen())
                id_ = x11::WindowId(window->winId());
            else
                display_.reset();
        }
        clock_.start();
        connect(&timer_, &QTimer::timeout, this, &Asker::check);
        ask();
        timer_.start(kAskAgainMs);
    }

private:
    void ask()
    {
        // The toolkit's own request, where it still takes the window for minimised; it asks
        // nothing where it takes it for shown already.
        if (window_->isMinimized())
            window_->showNormal();
        window_->raise();
        window_->activateWindow();
        // The window manager's, which comes after whatever the manager was asked before:
        // it restores the window where it is minimised by then.
        if (display_)
            display_->activate(id_, 0);
    }

    bool inFront()
    {
        if (window_->isMinimized() || !window_->isVisible())
            return false;
        if (!display_)
            return window_->isActiveWindow();
        return !display_->isMinimized(id_) && display_->isVisible(id_) && display_->activeWindow() == id_;
    }

    void check()
    {
        if (inFront() || clock_.hasExpired(timeoutMs_)) {
            timer_.stop();
            deleteLater();
            return;
        }
        ask();
    }

    QWidget* window_;
    const int timeoutMs_;
    std::unique_ptr<x11::Connection> display_;
    x11::WindowId id_ = 0;
    QElapsedTimer clock_;
    QTimer timer_;
};

} // namespace

void bringToFront(QWidget* window, int timeoutMs)
{
    if (!window)
        return;
    stopBringingToFront(window);
    new Asker(window, timeoutMs);
}

void stopBringingToFront(QWidget* window)
{
    if (window)
        delete window->findChild<QObject*>(QLatin1String(kAskerName), Qt::FindDirectChildrenOnly);
}

} // namespace WindowActivation
