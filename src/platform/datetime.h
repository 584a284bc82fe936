#pragma once

#include <QDateTime>
#include <QString>

namespace korva {

// A date and time as a day count since 30 December 1899 with the time as the fraction of a day,
// the representation the plant's date arithmetic is written in ("+ 0.125 day", whole-day trunc).
struct DateTime {
    double days = 0.0;

    DateTime() = default;
    explicit DateTime(double d) : days(d) {}

    static DateTime fromQDateTime(const QDateTime& dt);
    static DateTime fromDate(int year, int month, int day, int hour = 0, int minute = 0, int second = 0,
                             int msec = 0);
    static DateTime now();

    QDateTime toQDateTime() const; // local time, no zone conversion
    DateTime date() const;         // midnight of the same day
    double time() const;           // fraction of the day
    bool isMidnight() const;

    friend bool operator==(DateTime a, DateTime b) { return a.days == b.days; }
    friend auto operator<=>(DateTime a, DateTime b) { return a.days <=> b.days; }
};

} // namespace korva
