#include "foundation/ks_date.h"

#include <QTimeZone>

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

namespace {

// The local zone comes from TZ at every call; each test sets its own.
class ScopedTz {
public:
    explicit ScopedTz(const char *zone) {
        if (const char *old = std::getenv("TZ"))
            m_old = QByteArray(old);
        setenv("TZ", zone, 1);
    }
    ~ScopedTz() {
        if (m_old)
            setenv("TZ", m_old->constData(), 1);
        else
            unsetenv("TZ");
    }

private:
    std::optional<QByteArray> m_old;
};

QString shown(const QDateTime &datetime) { return datetime.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")); }

TEST(KsDate, UtcFromTimestamps) {
    const QDateTime epoch = ks_date::utcDatetime(0);
    EXPECT_EQ(shown(epoch), QStringLiteral("1970-01-01 00:00:00.000"));
    EXPECT_EQ(epoch.timeZone().id(), QByteArrayLiteral("UTC"));
    EXPECT_EQ(epoch.offsetFromUtc(), 0);
    // a fraction is kept
    EXPECT_EQ(shown(ks_date::utcDatetime(1.25)), QStringLiteral("1970-01-01 00:00:01.250"));
    EXPECT_EQ(shown(ks_date::utcDatetime(-0.5)), QStringLiteral("1969-12-31 23:59:59.500"));
    EXPECT_EQ(ks_date::utcDatetime(1700000000).toSecsSinceEpoch(), 1700000000);
}

TEST(KsDate, LocalTimeFollowsTheZoneOfTheMoment) {
    {
        ScopedTz tz("Europe/Berlin");
        const QDateTime local = ks_date::localDatetime(0);
        EXPECT_EQ(shown(local), QStringLiteral("1970-01-01 01:00:00.000"));
        EXPECT_EQ(local.offsetFromUtc(), 3600);
        EXPECT_EQ(local.timeZone().id(), QByteArrayLiteral("Europe/Berlin"));
        // summer time
        EXPECT_EQ(shown(ks_date::localDatetime(1719792000)), QStringLiteral("2024-07-01 02:00:00.000"));
        EXPECT_EQ(shown(ks_date::localDatetime(1.75)), QStringLiteral("1970-01-01 01:00:01.750"));
    }
    {
        // asked anew: a change of zone shows at the next conversion
        ScopedTz tz("Asia/Tokyo");
        EXPECT_EQ(shown(ks_date::localDatetime(0)), QStringLiteral("1970-01-01 09:00:00.000"));
    }
}

TEST(KsDate, DatetimesKeepTheirInstant) {
    ScopedTz tz("Asia/Tokyo");
    const QDateTime in_new_york(QDate(2024, 1, 15), QTime(10, 30), QTimeZone(QByteArrayLiteral("America/New_York")));
    const QDateTime local = ks_date::localDatetime(in_new_york);
    EXPECT_EQ(local, in_new_york);  // the same instant
    EXPECT_EQ(shown(local), QStringLiteral("2024-01-16 00:30:00.000"));
    EXPECT_EQ(local.timeZone().id(), QByteArrayLiteral("Asia/Tokyo"));

    // without a zone: the system's local time, here Tokyo as well
    const QDateTime naive(QDate(2024, 1, 15), QTime(10, 30));
    EXPECT_EQ(shown(ks_date::localDatetime(naive)), QStringLiteral("2024-01-15 10:30:00.000"));
}

TEST(KsDate, UnresolvableZone) {
    EXPECT_THROW(ks_date::datetimeInZone(ks_date::utcDatetime(0), QStringLiteral("Mars/Olympus")), KsZoneNotFoundError);
    // a TZ that names no zone falls back to the system's link, or UTC: never a failure
    ScopedTz tz("Mars/Olympus");
    EXPECT_NO_THROW(ks_date::localDatetime(0));
}

}  // namespace
