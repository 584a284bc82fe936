#pragma once

#include "datetime.h"

#include <QChar>
#include <QString>

#include <optional>

namespace korva {

// Process-wide number and date text settings: initialised from the workstation's locale, the short
// date format fixed to "dd/mm/yyyy" when the library loads, settable in tests.
struct FormatSettings {
    QChar decimalSeparator = QLatin1Char(',');
    QChar thousandSeparator = QLatin1Char('.');
    QString shortDateFormat = QStringLiteral("dd/mm/yyyy");
    QString longTimeFormat = QStringLiteral("hh:nn:ss");

    static FormatSettings& global();
    static FormatSettings fromSystemLocale();
};

// A number as plain text with the decimal separator and as many digits as needed ("1,5", "12").
QString floatToStr(double v);
// Text to number with the decimal separator; thousands separators are not accepted.
std::optional<double> tryStrToFloat(const QString& s);
// The number picture patterns: "0" digit always shown, "#" digit when significant, "." decimal point,
// "," grouping, other characters literal ("00000000", "#,##0.00", "0.000 Kg"). Sections by ";".
QString formatFloat(const QString& pattern, double v);

// Date ("dd/mm/yyyy"), with " hh:nn:ss" when not midnight, as the default date text conversion does.
QString dateTimeToStr(DateTime d);
QString dateToStr(DateTime d);
// Formats with the day/month/year/hour/minute/second tokens of the short date pictures
// ("dd/mm/yyyy hh:nn:ss", "yyyymmdd", "hh:nn"): "nn" is minutes, "zzz" milliseconds.
QString formatDateTime(const QString& pattern, DateTime d);
// Parses "dd/mm/yyyy[ hh:nn[:ss]]" (the short date format's order); nullopt when not a date.
std::optional<DateTime> tryStrToDateTime(const QString& s);

} // namespace korva
