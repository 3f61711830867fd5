#include "ProjectRecords.h"

#include "Automation.h"

#include <cmath>

namespace hvsc {

void adoptList(QObject* record, QPointer<Collection>& field, Collection* list)
{
    if (list && !list->parent())
        list->setParent(record);
    field = list;
}

Collection& requireList(const QPointer<Collection>& field, const char* what)
{
    if (!field)
        throw automation::Error(
            QStringLiteral("The record's %1 list was never assigned.").arg(QLatin1String(what)));
    return *field;
}

}  // namespace hvsc

// ---- DeploymentStatusInfo ------------------------------------------------------------

std::optional<qint16> DeploymentStatusInfo::toNumber(const QString& text)
{
    bool ok = false;
    const double number = text.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(number))
        return std::nullopt;
    const double rounded = std::nearbyint(number);
    if (rounded < -32768.0 || rounded > 32767.0)
        return std::nullopt;
    return static_cast<qint16>(rounded);
}

namespace {

qint16 statusNumber(const QString& text, const char* field)
{
    const std::optional<qint16> number = DeploymentStatusInfo::toNumber(text);
    if (!number)
        throw automation::Error(QStringLiteral("The deployment %1 \"%2\" is not a number from "
                                               "-32768 to 32767.")
                                    .arg(QLatin1String(field), text));
    return *number;
}

}  // namespace

void DeploymentStatusInfo::setState(const QString& v)
{
    state_ = statusNumber(v, "state");
}

void DeploymentStatusInfo::setProgress(const QString& v)
{
    progress_ = statusNumber(v, "progress");
}

// ---- Component -------------------------------------------------------------------------

void Component::setProperties(Collection* list)
{
    hvsc::adoptList(this, properties_, list);
    propertiesOccurs_ = true;
}

QString Component::getPropertyValue(const QString& name) const
{
    const Collection& list = hvsc::requireList(properties_, "properties");
    const QString wanted = name.toUpper();
    for (const QVariant& item : list.items()) {
        const auto* property = qobject_cast<const Property*>(item.value<QObject*>());
        if (property && property->name().toUpper() == wanted)
            return property->value();
    }
    return {};
}
