#pragma once

#include <QObject>
#include <QVariant>
#include <QVariantList>

// An ordered list without keys, 1-based, as the service operations return
// them and as records hold them. Items are values or objects; an object that
// has no parent when it is added becomes the collection's child and lives as
// long as the collection (give it another parent to keep it longer).
class Collection : public QObject {
    Q_OBJECT
public:
    explicit Collection(QObject* parent = nullptr);

    Q_INVOKABLE int Count() const;
    // The item at `index` (1 to Count()); throws automation::Error outside that range.
    Q_INVOKABLE QVariant Item(int index) const;
    Q_INVOKABLE void Add(const QVariant& item);
    Q_INVOKABLE void Remove(int index);

    const QVariantList& items() const { return items_; }
    // The item at `index` (1-based) as an object of class T, or nullptr.
    template <class T>
    T* itemAs(int index) const
    {
        if (index < 1 || index > items_.size())
            return nullptr;
        return qobject_cast<T*>(items_.at(index - 1).value<QObject*>());
    }

private:
    QVariantList items_;
};
