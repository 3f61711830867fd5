#pragma once

// The parameters of a request as the emulator's journal records them.

#include <QJsonArray>
#include <QJsonObject>
#include <QStringList>

// The parameter names of a journal entry, in the order they were sent.
inline QStringList journalParamNames(const QJsonObject& entry)
{
    QStringList names;
    for (const QJsonValue& p : entry[QStringLiteral("params")].toArray())
        names << p[QStringLiteral("name")].toString();
    return names;
}

// The value of a parameter; "<nil>" for one marked nil, "<absent>" for one not sent.
inline QString journalParam(const QJsonObject& entry, const QString& name)
{
    for (const QJsonValue& p : entry[QStringLiteral("params")].toArray())
        if (p[QStringLiteral("name")].toString() == name)
            return p[QStringLiteral("nil")].toBool() ? QStringLiteral("<nil>")
                                                     : p[QStringLiteral("value")].toString();
    return QStringLiteral("<absent>");
}
