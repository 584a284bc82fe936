/*
 * Converts between a fractional day count and Qt's date and time. The other functions go through
 * fromQDateTime and toQDateTime, so rounding to whole milliseconds happens in one place.
 */
#include "datetime.h"

#include <cmath>

namespace korva {

namespace {
const qint64 kEpochJulian = QDate(1899, 12, 30).toJulianDay();
constexpr double kMsPerDay = 86400000.0;
} // namespace

DateTime DateTime::fromQDateTime(const QDateTime& dt) {
    const qint64 day = dt.date().toJulianDay() - kEpochJulian;
    const double ms = dt.time().msecsSinceStartOfDay();
    return DateTime(double(day) + ms / kMsPerDay);
}

DateTime DateTime::fromDate(int year, int month, int day, int hour, int minute, int second, int msec) {
    return fromQDateTime(QDateTime(QDate(year, month, day), QTime(hour, minute, second, msec)));
}

DateTime DateTime::now() {
    return fromQDateTime(QDateTime::currentDateTime());
}

QDateTime DateTime::toQDateTime() const {
    // floor keeps the time part non-negative before the epoch too: -0.25 splits into day -1 and
    // 0.75, 18:00 on 29 December 1899.
    double whole = std::floor(days);
    qint64 ms = std::llround((days - whole) * kMsPerDay);
    // A fraction within half a millisecond of 1 rounds to 86400000, which QTime cannot hold, so it
    // carries into the next day.
    if (ms >= qint64(kMsPerDay)) {
        whole += 1;
        ms = 0;
    }
    return QDateTime(QDate::fromJulianDay(qint64(whole) + kEpochJulian),
                     QTime::fromMSecsSinceStartOfDay(int(ms)));
}

DateTime DateTime::date() const {
    return fromQDateTime(QDateTime(toQDateTime().date(), QTime(0, 0)));
}

double DateTime::time() const {
    return days - date().days;
}

bool DateTime::isMidnight() const {
    return toQDateTime().time() == QTime(0, 0);
}

} // namespace korva
