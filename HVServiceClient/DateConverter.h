#pragma once

// Local time and UTC. Each date is converted with the zone rules in force on
// that date (a summer date in winter still gets its summer offset).

#include <QDateTime>

namespace hvsc::DateConverter {

// Local time minus UTC, in seconds, as it is now.
int getUtcOffsetSeconds();

// `value` read as local wall time, returned in UTC; the present moment when
// `value` is not valid.
QDateTime localToUtc(const QDateTime& value = {});

// `value` read as UTC wall time, returned in local time.
QDateTime utcToLocal(const QDateTime& value);

// The date of a record that was never assigned: 30 December 1899, midnight.
QDateTime zeroDate();

}  // namespace hvsc::DateConverter
