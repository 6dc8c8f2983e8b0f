/*
 * Turns timestamps into UTC date-times and moves instants between zones, looking each zone up by
 * name and throwing when Qt finds no valid zone for it.
 */
#include "foundation/ks_date.h"

#include "foundation/ks_format.h"
#include "foundation/ks_platform.h"

#include <QTimeZone>

#include <cmath>

QDateTime ks_date::utcDatetime(double timestamp) {
    // Rounds to the nearest millisecond instead of cutting off, so 1.0006 becomes 1001 ms, not
    // 1000.
    return QDateTime::fromMSecsSinceEpoch(std::llround(timestamp * 1000.0), QTimeZone::utc());
}

QDateTime ks_date::localDatetime(double timestamp) { return localDatetime(utcDatetime(timestamp)); }

QDateTime ks_date::localDatetime(const QDateTime &datetime) { return datetime.toTimeZone(localZone()); }

namespace {

QTimeZone zoneNamed(const QString &zone_name) {
    QTimeZone zone(zone_name.toUtf8());
    if (!zone.isValid())
        throw KsZoneNotFoundError(ksFormat("No time zone found with key %s", zone_name));
    return zone;
}

}  // namespace

QDateTime ks_date::datetimeInZone(const QDateTime &datetime, const QString &zone_name) {
    return datetime.toTimeZone(zoneNamed(zone_name));
}

QTimeZone ks_date::localZone() { return zoneNamed(ks_platform::getTimezoneName()); }
