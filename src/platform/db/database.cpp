#include "database.h"

#include "../errors.h"

#include <algorithm>

namespace korva::db {

namespace {

std::mutex registryMutex;
std::vector<Database*>& registry() {
    static std::vector<Database*> all;
    return all;
}

QString serverMessage(PGconn* conn, const PGresult* r) {
    const char* primary = r ? PQresultErrorField(r, PG_DIAG_MESSAGE_PRIMARY) : nullptr;
    QString msg = QString::fromUtf8(primary ? primary : (r ? PQresultErrorMessage(r) : PQerrorMessage(conn)));
    return msg.trimmed();
}

QString upperIfUnquoted(const QString& name) {
    // The server folds unquoted names to lower case; the plant's readers expect them upper case.
    return name == name.toLower() ? name.toUpper() : name;
}

} // namespace

Database::Database(QString connectionName) : name_(std::move(connectionName)) {
    std::lock_guard lock(registryMutex);
    registry().push_back(this);
}

Database::~Database() {
    close();
    std::lock_guard lock(registryMutex);
    auto& all = registry();
    all.erase(std::remove(all.begin(), all.end(), this), all.end());
}

Database* Database::find(const QString& connectionName) {
    std::lock_guard lock(registryMutex);
    for (Database* d : registry())
        if (d->name_.compare(connectionName, Qt::CaseInsensitive) == 0) return d;
    return nullptr;
}

void Database::setParams(const QStringList& lines) {
    std::lock_guard lock(mutex_);
    if (conn_) throw Error(QStringLiteral("Cannot change the parameters of an open connection"));
    params_ = lines;
}

void Database::setParamsText(const QString& text) {
    QStringList lines = text.split(QLatin1Char('\n'));
    for (QString& l : lines)
        if (l.endsWith(QLatin1Char('\r'))) l.chop(1);
    while (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    setParams(lines);
}

QString Database::param(const QString& name) const {
    for (const QString& line : params_) {
        const int eq = line.indexOf(QLatin1Char('='));
        const QString key = eq < 0 ? line : line.left(eq);
        if (key.compare(name, Qt::CaseInsensitive) == 0) return eq < 0 ? QString() : line.mid(eq + 1);
    }
    return {};
}

bool Database::hasParam(const QString& name) const {
    return std::any_of(params_.begin(), params_.end(), [&](const QString& line) {
        return line.section(QLatin1Char('='), 0, 0).compare(name, Qt::CaseInsensitive) == 0;
    });
}

void Database::adoptHandle(PGconn* handle) {
    std::lock_guard lock(mutex_);
    own_.reset();
    conn_ = handle;
}

void Database::detachHandle() {
    std::lock_guard lock(mutex_);
    own_.reset();
    conn_ = nullptr;
}

void Database::close() {
    detachHandle();
}

void Database::open() {
    std::lock_guard lock(mutex_);
    if (!conn_) openLocked();
}

void Database::openLocked() {
    // "SERVER NAME" is either a libpq connection string or a service name of pg_service.conf.
    const QByteArray server = param(QStringLiteral("SERVER NAME")).toUtf8();
    const QByteArray user = param(QStringLiteral("USER NAME")).toUtf8();
    const QByteArray password = param(QStringLiteral("PASSWORD")).toUtf8();
    std::vector<const char*> keys, values;
    if (!server.isEmpty()) {
        keys.push_back(server.contains('=') ? "dbname" : "service");
        values.push_back(server.constData());
    }
    if (!user.isEmpty()) {
        keys.push_back("user");
        values.push_back(user.constData());
    }
    if (!password.isEmpty()) {
        keys.push_back("password");
        values.push_back(password.constData());
    }
    keys.push_back("client_encoding");
    values.push_back("UTF8");
    keys.push_back("application_name");
    values.push_back("korva_producao");
    keys.push_back(nullptr);
    values.push_back(nullptr);
    pq::Conn c(PQconnectdbParams(keys.data(), values.data(), 1));
    if (PQstatus(c.get()) != CONNECTION_OK) throw DatabaseError(QString::fromUtf8(PQerrorMessage(c.get())).trimmed());
    own_ = std::move(c);
    conn_ = own_.get();
    if (afterConnect && !inAfterConnect_) {
        inAfterConnect_ = true;
        try {
            afterConnect(*this);
        } catch (...) {
            inAfterConnect_ = false;
            own_.reset();
            conn_ = nullptr;
            throw;
        }
        inAfterConnect_ = false;
    }
}

Result Database::execute(const QString& sql, const std::vector<std::optional<QByteArray>>& params) {
    std::lock_guard lock(mutex_);
    if (!conn_) openLocked();
    const QByteArray text = sql.toUtf8();
    std::vector<const char*> values;
    values.reserve(params.size());
    for (const auto& p : params)
        values.push_back(p ? p->constData() : nullptr);
    const pq::Result res(PQexecParams(conn_, text.constData(), int(values.size()), nullptr, values.data(),
                                      nullptr, nullptr, 0));
    PGresult* r = res.get();
    const ExecStatusType st = PQresultStatus(r);
    if (st != PGRES_TUPLES_OK && st != PGRES_COMMAND_OK) throw DatabaseError(serverMessage(conn_, r));
    Result out;
    const int nf = PQnfields(r), nt = PQntuples(r);
    out.columns.reserve(nf);
    out.realColumns.reserve(nf);
    out.types.reserve(nf);
    for (int j = 0; j < nf; ++j) {
        const QString real = QString::fromUtf8(PQfname(r, j));
        out.columns << upperIfUnquoted(real);
        out.realColumns << real;
        out.types.push_back(PQftype(r, j));
    }
    out.rows.resize(nt);
    for (int i = 0; i < nt; ++i) {
        auto& row = out.rows[i];
        row.reserve(nf);
        for (int j = 0; j < nf; ++j) {
            if (PQgetisnull(r, i, j))
                row.emplace_back(std::nullopt);
            else
                row.emplace_back(QByteArray(PQgetvalue(r, i, j), PQgetlength(r, i, j)));
        }
    }
    out.rowsAffected = QByteArray(PQcmdTuples(r)).toInt();
    return out;
}

} // namespace korva::db
