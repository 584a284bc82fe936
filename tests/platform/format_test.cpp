/*
 * Fixes the text forms of numbers and dates: DateTime as a count of days with the time as a
 * fraction, the pictures of formatFloat and formatDateTime, and the plain conversions both ways.
 * Expected texts have a decimal comma, dots between thousands and the day first. The parsers
 * answer unusable text with nullopt instead of an exception.
 */
#include "platform/datetime.h"
#include "platform/format.h"
#include "platform/variant.h"

#include <gtest/gtest.h>

using namespace korva;

TEST(DateTimeValue, DayCountFrom30December1899) {
    EXPECT_EQ(DateTime::fromDate(1899, 12, 30).days, 0.0);
    EXPECT_EQ(DateTime::fromDate(1900, 1, 1).days, 2.0);
    // Three hours are 3 / 24 = 0.125 of a day.
    EXPECT_DOUBLE_EQ(DateTime::fromDate(2026, 12, 15, 3, 0).days - DateTime::fromDate(2026, 12, 15).days,
                     0.125);
    // The last millisecond of a day: the fraction must come back as 999 ms, and date() must cut it
    // off without rounding up to the 16th.
    const DateTime d = DateTime::fromDate(2026, 12, 15, 23, 59, 59, 999);
    EXPECT_EQ(d.toQDateTime(), QDateTime(QDate(2026, 12, 15), QTime(23, 59, 59, 999)));
    EXPECT_EQ(d.date(), DateTime::fromDate(2026, 12, 15));
}

TEST(NumberPicture, PatternsOfThePlant) {
    struct Case {
        const char* pattern;
        double value;
        const char* text;
    };
    // Semicolons part the pictures for positive, negative and zero values. A negative section
    // brings its own sign, so -3 gives "(3,00)" with no minus. A value that rounds to zero loses
    // its sign: -0.4 gives "0".
    const Case cases[] = {
        {"00000000", 1234, "00001234"},
        {"00000000", 1234.6, "00001235"},
        {"#,##0.00", 1234567.891, "1.234.567,89"},
        {"#,##0.00", 0.5, "0,50"},
        {"#,##0.00", -1234.5, "-1.234,50"},
        {"0.000 Kg", 12.3456, "12,346 Kg"},
        {",0.000;-,0.000", -1.5, "-1,500"},
        {",0.000;-,0.000", 1234.5, "1.234,500"},
        {"#.##", 0.5, ",5"},
        {"0.##", 2, "2"},
        {"0.##", 2.1, "2,1"},
        {"0", -0.4, "0"},
        {"0.00;(0.00);zero", 0, "zero"},
        {"0.00;(0.00)", -3, "(3,00)"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(formatFloat(QString::fromUtf8(c.pattern), c.value).toStdString(), c.text) << c.pattern;
}

TEST(NumberText, DecimalCommaBothWays) {
    EXPECT_EQ(floatToStr(1.5), QStringLiteral("1,5"));
    EXPECT_EQ(floatToStr(12), QStringLiteral("12"));
    // The binary sum is slightly above 0.3, so the text must be rounded to fewer digits than a
    // double holds.
    EXPECT_EQ(floatToStr(0.1 + 0.2), QStringLiteral("0,3"));
    EXPECT_EQ(tryStrToFloat(QStringLiteral(" 1,25 ")), 1.25);
    // A dot is refused outright, not read as a decimal mark or dropped as a thousands separator.
    EXPECT_EQ(tryStrToFloat(QStringLiteral("1.25")), std::nullopt);
    EXPECT_EQ(tryStrToFloat(QStringLiteral("abc")), std::nullopt);
    EXPECT_EQ(tryStrToFloat(QString()), std::nullopt);
}

TEST(DateText, ShortFormatAndPictures) {
    const DateTime d = DateTime::fromDate(2026, 3, 7, 8, 5, 9);
    EXPECT_EQ(dateTimeToStr(d), QStringLiteral("07/03/2026 08:05:09"));
    // A time of midnight is left out of the text.
    EXPECT_EQ(dateTimeToStr(d.date()), QStringLiteral("07/03/2026"));
    EXPECT_EQ(formatDateTime(QStringLiteral("yyyymmdd"), d), QStringLiteral("20260307"));
    // After hh, mm means minutes (05), not the month (03).
    EXPECT_EQ(formatDateTime(QStringLiteral("hh:mm"), d), QStringLiteral("08:05"));
    EXPECT_EQ(formatDateTime(QStringLiteral("dd/mm/yy hh:nn:ss.zzz"), d),
              QStringLiteral("07/03/26 08:05:09.000"));
    EXPECT_EQ(tryStrToDateTime(QStringLiteral("07/03/2026 08:05:09")), d);
    EXPECT_EQ(tryStrToDateTime(QStringLiteral("31/02/2026")), std::nullopt);
    EXPECT_EQ(Variant(d).toString(), QStringLiteral("07/03/2026 08:05:09"));
}
