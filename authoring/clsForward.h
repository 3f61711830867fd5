#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

// Turns a call of this object's default member into a call, by name, of a
// method on another object: handed to a host that calls plain function
// objects (a page's resize handler, say), it makes the host run the
// destination's method.
class clsForward : public QObject {
    Q_OBJECT
public:
    explicit clsForward(QObject* parent = nullptr);

    // Arms the forwarder; arming again replaces the destination and the name.
    Q_INVOKABLE void Set_Destination(QObject* oInObject, QString sInMethod);

    // The default member, which hosts call by this name. Armed, it calls the
    // destination's method named at arming with no arguments and discards its
    // result; unarmed, it does nothing. Throws automation::Error with the
    // callee's description when the call fails (no such method, the method
    // raised an error, or the destination has been destroyed since arming).
    Q_INVOKABLE void My_Default_Method();

private:
    // A guard rather than ownership: QObjects have owners of their own, and a
    // destroyed destination must fail the call rather than crash it.
    QPointer<QObject> destination_;
    QString method_;
    bool armed_ = false;
};
