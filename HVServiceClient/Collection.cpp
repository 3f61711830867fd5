#include "Collection.h"

#include "Automation.h"

Collection::Collection(QObject* parent) : QObject(parent) {}

int Collection::Count() const
{
    return static_cast<int>(items_.size());
}

QVariant Collection::Item(int index) const
{
    if (index < 1 || index > items_.size())
        throw automation::Error(
            QStringLiteral("Index %1 is outside the collection of %2 items.").arg(index).arg(Count()));
    return items_.at(index - 1);
}

void Collection::Add(const QVariant& item)
{
    if (QObject* object = item.value<QObject*>(); object && !object->parent() && object != this)
        object->setParent(this);
    items_.append(item);
}

void Collection::Remove(int index)
{
    if (index < 1 || index > items_.size())
        throw automation::Error(
            QStringLiteral("Index %1 is outside the collection of %2 items.").arg(index).arg(Count()));
    items_.removeAt(index - 1);
}

ORBETTE_REGISTER_CLASS("HVSC.Collection", Collection);
