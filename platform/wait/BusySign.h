#pragma once

// The busy sign of the waits' window layer (WaitWindows.h): while the program is busy for
// longer than a moment its windows show the busy pointer, so that a window that looks ready
// but holds the user's input says so. A window that takes input during waits (LetThrough)
// keeps its own pointer. Internal to the window layer.

#include "WaitWindows.h"

#include <QCursor>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QWindow>

#include <functional>
#include <memory>

namespace waiting {

class BlockedSign;

class BusySign : public QObject {
public:
    // `exempt` names the windows that keep their pointer.
    explicit BusySign(std::function<bool(const QWindow*)> exempt);
    ~BusySign() override;

    // The window's thread handles an event: it works from now on until it next waits for
    // input (idle()). Work that does not wait, and so serves no timer of the sign, gets the
    // sign all the same once it lasts longer than a moment.
    void working();

    // The program has been busy since `since` (on the clock of held::now()); the sign shows
    // once that is longer than a moment, if it is still busy then.
    void busySince(qint64 since);
    // The program no longer is: every pointer is what it was.
    void idle();
    // A window came up or was exempted while the sign may show.
    void windowShown(QWindow* window);
    void exempted(QWindow* window);

    // Whether the sign shows now, also where the thread has not served its timer.
    bool showing() const;

private:
    void show();
    void mark(QWindow* window);
    void keepMarked();

    struct Marked {
        QPointer<QWindow> window;
        QCursor before;
    };
    std::function<bool(const QWindow*)> exempt_;
    QTimer delay_;
    QTimer keep_;
    QList<Marked> marked_;
    bool showing_ = false;
    bool working_ = false;
    std::unique_ptr<BlockedSign> blocked_;
};

}  // namespace waiting
