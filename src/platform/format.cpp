/*
 * Converts numbers and date-times to text and back, with separators and default date patterns
 * taken from one process-wide FormatSettings. formatFloat() picks a section of its pattern by the
 * sign of the rounded value, parsePicture() reads that section into a Picture, and formatWith()
 * lays out the digits from it. formatDateTime() instead walks its pattern once and writes as it
 * goes. Reading a date ignores the configured pattern: the order is day, month, year with slashes.
 */
#include "format.h"

#include "number_text.h"

#include <QLocale>

#include <cmath>

namespace korva {

// The system locale is read once, at the first call. The reference is to the shared object, so a
// change made through it affects later conversions.
FormatSettings& FormatSettings::global() {
    static FormatSettings settings = fromSystemLocale();
    return settings;
}

FormatSettings FormatSettings::fromSystemLocale() {
    FormatSettings s;
    const QLocale locale = QLocale::system();
    // The "C" locale of a bare server says nothing about the plant: keep the plant's decimal comma.
    if (locale.language() != QLocale::C) {
        s.decimalSeparator = locale.decimalPoint().at(0);
        // A null separator turns grouping off in formatWith(), even for patterns that ask for it.
        s.thousandSeparator = locale.groupSeparator().isEmpty() ? QChar() : locale.groupSeparator().at(0);
    }
    return s;
}

QString floatToStr(double v) {
    if (std::isnan(v)) return QStringLiteral("NAN");
    if (std::isinf(v)) return v > 0 ? QStringLiteral("INF") : QStringLiteral("-INF");
    // Fifteen significant digits hide binary rounding noise: 0.1 + 0.2 gives 0.3. From 1e15 up the
    // text switches to exponent form.
    QString s = QString::number(v, 'g', 15);
    s.replace(QLatin1Char('.'), FormatSettings::global().decimalSeparator);
    return s;
}

std::optional<double> tryStrToFloat(const QString& text) {
    return parseNumber(text.trimmed(), FormatSettings::global().decimalSeparator);
}

namespace {

struct Picture {
    QString prefix, suffix;
    int minInt = 0;
    int minDec = 0, maxDec = 0;
    bool grouping = false;
    bool hasDigits = false;
};

// Reads one section as literal prefix, number, literal suffix. For "#,##0.00 kg" it gives
// grouping, minInt 1, minDec and maxDec 2, and the suffix " kg". The first literal after the
// number sets done, and from then on even 0 and # are plain text.
Picture parsePicture(const QString& section) {
    Picture p;
    bool inNumber = false, afterPoint = false, done = false;
    QChar quote;
    for (int i = 0; i < section.size(); ++i) {
        const QChar c = section[i];
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
            else
                (done ? p.suffix : p.prefix) += c;
            continue;
        }
        if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
            quote = c;
            if (inNumber) done = true;
            continue;
        }
        const bool placeholder = c == QLatin1Char('0') || c == QLatin1Char('#');
        const bool numberChar = placeholder || c == QLatin1Char('.') || c == QLatin1Char(',');
        if (!done && (placeholder || (inNumber && numberChar))) {
            inNumber = true;
            p.hasDigits = true;
            if (c == QLatin1Char('.'))
                afterPoint = true;
            else if (c == QLatin1Char(','))
                p.grouping = true;
            else if (afterPoint) {
                ++p.maxDec;
                // A 0 makes the places before it obligatory too: ".#0" gives minDec 2.
                if (c == QLatin1Char('0')) p.minDec = p.maxDec;
            } else if (c == QLatin1Char('0'))
                ++p.minInt;
            continue;
        }
        if ((c == QLatin1Char('.') || c == QLatin1Char(',')) && !done && !inNumber) {
            // a point or comma before any placeholder (".00", ",0.000") still belongs to the number
            inNumber = true;
            (c == QLatin1Char('.') ? afterPoint : p.grouping) = true;
            continue;
        }
        if (inNumber) done = true;
        (done ? p.suffix : p.prefix) += c;
    }
    return p;
}

// The sign of v is dropped here; formatFloat() adds the minus or leaves it to the negative
// section's own text. With point and comma as separators, 1234.5 under "#,##0.00" becomes
// "1234.50", then "1.234,50".
QString formatWith(const Picture& p, double v) {
    const FormatSettings& fs = FormatSettings::global();
    QString digits = QString::number(std::fabs(v), 'f', p.maxDec);
    QString intPart = digits.section(QLatin1Char('.'), 0, 0);
    QString decPart = digits.section(QLatin1Char('.'), 1);
    // Removes only the optional places: 1.5 under "0.0##" starts as "1.500" and stops at one
    // decimal.
    while (decPart.size() > p.minDec && decPart.endsWith(QLatin1Char('0')))
        decPart.chop(1);
    // Without a 0 before the point, a zero integer part is not written: 0.25 under "#.##" starts
    // with the separator.
    if (intPart == QLatin1String("0") && p.minInt == 0) intPart.clear();
    while (intPart.size() < p.minInt)
        intPart.prepend(QLatin1Char('0'));
    if (p.grouping && !fs.thousandSeparator.isNull())
        for (int i = intPart.size() - 3; i > 0; i -= 3)
            intPart.insert(i, fs.thousandSeparator);
    QString number = intPart;
    if (!decPart.isEmpty()) number += fs.decimalSeparator + decPart;
    return p.prefix + number + p.suffix;
}

} // namespace

QString formatFloat(const QString& pattern, double v) {
    const QStringList sections = pattern.split(QLatin1Char(';'));
    Picture pos = parsePicture(sections.value(0));
    if (!pos.hasDigits && pattern.isEmpty()) return floatToStr(v);
    // Decide the sign on the rounded value: -0,001 with two decimals shows as zero.
    const double rounded = QString::number(v, 'f', pos.maxDec).toDouble();
    if (rounded == 0 && sections.size() >= 3 && !sections[2].isEmpty())
        return formatWith(parsePicture(sections[2]), 0);
    if (rounded < 0) {
        // The negative section supplies its own sign, so -2.5 under "0.00;(0.00)" is shown in
        // parentheses with no minus.
        if (sections.size() >= 2 && !sections[1].isEmpty()) return formatWith(parsePicture(sections[1]), v);
        return QLatin1Char('-') + formatWith(pos, v);
    }
    return formatWith(pos, v);
}

namespace {

QString pad(int v, int width) {
    return QString::number(v).rightJustified(width, QLatin1Char('0'));
}

} // namespace

// Letters are matched without regard to case, and the length of a run selects padding. An m run
// means month unless an hour came before it; separators leave that flag set, so "hh:mm" gives
// minutes and "dd/mm" the month. An n run is always minutes.
QString formatDateTime(const QString& pattern, DateTime d) {
    const QDateTime dt = d.toQDateTime();
    const QDate date = dt.date();
    const QTime time = dt.time();
    QString out;
    bool lastWasHour = false;
    int i = 0;
    auto run = [&](QChar c) {
        int n = 0;
        while (i + n < pattern.size() && pattern[i + n].toLower() == c)
            ++n;
        return n;
    };
    while (i < pattern.size()) {
        const QChar c = pattern[i].toLower();
        if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
            const int end = pattern.indexOf(pattern[i], i + 1);
            // A quote that is never closed takes the rest of the pattern as literal text.
            out += pattern.mid(i + 1, end < 0 ? -1 : end - i - 1);
            i = end < 0 ? pattern.size() : end + 1;
            continue;
        }
        int n = run(c);
        if (c == QLatin1Char('d')) {
            out += n >= 2 ? pad(date.day(), 2) : QString::number(date.day());
            lastWasHour = false;
        } else if (c == QLatin1Char('m') && !lastWasHour) {
            out += n >= 2 ? pad(date.month(), 2) : QString::number(date.month());
        } else if (c == QLatin1Char('m') || c == QLatin1Char('n')) {
            out += n >= 2 ? pad(time.minute(), 2) : QString::number(time.minute());
            lastWasHour = false;
        } else if (c == QLatin1Char('y')) {
            out += n <= 2 ? pad(date.year() % 100, 2) : pad(date.year(), 4);
            lastWasHour = false;
        } else if (c == QLatin1Char('h')) {
            out += n >= 2 ? pad(time.hour(), 2) : QString::number(time.hour());
            lastWasHour = true;
        } else if (c == QLatin1Char('s')) {
            out += n >= 2 ? pad(time.second(), 2) : QString::number(time.second());
        } else if (c == QLatin1Char('z')) {
            out += n >= 3 ? pad(time.msec(), 3) : QString::number(time.msec());
        } else {
            // Other characters are copied singly, because run() ignores case and each must keep
            // its own.
            n = 1;
            out += pattern[i];
        }
        i += n;
    }
    return out;
}

QString dateToStr(DateTime d) {
    return formatDateTime(FormatSettings::global().shortDateFormat, d);
}

QString dateTimeToStr(DateTime d) {
    QString s = dateToStr(d);
    if (!d.isMidnight()) s += QLatin1Char(' ') + formatDateTime(FormatSettings::global().longTimeFormat, d);
    return s;
}

// Accepts a date with an optional time, such as "5/3/24 14:30", which is 5 March 2024; seconds may
// be left out. Empty text, extra parts or impossible dates return nullopt.
std::optional<DateTime> tryStrToDateTime(const QString& text) {
    const QStringList parts = text.trimmed().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (parts.isEmpty() || parts.size() > 2) return std::nullopt;
    const QStringList dmy = parts[0].split(QLatin1Char('/'));
    if (dmy.size() != 3) return std::nullopt;
    bool okD, okM, okY;
    const int day = dmy[0].toInt(&okD), month = dmy[1].toInt(&okM);
    int year = dmy[2].toInt(&okY);
    if (!okD || !okM || !okY) return std::nullopt;
    // Decided by the number of characters, not the value: "24" becomes 2024, while "0024" stays
    // year 24.
    if (dmy[2].size() <= 2) year += 2000;
    QTime time(0, 0);
    if (parts.size() == 2) {
        const QStringList hms = parts[1].split(QLatin1Char(':'));
        if (hms.size() < 2 || hms.size() > 3) return std::nullopt;
        bool okH, okN, okS = true;
        const int h = hms[0].toInt(&okH), n = hms[1].toInt(&okN);
        const int s = hms.size() == 3 ? hms[2].toInt(&okS) : 0;
        if (!okH || !okN || !okS) return std::nullopt;
        time = QTime(h, n, s);
        // Tested before the two are joined, since QDateTime turns an invalid time with a valid
        // date into midnight and 25:00 would be accepted.
        if (!time.isValid()) return std::nullopt;
    }
    const QDate date(year, month, day);
    if (!date.isValid()) return std::nullopt;
    return DateTime::fromQDateTime(QDateTime(date, time));
}

} // namespace korva
