#pragma once

// How long a test waits for a command of the plug-in's windows: as long as the windows show
// that the work gets on. A publish on a loaded machine may take many times its usual time, so
// no limit is put on the whole of it; only windows that show no progress at all for far longer
// than any one of its steps takes (a service call, an encoder's run) count as hung.

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QProgressBar>
#include <QString>
#include <QWidget>

namespace shownprogress {

// Far above any one step of a publish on a machine however loaded: only a fault reaches it.
constexpr int kNoProgressLimitMs = 5 * 60 * 1000;

// What the windows show of the work: which are up, their captions, and the texts and values
// of their labels and progress bars. It changes as long as the work gets on.
inline QString shown()
{
    QString text;
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (!window->isVisible())
            continue;
        text += QLatin1String(window->metaObject()->className()) + u'|' + window->windowTitle() + u'\n';
        for (const QLabel* label : window->findChildren<QLabel*>())
            if (label->isVisible())
                text += label->text() + u'\n';
        for (const QProgressBar* bar : window->findChildren<QProgressBar*>())
            if (bar->isVisible())
                text += QString::number(bar->value()) + u'\n';
    }
    return text;
}

// The time since the windows (and `more`, what else the caller counts as progress) last
// changed, looked at on each call.
class Quiet {
public:
    Quiet() { clock_.start(); }
    qint64 ms(const QString& more = {})
    {
        const QString now = shown() + u'\n' + more;
        if (now != seen_) {
            seen_ = now;
            clock_.restart();
        }
        return clock_.elapsed();
    }
    // Whether the windows have shown no progress for the limit.
    bool hung(const QString& more = {}) { return ms(more) > kNoProgressLimitMs; }

private:
    QString seen_;
    QElapsedTimer clock_;
};

}  // namespace shownprogress
