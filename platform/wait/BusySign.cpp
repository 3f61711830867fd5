#include "BusySign.h"

#include "InputAim.h"
#include "Wait.h"

#include <QGuiApplication>

#include <algorithm>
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

BusySign::BusySign(std::function<bool(const QWindow*)> exempt)
    : exempt_(std::move(exempt))
{
    delay_.setSingleShot(true);
    connect(&delay_, &QTimer::timeout, this, &BusySign::show);
    // A widget may set its window's pointer while the sign shows (one shown or hidden under
    // the pointer): the sign is put back, and what the widget set shows afterwards.
    keep_.setInterval(100);
    connect(&keep_, &QTimer::timeout, this, &BusySign::keepMarked);
}

void BusySign::busySince(qint64 since)
{
    if (showing_ || delay_.isActive())
        return;
    delay_.start(static_cast<int>(std::clamp<qint64>(since + kBusySignDelayMs - held::now(), 0, kBusySignDelayMs)));
}

void BusySign::idle()
{
    delay_.stop();
    keep_.stop();
    if (!showing_)
        return;
    showing_ = false;
    for (const Marked& m : std::as_const(marked_)) {
        // A pointer that the program set meanwhile stays.
        if (m.window && m.window->cursor().shape() == Qt::WaitCursor)
            putBack(m.window, m.before);
    }
    marked_.clear();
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
