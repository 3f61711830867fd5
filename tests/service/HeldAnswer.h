#pragma once

#include "ServiceEmulator.h"

#include <QTimer>

#include <functional>

// The user acting while the program waits for the service: the emulator holds the next
// answer of one operation back; once its request has reached the service, `during` runs
// (it makes the user's clicks, keys and window closings), and then the answer goes out.
// Everything runs from a timer, so it happens inside the program's own wait, as a user's
// input does. The questions to the emulator block without running the event loop, so no
// work of the program starts inside them.
class HeldAnswer {
public:
    HeldAnswer(ServiceEmulator& emulator, QString operation, std::function<void()> during)
        : emulator_(emulator), operation_(std::move(operation)), during_(std::move(during))
    {
        ok_ = emulator_.inject(operation_, QStringLiteral("hold"));
        QObject::connect(&poll_, &QTimer::timeout, [this] { check(); });
        poll_.start(20);
    }
    ~HeldAnswer() { emulator_.release(); }
    HeldAnswer(const HeldAnswer&) = delete;
    HeldAnswer& operator=(const HeldAnswer&) = delete;

    // Whether the hold was scripted, the request arrived and was held, and the answer went.
    bool scripted() const { return ok_; }
    bool arrived() const { return arrived_; }
    bool released() const { return released_; }

private:
    void check()
    {
        if (arrived_ || !emulator_.isHeld(operation_))
            return;
        arrived_ = true;
        poll_.stop();
        if (during_)
            during_();
        // What `during` sent is queued; the answer goes after it.
        released_ = emulator_.release(operation_);
    }

    ServiceEmulator& emulator_;
    QString operation_;
    std::function<void()> during_;
    QTimer poll_;
    bool ok_ = false;
    bool arrived_ = false;
    bool released_ = false;
};
