/*
 * Converts between QString and Windows-1252 bytes; both directions share one table for 0x80-0x9F
 * and carry other byte values over as equal code points.
 */
#include "platform/cp1252.h"

#include <array>

namespace korva::cp1252 {

namespace {

// 0x80-0x9F; the undefined positions hold their own byte value.
constexpr std::array<char16_t, 32> high = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

char encodeChar(char16_t c) {
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) return static_cast<char>(c);
    // Reverse lookup by value: U+20AC at index 0 gives 0x80, while U+0080 is not in the table and
    // ends as '?'.
    for (std::size_t i = 0; i < high.size(); ++i) {
        if (high[i] == c) return static_cast<char>(0x80 + i);
    }
    return '?';
}

} // namespace

QByteArray encode(const QString& text) {
    QByteArray out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
            ++i; // one character outside the code page, one '?'
        // An unpaired surrogate also becomes one '?'.
        out.append(c.isSurrogate() ? '?' : encodeChar(c.unicode()));
    }
    return out;
}

QString decode(const QByteArray& bytes) {
    QString out;
    out.reserve(bytes.size());
    for (const char b : bytes) {
        // Where char is signed, byte 0x93 would be negative and miss the range test; unsigned, it
        // reads index 19, U+201C.
        const auto u = static_cast<unsigned char>(b);
        out.append(QChar(u >= 0x80 && u < 0xA0 ? high[u - 0x80] : char16_t(u)));
    }
    return out;
}

} // namespace korva::cp1252
