#pragma once

#include "../datetime.h"
#include "../variant.h"
#include "database.h"

#include <QString>
#include <QStringList>

#include <vector>

namespace korva::db {

class Query;

// One column of the current row.
class Field {
public:
    Field(const Query* q, int index) : q_(q), index_(index) {}
    QString name() const;
    // The name as the server reports it, case kept: quoted back ("..."), it names the same column.
    QString realName() const;
    bool isNull() const;
    // Text as the default conversions give it: numbers with the decimal separator, dates "dd/mm/yyyy"
    // with the time when not midnight.
    QString asString() const;
    double asFloat() const;
    std::int64_t asInteger() const;
    DateTime asDateTime() const;
    bool asBoolean() const;
    QByteArray asBytes() const; // raw value, bytea decoded
    Variant value() const;      // typed: Null, Int64, Double, Text, DateTime or Bool

private:
    const std::optional<QByteArray>& raw() const;
    unsigned int type() const;
    const Query* q_;
    int index_;
};

// A statement with named parameters (":name"; every occurrence of a name takes the one value), run on
// a named connection. Parameter names and field names are matched without regard to case.
class Query {
public:
    explicit Query(QString connectionName = QStringLiteral("Data_Base"));

    void setSql(const QString& sql);
    void addSql(const QString& line); // appends a line
    const QString& sql() const { return sql_; }
    // Parameter names in order of first appearance, spelled as first written.
    QStringList paramNames() const;
    bool hasParam(const QString& name) const;
    // Sets a parameter; throws Error when the statement has no such parameter.
    void setParam(const QString& name, const Variant& value);
    Variant paramValue(const QString& name) const;

    void open(); // runs and fetches every row
    // The statement as it would be sent now, to send with others (Database::prefetch, Transaction::commit).
    Statement statement() const;
    // Takes the result of its statement sent with others, as open() would.
    void adopt(Result rows);
    void execSql(); // runs a statement that returns no rows
    void close();
    bool active() const { return active_; }

    bool isEmpty() const { return rows_.rows.empty(); }
    int recordCount() const { return static_cast<int>(rows_.rows.size()); }
    bool eof() const { return row_ >= recordCount(); }
    void first() { row_ = 0; }
    void next() { ++row_; }
    void moveTo(int row) { row_ = row; } // for views that read any row
    int recNo() const { return row_; }
    int rowsAffected() const { return rows_.rowsAffected; }

    int fieldCount() const { return static_cast<int>(rows_.columns.size()); }
    Field field(int index) const;
    Field fieldByName(const QString& name) const; // throws Error when missing
    bool hasField(const QString& name) const;
    QStringList fieldNames() const { return rows_.columns; }
    QString fieldRealName(int index) const { return field(index).realName(); }
    unsigned int fieldType(int index) const { return rows_.types.at(size_t(index)); } // type oid

private:
    friend class Field;
    void run();

    QString connectionName_;
    QString sql_;
    QString converted_;           // with $n
    QStringList names_;           // as first written, in $n order
    std::vector<Variant> values_; // by $n
    Result rows_;
    int row_ = 0;
    bool active_ = false;
};

// Prepares these statements (":name" texts) on the named connection in one round trip.
void prepareStatements(const QStringList& sqls, const QString& connectionName = QStringLiteral("Data_Base"));

// Turns ":name" parameters into $n, skipping quoted texts, quoted identifiers, comments and "::" casts.
// Returns the converted text and the names in $n order, as first written.
std::pair<QString, QStringList> convertNamedParams(const QString& sql);

// The text form in which a value is sent: numbers with a point and full precision, date-times ISO in
// whole seconds (the fraction cut);
// null, unassigned and empty text are sent as null.
std::optional<QByteArray> toWire(const Variant& v);

} // namespace korva::db
