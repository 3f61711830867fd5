/*
 * Formats the cells of report lists and orders their rows. setCell stores a text and an optional
 * sort value; a header click sorts the list, which compares rows through operator<, and that
 * prefers sort values to texts. A row keeps only a pointer to its record, so whoever fills the
 * list must keep the records alive.
 */
#include "ReportList.h"

#include <QHeaderView>
#include <QLocale>
#include <QTreeWidget>

namespace ReportList {

QString dateText(const QDateTime& value)
{
    const QLocale locale;
    QString timeFormat = locale.timeFormat(QLocale::LongFormat);
    // The long time of the platform's default text names no zone.
    timeFormat.remove(QLatin1Char('t')).replace(QStringLiteral("  "), QStringLiteral(" "));
    // "h:mm:ss AP t" without its "t" ends in a blank, which is cut off here.
    timeFormat = timeFormat.trimmed();
    const QString time = locale.toString(value.time(), timeFormat);
    // Tested before midnight, so the zero date at midnight still gives a time and not a date in
    // 1899.
    if (value.date() == QDate(1899, 12, 30))
        return time;
    const QString date = locale.toString(value.date(), QLocale::ShortFormat);
    if (value.time() == QTime(0, 0))
        return date;
    return date + QLatin1Char(' ') + time;
}

QString timeSpentText(qint64 seconds)
{
    // 3725 seconds are 62 whole minutes: 1 hour, 62 % 60 = 2 minutes and 5 seconds.
    const qint64 minutes = seconds / 60;
    const qint64 hours = minutes / 60;
    return QStringLiteral("%1:%2:%3")
        .arg(hours)
        .arg(minutes % 60, 2, 10, QLatin1Char('0'))
        .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

QString booleanText(bool value)
{
    return value ? QStringLiteral("True") : QStringLiteral("False");
}

void sortOnHeaderClicks(QTreeWidget* list)
{
    list->header()->setSectionsClickable(true);
    list->header()->setSortIndicatorShown(true);
    QObject::connect(list->header(), &QHeaderView::sectionClicked, list, [list](int column) {
        // An unset property reads as false, so the first click sorts descending.
        const bool descending = !list->property("orbetteSortDescending").toBool();
        list->setProperty("orbetteSortDescending", descending);
        const Qt::SortOrder order = descending ? Qt::DescendingOrder : Qt::AscendingOrder;
        list->sortItems(column, order);
        list->header()->setSortIndicator(column, order);
    });
}

}  // namespace ReportList

void ReportListItem::setCell(int column, const QString& text, const QVariant& sortValue)
{
    setText(column, text);
    setData(column, ReportList::kSortRole, sortValue);
}

void ReportListItem::setDateCell(int column, const QDateTime& value)
{
    setCell(column, ReportList::dateText(value), value);
}

void ReportListItem::setRecord(QObject* record)
{
    setData(0, ReportList::kRecordRole, QVariant::fromValue(record));
}

QObject* ReportListItem::record() const
{
    // Null when setRecord was not called for this row.
    return data(0, ReportList::kRecordRole).value<QObject*>();
}

bool ReportListItem::operator<(const QTreeWidgetItem& other) const
{
    const int column = treeWidget() ? treeWidget()->sortColumn() : 0;
    const QVariant mine = data(column, ReportList::kSortRole);
    const QVariant theirs = other.data(column, ReportList::kSortRole);
    if (mine.isValid() || theirs.isValid()) {
        if (!mine.isValid())
            return true;
        if (!theirs.isValid())
            return false;
        if (mine.typeId() == QMetaType::QDateTime && theirs.typeId() == QMetaType::QDateTime)
            return mine.toDateTime() < theirs.toDateTime();
        return mine.toDouble() < theirs.toDouble();
    }
    return text(column) < other.text(column);
}
