/*
 * Stores appended values in slots reserved ahead and concatenates their texts on request; count_
 * marks where the used slots end.
 */
#include "StringBuilder.h"

#include "Automation.h"

StringBuilder::StringBuilder(QObject* parent)
    : QObject(parent)
    , items_(kGrowth + 1)
{
}

void StringBuilder::Append(QVariant value)
{
    if (count_ >= items_.size())
        items_.resize(items_.size() + kGrowth);
    // count_ is the next free index: the 502nd append finds 501 slots full, grows to 1001 and
    // writes index 501.
    items_[count_] = std::move(value);
    ++count_;
}

QString StringBuilder::ToString() const
{
    QString text;
    for (qsizetype i = 0; i < count_; ++i)
        text += items_[i].toString();
    return text;
}

QVariant StringBuilder::item(short n) const
{
    if (n < 1 || n > items_.size())
        throw automation::Error(
            QStringLiteral("Subscript out of range: item %1 of a builder with %2 slots.")
                .arg(n)
                .arg(items_.size()));
    return items_[n - 1];
}
