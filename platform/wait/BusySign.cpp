#include "BusySign.h"

#include "InputAim.h"
#include "Wait.h"

#include <QGuiApplication>

#include <private/qwindow_p.h>

#include <xcb/xcb.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <utility>

namespace waiting {

namespace {

void putBack(QWindow* window, const QCursor& before)
{
    // A window without a pointer of its own shows its frame's, as before.
    if (before.shape() == Qt::ArrowCursor)
        window->unsetCursor();
    else
        window->setCursor(before);
}

}  // namespace

// The sign for work that does not wait: a thread of its own watches the window's thread and,
// once it has worked longer than a moment without waiting for input, puts the busy pointer
// on the windows through a connection of its own to the X server (the window's thread cannot
// while it works). The window's thread puts its own pointers back as it next waits for input.
class BlockedSign {
public:
    BlockedSign()
        : thread_([this] { run(); })
    {
    }
    ~BlockedSign()
    {
        {
            const std::lock_guard lock(mutex_);
            stop_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }
    BlockedSign(const BlockedSign&) = delete;
    BlockedSign& operator=(const BlockedSign&) = delete;

    // Work began; `windows` are those the sign goes on.
    void busy(const QList<QWindow*>& windows)
    {
        {
            const std::lock_guard lock(mutex_);
            busy_ = true;
            since_ = std::chrono::steady_clock::now();
            windows_.clear();
            ids_.clear();
            for (QWindow* window : windows) {
                windows_.append(window);
                ids_.push_back(static_cast<xcb_window_t>(window->winId()));
            }
        }
        wake_.notify_all();
    }

    void idle()
    {
        QList<QPointer<QWindow>> marked;
        {
            const std::lock_guard lock(mutex_);
            busy_ = false;
            if (showing_)
                marked = windows_;
            showing_ = false;
        }
        wake_.notify_all();
        // Each window's own pointer again, as the toolkit last set it.
        for (const QPointer<QWindow>& window : std::as_const(marked)) {
            if (window)
                QWindowPrivate::get(window)->applyCursor();
        }
    }

    bool showing() const { return showing_; }

private:
    void run()
    {
        std::unique_lock lock(mutex_);
        while (!stop_) {
            if (!busy_ || showing_) {
                wake_.wait(lock);
                continue;
            }
            const auto due = since_ + std::chrono::milliseconds(kBusySignDelayMs);
            if (std::chrono::steady_clock::now() < due) {
                wake_.wait_until(lock, due);
                continue;
            }
            // Marked while the lock is held, and carried out by the server before it is let
            // go: the window's thread puts its pointers back only after.
            mark();
            showing_ = true;
        }
        if (display_)
            xcb_disconnect(display_);
    }

    void mark()
    {
        if (!display_) {
            display_ = xcb_connect(nullptr, nullptr);
            if (xcb_connection_has_error(display_))
                return;
            const xcb_font_t font = xcb_generate_id(display_);
            const char name[] = "cursor";
            xcb_open_font(display_, font, std::strlen(name), name);
            watch_ = xcb_generate_id(display_);
            // The cursor font's watch and its mask.
            xcb_create_glyph_cursor(display_, watch_, font, font, 150, 151, 0, 0, 0, 0xffff, 0xffff, 0xffff);
            xcb_close_font(display_, font);
        }
        if (xcb_connection_has_error(display_))
            return;
        for (const xcb_window_t id : ids_)
            xcb_change_window_attributes(display_, id, XCB_CW_CURSOR, &watch_);
        std::free(xcb_get_input_focus_reply(display_, xcb_get_input_focus(display_), nullptr));
        // A window gone meanwhile is an error the server reports here: nothing to do about it.
        while (xcb_generic_event_t* event = xcb_poll_for_event(display_))
            std::free(event);
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    bool stop_ = false;
    bool busy_ = false;
    std::atomic<bool> showing_ = false;
    std::chrono::steady_clock::time_point since_;
    QList<QPointer<QWindow>> windows_;
    std::vector<xcb_window_t> ids_;
    xcb_connection_t* display_ = nullptr;
    xcb_cursor_t watch_ = 0;
    std::thread thread_;
};

BusySign::BusySign(std::function<bool(const QWindow*)> exempt)
    : exempt_(std::move(exempt))
{
    if (QGuiApplication::platformName() == QLatin1String("xcb"))
        blocked_ = std::make_unique<BlockedSign>();
    delay_.setSingleShot(true);
    connect(&delay_, &QTimer::timeout, this, &BusySign::show);
    // A widget may set its window's pointer while the sign shows (one shown or hidden under
    // the pointer): the sign is put back, and what the widget set shows afterwards.
    keep_.setInterval(100);
    connect(&keep_, &QTimer::timeout, this, &BusySign::keepMarked);
}

BusySign::~BusySign() = default;

void BusySign::working()
{
    if (working_ || !blocked_)
        return;
    working_ = true;
    QList<QWindow*> windows;
    const QWindowList all = QGuiApplication::topLevelWindows();
    for (QWindow* window : all) {
        if (window->isVisible() && window->handle() && window->type() != Qt::ToolTip && !exempt_(window))
            windows.append(window);
    }
    blocked_->busy(windows);
}

bool BusySign::showing() const
{
    return showing_ || (blocked_ && blocked_->showing());
}

void BusySign::busySince(qint64 since)
{
    if (showing_ || delay_.isActive())
        return;
    delay_.start(static_cast<int>(std::clamp<qint64>(since + kBusySignDelayMs - held::now(), 0, kBusySignDelayMs)));
}

void BusySign::idle()
{
    working_ = false;
    delay_.stop();
    keep_.stop();
    if (showing_) {
        showing_ = false;
        for (const Marked& m : std::as_const(marked_)) {
            // A pointer that the program set meanwhile stays.
            if (m.window && m.window->cursor().shape() == Qt::WaitCursor)
                putBack(m.window, m.before);
        }
        marked_.clear();
    }
    if (blocked_)
        blocked_->idle();
}

void BusySign::windowShown(QWindow* window)
{
    if (showing_ && window->isTopLevel())
        mark(window);
}

void BusySign::exempted(QWindow* window)
{
    for (qsizetype i = 0; i < marked_.size(); ++i) {
        if (marked_.at(i).window == window) {
            if (window->cursor().shape() == Qt::WaitCursor)
                putBack(window, marked_.at(i).before);
            marked_.removeAt(i);
            return;
        }
    }
}

void BusySign::show()
{
    // The timer runs only in event loops: outside a wait, the program was idle meanwhile.
    if (waiting::depth() == 0)
        return;
    showing_ = true;
    const QWindowList windows = QGuiApplication::topLevelWindows();
    for (QWindow* window : windows) {
        if (window->isVisible())
            mark(window);
    }
    keep_.start();
}

void BusySign::mark(QWindow* window)
{
    if (window->type() == Qt::ToolTip || exempt_(window))
        return;
    for (const Marked& m : std::as_const(marked_)) {
        if (m.window == window)
            return;
    }
    marked_.append({window, window->cursor()});
    window->setCursor(Qt::WaitCursor);
}

void BusySign::keepMarked()
{
    for (Marked& m : marked_) {
        if (m.window && m.window->cursor().shape() != Qt::WaitCursor) {
            m.before = m.window->cursor();
            m.window->setCursor(Qt::WaitCursor);
        }
    }
}

}  // namespace waiting
