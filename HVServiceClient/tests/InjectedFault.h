#pragma once

// The fault that tests script into the emulator ("fault" or "fault_no_actor"
// with these parts), and the box text each fault form makes of it.

#include "SoapReply.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QString>

inline const QJsonObject kFaultExtra{
    {QStringLiteral("faultcode"), QStringLiteral("Server.Injected")},
    {QStringLiteral("faultcodeNamespace"), QStringLiteral("urn:test:faults")},
    {QStringLiteral("faultstring"), QStringLiteral("Injected reason")},
    {QStringLiteral("faultactor"), QStringLiteral("http://actor/")},
    {QStringLiteral("detail"), QJsonArray{QStringLiteral("first"), QStringLiteral("second")}},
};

inline QString faultText(hvsc::SoapFault::Form form, bool withActor = true)
{
    using Form = hvsc::SoapFault::Form;
    const QString code = QStringLiteral("Fault:Server.Injected");
    const QString two = code + QStringLiteral(" urn:test:faults");
    const QString three = two + QStringLiteral(" Injected reason ");
    const QString actor = withActor ? QStringLiteral("http://actor/") : QString();
    switch (form) {
    case Form::Bare: return QStringLiteral("Fault:");
    case Form::CodeOnly: return code;
    case Form::TwoPart: return two;
    case Form::ThreePart: return three;
    case Form::FourPart: return three + actor + QLatin1Char(' ');
    case Form::Long: return three + actor + QStringLiteral(" first second");
    case Form::Quiet: break;
    }
    return {};
}
