/*
 * Set_Destination stores an object and a method name, which My_Default_Method later invokes
 * through automation, turning a failed result into a thrown error.
 */
#include "clsForward.h"

#include "Automation.h"

clsForward::clsForward(QObject* parent)
    : QObject(parent)
{
}

void clsForward::Set_Destination(QObject* oInObject, QString sInMethod)
{
    destination_ = oInObject;
    method_ = std::move(sInMethod);
    armed_ = true;
}

void clsForward::My_Default_Method()
{
    if (!armed_)
        return;
    const automation::CallResult result = automation::invoke(destination_.data(), method_);
    if (!result)
        throw automation::Error(result.error);
}
