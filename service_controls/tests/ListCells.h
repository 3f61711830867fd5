#pragma once

// The texts of a report-style list, by row or by column, for comparing with
// what a test expects.

#include <QStringList>
#include <QTreeWidget>

inline QStringList listRow(const QTreeWidget* list, int index)
{
    const QTreeWidgetItem* item = list->topLevelItem(index);
    if (!item)
        return {QStringLiteral("<no row %1>").arg(index)};
    QStringList cells;
    for (int c = 0; c < list->columnCount(); ++c)
        cells << item->text(c);
    return cells;
}

inline QStringList listColumn(const QTreeWidget* list, int column)
{
    QStringList cells;
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        cells << list->topLevelItem(i)->text(column);
    return cells;
}
