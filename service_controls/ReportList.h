#pragma once

// What the report-style lists of the controls share: the texts of dates,
// durations and flags, and rows that sort by the value behind each cell (dates
// by date, counts and times by number) rather than by its text.

#include <QDateTime>
#include <QString>
#include <QTreeWidgetItem>
#include <QVariant>

class QTreeWidget;

namespace ReportList {

// The platform's default text of a date and time in the user's locale: the
// short date and the long time; the time is left out at exactly midnight and
// the date for the zero date (30 December 1899).
QString dateText(const QDateTime& value);
// Whole seconds as hours (not wrapping at 24), minutes and seconds: 3725 gives 1:02:05.
QString timeSpentText(qint64 seconds);
QString booleanText(bool value);

// The role under which a cell keeps its sort value.
inline constexpr int kSortRole = Qt::UserRole + 7;
// The role under which column 0 keeps the row's record.
inline constexpr int kRecordRole = Qt::UserRole + 8;

// Sorts the list by the clicked column; every click flips the direction,
// whichever column was clicked before. The list starts ascending.
void sortOnHeaderClicks(QTreeWidget* list);

}  // namespace ReportList

// A row of a report list. A cell with a sort value sorts by it, a cell without
// one before every cell that has one; cells of text compare as text.
class ReportListItem : public QTreeWidgetItem {
public:
    using QTreeWidgetItem::QTreeWidgetItem;

    void setCell(int column, const QString& text, const QVariant& sortValue = QVariant());
    void setDateCell(int column, const QDateTime& value);
    void setRecord(QObject* record);
    QObject* record() const;

    bool operator<(const QTreeWidgetItem& other) const override;
};
