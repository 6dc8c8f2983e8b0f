#pragma once
// Instants for display: POSIX timestamps as UTC date-times, and any instant
// in the user's local zone as the platform layer names it.

#include "foundation/ks_error.h"

#include <QDateTime>
#include <QString>
#include <QTimeZone>

KS_DECLARE_ERROR(KsZoneNotFoundError, KsError);

namespace ks_date {

// Seconds since the epoch, whole or fractional (kept to the millisecond),
// as a date-time in the zone "UTC".
QDateTime utcDatetime(double timestamp);

// The same instant in the user's local zone, asked anew of the platform layer
// on every call. A date-time without a zone is taken to be in the system's
// local time. Throws KsZoneNotFoundError when the zone cannot be resolved.
QDateTime localDatetime(double timestamp);
QDateTime localDatetime(const QDateTime &datetime);

// The same instant in the named IANA zone (throws KsZoneNotFoundError).
QDateTime datetimeInZone(const QDateTime &datetime, const QString &zone_name);

// The user's local zone as the platform layer names it now (throws
// KsZoneNotFoundError), for a column of many dates: asking the platform
// layer costs far more than converting one date.
QTimeZone localZone();

}  // namespace ks_date
