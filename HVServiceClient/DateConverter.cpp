#include "DateConverter.h"

#include <QTimeZone>

namespace hvsc::DateConverter {

int getUtcOffsetSeconds()
{
    return QDateTime::currentDateTime().offsetFromUtc();
}

QDateTime localToUtc(const QDateTime& value)
{
    if (!value.isValid())
        return QDateTime::currentDateTimeUtc();
    return QDateTime(value.date(), value.time(), Qt::LocalTime).toUTC();
}

QDateTime utcToLocal(const QDateTime& value)
{
    return QDateTime(value.date(), value.time(), Qt::UTC).toLocalTime();
}

QDateTime zeroDate()
{
    return QDateTime(QDate(1899, 12, 30), QTime(0, 0), Qt::LocalTime);
}

}  // namespace hvsc::DateConverter
