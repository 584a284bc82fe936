/*
 * Picks a converter by PostgreSQL's encoding name, then turns texts into that encoding's bytes and
 * back. forEncoding settles one of three routes: UTF-8, the cp1252 functions or a pair of Qt
 * converters. encode and decode test the same flags in the same order, so both directions take the
 * same route.
 */
#include "client_codec.h"

#include "../cp1252.h"

namespace korva::db {

namespace {

// PostgreSQL's client encodings with the names the converters know them by. SQL_ASCII passes bytes
// unchanged, so UTF-8 goes through as it is.
struct Name {
    const char* pg;
    const char* iana;
};
// The numbers in the two columns part after LATIN4 (LATIN5 is ISO-8859-9), so one name cannot be
// computed from the other.
constexpr Name kNames[] = {
    {"LATIN1", "ISO-8859-1"},
    {"LATIN2", "ISO-8859-2"},
    {"LATIN3", "ISO-8859-3"},
    {"LATIN4", "ISO-8859-4"},
    {"LATIN5", "ISO-8859-9"},
    {"LATIN6", "ISO-8859-10"},
    {"LATIN7", "ISO-8859-13"},
    {"LATIN8", "ISO-8859-14"},
    {"LATIN9", "ISO-8859-15"},
    {"LATIN10", "ISO-8859-16"},
    {"ISO_8859_5", "ISO-8859-5"},
    {"ISO_8859_6", "ISO-8859-6"},
    {"ISO_8859_7", "ISO-8859-7"},
    {"ISO_8859_8", "ISO-8859-8"},
    {"WIN866", "IBM866"},
    {"WIN874", "windows-874"},
    {"WIN1250", "windows-1250"},
    {"WIN1251", "windows-1251"},
    {"WIN1252", "windows-1252"},
    {"WIN1253", "windows-1253"},
    {"WIN1254", "windows-1254"},
    {"WIN1255", "windows-1255"},
    {"WIN1256", "windows-1256"},
    {"WIN1257", "windows-1257"},
    {"WIN1258", "windows-1258"},
    {"KOI8R", "KOI8-R"},
    {"KOI8U", "KOI8-U"},
    {"EUC_JP", "EUC-JP"},
    {"EUC_KR", "EUC-KR"},
    {"SJIS", "Shift_JIS"},
    {"BIG5", "Big5"},
    {"GBK", "GBK"},
    {"GB18030", "GB18030"},
};

} // namespace

std::unique_ptr<ClientCodec> ClientCodec::forEncoding(const QByteArray& pgName) {
    auto codec = std::unique_ptr<ClientCodec>(new ClientCodec);
    codec->name_ = pgName;
    if (pgName == "UTF8" || pgName == "SQL_ASCII") return codec;
    // A new codec starts on the UTF-8 route; any other name has to leave it before the lookup.
    codec->utf8_ = false;
    for (const Name& n : kNames) {
        if (pgName != n.pg) continue;
        codec->encoder_ = QStringEncoder(n.iana);
        codec->decoder_ = QStringDecoder(n.iana);
        if (codec->encoder_.isValid() && codec->decoder_.isValid()) return codec;
        if (pgName == "WIN1252") { // without ICU, Qt knows only Latin-1 and the UTF encodings
            codec->cp1252_ = true;
            return codec;
        }
        // A listed name still ends here when this Qt build lacks its converter.
        return nullptr;
    }
    return nullptr;
}

QByteArray ClientCodec::encode(const QString& text) {
    if (utf8_) return text.toUtf8();
    if (cp1252_) return cp1252::encode(text);
    encoder_.resetState();
    return encoder_.encode(text);
}

QString ClientCodec::decode(const QByteArray& bytes) {
    if (utf8_) return QString::fromUtf8(bytes);
    if (cp1252_) return cp1252::decode(bytes);
    // The decoder outlives each call: without the reset, a multi-byte character cut off at the end
    // of one text would carry into the next.
    decoder_.resetState();
    return decoder_.decode(bytes);
}

} // namespace korva::db
