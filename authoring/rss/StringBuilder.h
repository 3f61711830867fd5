#pragma once

#include <QObject>
#include <QString>
#include <QVariant>
#include <QVariantList>

// Collects values one by one and joins them once at the end, so that a long
// text is not rebuilt on every append. Callable by name.
class StringBuilder : public QObject {
    Q_OBJECT
public:
    explicit StringBuilder(QObject* parent = nullptr);

    Q_INVOKABLE void Append(QVariant value);

    // The appended values' texts concatenated in order; "" for a new builder.
    Q_INVOKABLE QString ToString() const;

    // The n-th appended value (1-based). Slots reserved but not yet used give
    // an empty (invalid) value; n = 0 and n beyond the reserved slots throw
    // automation::Error.
    Q_INVOKABLE QVariant item(short n) const;

private:
    static constexpr qsizetype kGrowth = 500;

    // Slots are reserved ahead, kGrowth at a time, and stay in place once
    // made; item() can therefore read a reserved, still empty slot.
    QVariantList items_;
    qsizetype count_ = 0;
};
