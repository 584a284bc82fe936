/*
 * Runs SQL written with :name parameters against a named connection and reads the rows back by
 * type. Setting the text rewrites it to $n form and lines up one value slot per distinct name;
 * running encodes those slots as text and hands them to Database::execute, which returns the rows
 * whole. Fields hold no data: they look into the query's current row at each read and decode the
 * server's text by the column's type number. The text must therefore be set before its parameters,
 * and a field is usable only while its query lives.
 */
#include "query.h"

#include "../errors.h"
#include "../format.h"

#include <QRegularExpression>

#include <cmath>

namespace korva::db {

namespace {

// PostgreSQL's fixed type numbers for its built-in types, compared with the column types in
// Result.
enum Oid : unsigned int {
    Bool = 16,
    Bytea = 17,
    Int8 = 20,
    Int2 = 21,
    Int4 = 23,
    OidType = 26,
    Float4 = 700,
    Float8 = 701,
    Date = 1082,
    Timestamp = 1114,
    TimestampTz = 1184,
    Numeric = 1700
};

bool isIntegerType(unsigned int t) {
    return t == Int8 || t == Int2 || t == Int4 || t == OidType;
}
// Numeric is read as a double here, so digits beyond a double's precision do not survive asFloat,
// asString or value.
bool isFloatType(unsigned int t) {
    return t == Float4 || t == Float8 || t == Numeric;
}
bool isDateType(unsigned int t) {
    return t == Date || t == Timestamp || t == TimestampTz;
}

int indexOfName(const QStringList& names, const QString& name) {
    for (int i = 0; i < names.size(); ++i)
        if (names[i].compare(name, Qt::CaseInsensitive) == 0) return i;
    return -1;
}

bool isIdentChar(QChar c) {
    return c.isLetterOrNumber() || c == QLatin1Char('_') || c == QLatin1Char('$');
}

// Reads the server's ISO text and drops the zone without shifting the time: "2026-12-15
// 02:15:00.123456+01" gives 02:15:00.123. Text with no valid date in front gives nullopt, so the
// caller can try another format.
std::optional<DateTime> parseIso(const QByteArray& raw) {
    // "2026-12-15", "2026-12-15 02:15:00", "...:00.123456", with an optional zone suffix.
    static const QRegularExpression zoneSuffix(QStringLiteral("[+-]\\d\\d(:?\\d\\d)?$"));
    QString s = QString::fromLatin1(raw);
    // Date and time to the second take 19 characters. Searching from there keeps the "-15" of a
    // bare "2026-12-15" from passing for a zone.
    const int zone = s.indexOf(zoneSuffix, 19);
    if (zone > 0) s.truncate(zone);
    QDateTime dt = QDateTime::fromString(s.left(23), Qt::ISODateWithMs);
    if (!dt.isValid()) dt = QDateTime::fromString(s.left(19), Qt::ISODate);
    if (!dt.isValid()) {
        const QDate d = QDate::fromString(s.left(10), Qt::ISODate);
        if (!d.isValid()) return std::nullopt;
        dt = QDateTime(d, QTime(0, 0));
    }
    return DateTime::fromQDateTime(dt);
}

} // namespace

// Copies quoted text and comments unchanged, so a colon inside them starts no parameter. Names
// match without regard to case and a repeated one reuses its number: "a = :x or b = :Y or c = :X"
// becomes "a = $1 or b = $2 or c = $1", with the names x and Y.
std::pair<QString, QStringList> convertNamedParams(const QString& sql) {
    QString out;
    out.reserve(sql.size() + 8);
    QStringList names;
    const int n = sql.size();
    int i = 0;
    while (i < n) {
        const QChar c = sql[i];
        const QChar next = i + 1 < n ? sql[i + 1] : QChar();
        if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            int j = i + 1;
            while (j < n) {
                if (sql[j] == c) {
                    if (j + 1 < n && sql[j + 1] == c)
                        j += 2; // doubled quote inside
                    else
                        break;
                } else
                    ++j;
            }
            // With no closing quote j stops at n; mid() clips to the text's end and the loop
            // finishes.
            out += sql.mid(i, j + 1 - i);
            i = j + 1;
        } else if (c == QLatin1Char('-') && next == QLatin1Char('-')) {
            int j = sql.indexOf(QLatin1Char('\n'), i);
            if (j < 0) j = n;
            out += sql.mid(i, j - i);
            i = j;
        } else if (c == QLatin1Char('/') && next == QLatin1Char('*')) {
            int j = sql.indexOf(QLatin1String("*/"), i + 2);
            j = j < 0 ? n : j + 2;
            out += sql.mid(i, j - i);
            i = j;
        } else if (c == QLatin1Char(':') && (next == QLatin1Char(':') || next == QLatin1Char('='))) {
            // Both characters are consumed together; otherwise the second colon of "x::int" would
            // begin a parameter called int.
            out += c;
            out += next;
            i += 2;
        } else if (c == QLatin1Char(':') && !next.isNull() && isIdentChar(next)) {
            int j = i + 1;
            while (j < n && isIdentChar(sql[j]))
                ++j;
            const QString name = sql.mid(i + 1, j - i - 1);
            int index = indexOfName(names, name);
            if (index < 0) {
                names << name;
                index = names.size() - 1;
            }
            out += QLatin1Char('$') + QString::number(index + 1);
            i = j;
        } else {
            out += c;
            ++i;
        }
    }
    return {out, names};
}

// The text form sent for a value, nullopt being SQL null.
std::optional<QByteArray> toWire(const Variant& v) {
    switch (v.type()) {
    case Variant::Type::Unassigned:
    case Variant::Type::Null:
        return std::nullopt;
    case Variant::Type::Bool:
        return QByteArray(v.toDouble() != 0 ? "true" : "false");
    case Variant::Type::Int:
    case Variant::Type::Int64:
        return QByteArray::number(qlonglong(v.toInt64()));
    case Variant::Type::Double: {
        const double d = v.toDouble();
        if (std::isnan(d)) return QByteArray("NaN");
        if (std::isinf(d)) return QByteArray(d > 0 ? "Infinity" : "-Infinity");
        // The shortest digits that read back as the same double: 0.1 goes as "0.1".
        return QByteArray::number(d, 'g', QLocale::FloatingPointShortest);
    }
    case Variant::Type::Text: {
        const QString s = v.toString();
        // Empty text is sent as null, so a comparison such as "col = :p" then matches no row.
        if (s.isEmpty()) return std::nullopt;
        return s.toUtf8();
    }
    case Variant::Type::DateTime:
        // Whole seconds, the fraction cut: a timestamp(0) column would round 23:59:59.7 into the next day.
        return v.toDateTime().toQDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toLatin1();
    }
    return std::nullopt;
}

Query::Query(QString connectionName) : connectionName_(std::move(connectionName)) {}

void Query::setSql(const QString& sql) {
    close();
    sql_ = sql;
    auto [converted, names] = convertNamedParams(sql);
    converted_ = std::move(converted);
    names_ = std::move(names);
    // values_[i] belongs to $i+1. Every slot restarts unassigned, and goes out as null unless
    // setParam fills it.
    values_.assign(names_.size(), Variant());
}

// Goes through setSql with the whole text, so values set earlier are lost: add all lines first,
// then set parameters.
void Query::addSql(const QString& line) {
    setSql(sql_.isEmpty() ? line : sql_ + QLatin1Char('\n') + line);
}

QStringList Query::paramNames() const {
    return names_;
}

bool Query::hasParam(const QString& name) const {
    return indexOfName(names_, name) >= 0;
}

void Query::setParam(const QString& name, const Variant& value) {
    const int i = indexOfName(names_, name);
    if (i < 0) throw Error(QStringLiteral("Parâmetro '%1' não encontrado").arg(name));
    values_[i] = value;
}

Variant Query::paramValue(const QString& name) const {
    const int i = indexOfName(names_, name);
    return i < 0 ? Variant() : values_[i];
}

// Builds the same text and parameters that run() sends, which is what lets a result prefetched
// from it match the later execution.
Statement Query::statement() const {
    Statement s{converted_, {}};
    s.params.reserve(values_.size());
    for (const Variant& v : values_)
        s.params.push_back(toWire(v));
    return s;
}

// Opens the query on rows fetched elsewhere, without sending anything.
void Query::adopt(Result rows) {
    close();
    rows_ = std::move(rows);
    active_ = true;
}

void Query::run() {
    Database& db = Database::named(connectionName_);
    const Statement s = statement();
    rows_ = db.execute(s.sql, s.params);
    row_ = 0;
}

// Converts the names first because prepared statements are found by their text, which must equal
// the $n text that run() sends.
void prepareStatements(const QStringList& sqls, const QString& connectionName) {
    QStringList converted;
    for (const QString& sql : sqls)
        converted << convertNamedParams(sql).first;
    Database::named(connectionName).prepare(converted);
}

// If the run throws, the query stays closed and empty.
void Query::open() {
    close();
    run();
    active_ = true;
}

// Leaves the query inactive even when the statement returned rows.
void Query::execSql() {
    close();
    run();
}

void Query::close() {
    rows_ = Result();
    row_ = 0;
    active_ = false;
}

Field Query::field(int index) const {
    if (index < 0 || index >= fieldCount()) throw Error(QStringLiteral("Campo %1 inexistente").arg(index));
    return Field(this, index);
}

bool Query::hasField(const QString& name) const {
    for (const QString& c : rows_.columns)
        if (c.compare(name, Qt::CaseInsensitive) == 0) return true;
    return false;
}

// When several columns share a name, the first in the result wins.
Field Query::fieldByName(const QString& name) const {
    for (int i = 0; i < fieldCount(); ++i)
        if (rows_.columns[i].compare(name, Qt::CaseInsensitive) == 0) return Field(this, i);
    throw Error(QStringLiteral("Campo '%1' não encontrado").arg(name));
}

// Off any row this yields null instead of failing. The reference points into the query's rows, so
// closing or rerunning the query invalidates it.
const std::optional<QByteArray>& Field::raw() const {
    static const std::optional<QByteArray> none;
    if (q_->eof() || q_->row_ < 0) return none;
    return q_->rows_.rows[q_->row_][index_];
}

unsigned int Field::type() const {
    return q_->rows_.types[index_];
}

QString Field::name() const {
    return q_->rows_.columns[index_];
}

QString Field::realName() const {
    return q_->rows_.realColumns[index_];
}

bool Field::isNull() const {
    return !raw().has_value();
}

QString Field::asString() const {
    const auto& r = raw();
    if (!r) return {};
    const unsigned int t = type();
    if (isFloatType(t)) return floatToStr(asFloat());
    if (isDateType(t)) return dateTimeToStr(asDateTime());
    if (t == Bool) return *r == "t" ? QStringLiteral("True") : QStringLiteral("False");
    return QString::fromUtf8(*r);
}

// Null reads as 0 and a date as its day count. Text refused by tryStrToFloat gets a second try,
// trimmed and with a point as decimal separator, before this throws.
double Field::asFloat() const {
    const auto& r = raw();
    if (!r) return 0;
    const unsigned int t = type();
    if (isFloatType(t) || isIntegerType(t)) return r->toDouble();
    if (isDateType(t)) return asDateTime().days;
    if (t == Bool) return *r == "t" ? 1 : 0;
    const QString s = QString::fromUtf8(*r);
    if (auto v = tryStrToFloat(s)) return *v;
    bool ok = false;
    const double d = s.trimmed().toDouble(&ok);
    if (ok) return d;
    throw Error(QStringLiteral("'%1' não é um valor numérico válido").arg(s));
}

std::int64_t Field::asInteger() const {
    const auto& r = raw();
    if (!r) return 0;
    // Parsed directly because a double holds whole numbers exactly only up to 2^53:
    // 9007199254740993 would come out as 9007199254740992. Other types are rounded, halves away
    // from zero (2.5 to 3, -2.5 to -3).
    if (isIntegerType(type())) return r->toLongLong();
    return std::llround(asFloat());
}

// The column type is not checked, so text columns holding a date work too; ISO is tried first.
DateTime Field::asDateTime() const {
    const auto& r = raw();
    if (!r) return DateTime();
    if (auto d = parseIso(*r)) return *d;
    if (auto d = tryStrToDateTime(QString::fromUtf8(*r))) return *d;
    throw Error(QStringLiteral("'%1' não é uma data válida").arg(QString::fromUtf8(*r)));
}

bool Field::asBoolean() const {
    const auto& r = raw();
    if (!r) return false;
    if (type() == Bool) return *r == "t";
    return asFloat() != 0;
}

// Bytea arrives as escaped text and is decoded by libpq; other types give their text bytes as
// received.
QByteArray Field::asBytes() const {
    const auto& r = raw();
    if (!r) return {};
    if (type() != Bytea) return *r;
    size_t len = 0;
    unsigned char* bytes = PQunescapeBytea(reinterpret_cast<const unsigned char*>(r->constData()), &len);
    if (!bytes) return {};
    // Copies by length, since the data may contain zero bytes, before libpq's buffer is freed.
    QByteArray out(reinterpret_cast<const char*>(bytes), qsizetype(len));
    PQfreemem(bytes);
    return out;
}

// Integers stay 64-bit and numeric becomes a double; types without a case here, bytea included,
// come back as their text.
Variant Field::value() const {
    const auto& r = raw();
    if (!r) return Variant::null();
    const unsigned int t = type();
    if (isIntegerType(t)) return Variant(std::int64_t(r->toLongLong()));
    if (isFloatType(t)) return Variant(r->toDouble());
    if (isDateType(t)) return Variant(asDateTime());
    if (t == Bool) return Variant(*r == "t");
    return Variant(QString::fromUtf8(*r));
}

} // namespace korva::db
