#include "database.h"

#include "../errors.h"
#include "../logging.h"
#include "../system_text.h"
#include "client_codec.h"
#include "connection_options.h"

#include <algorithm>

namespace korva::db {

namespace {

std::mutex registryMutex;
std::vector<Database*>& registry() {
    static std::vector<Database*> all;
    return all;
}

QString serverMessage(PGconn* conn, const PGresult* r, ClientCodec& codec) {
    const char* primary = r ? PQresultErrorField(r, PG_DIAG_MESSAGE_PRIMARY) : nullptr;
    return codec.decode(QByteArray(primary ? primary : (r ? PQresultErrorMessage(r) : PQerrorMessage(conn))))
        .trimmed();
}

QByteArray encodingName(PGconn* c) {
    return QByteArray(pg_encoding_to_char(PQclientEncoding(c)));
}

std::unique_ptr<ClientCodec> codecOf(PGconn* c) {
    const QByteArray name = encodingName(c);
    auto codec = ClientCodec::forEncoding(name);
    if (!codec)
        throw Error(
            QStringLiteral("A conexão com o banco de dados usa a codificação %1, que a biblioteca não "
                           "converte. Use UTF8, LATIN1 ou WIN1252.")
                .arg(QString::fromLatin1(name)));
    return codec;
}

QString upperFirst(QString text) {
    if (!text.isEmpty()) text[0] = text[0].toUpper();
    return text;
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
    // A handle already broken gets its converter once it is reset.
    auto codec = handle && PQstatus(handle) == CONNECTION_OK ? codecOf(handle) : nullptr;
    own_.reset();
    conn_ = handle;
    codec_ = std::move(codec);
    needsReset_ = false;
    if (codec_)
        qCDebug(lcDb).noquote() << "connection" << name_ << "adopted, backend" << PQbackendPID(handle)
                                << "client encoding" << codec_->name();
}

void Database::detachHandle() {
    std::lock_guard lock(mutex_);
    if (conn_) qCDebug(lcDb).noquote() << "connection" << name_ << (own_ ? "closed" : "detached");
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

void Database::reset() {
    std::lock_guard lock(mutex_);
    if (inTransaction_) throw Error(QStringLiteral("Cannot reset a connection inside a transaction"));
    if (!conn_) return openLocked();
    if (!resetLocked())
        throw DatabaseError(
            databaseConnectionErrorText(QString::fromUtf8(PQerrorMessage(conn_)).trimmed(), true), {}, true);
}

void Database::openLocked() {
    // "SERVER NAME" is either a libpq connection string or a service name of pg_service.conf.
    const QByteArray server = param(QStringLiteral("SERVER NAME")).toUtf8();
    const QByteArray user = param(QStringLiteral("USER NAME")).toUtf8();
    const QByteArray password = param(QStringLiteral("PASSWORD")).toUtf8();
    std::vector<const char*> keys, values;
    // A service name leaves these to its service file.
    const auto defaults = server.isEmpty() || server.contains('=') ? connectionDefaults(server)
                                                                   : decltype(connectionDefaults(server)){};
    for (const auto& [k, v] : defaults) {
        keys.push_back(k.constData());
        values.push_back(v.constData());
    }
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
    if (PQstatus(c.get()) != CONNECTION_OK) {
        const QString message = QString::fromUtf8(PQerrorMessage(c.get())).trimmed();
        qCDebug(lcDb).noquote() << "connection" << name_ << "could not be opened:" << message;
        throw DatabaseError(databaseConnectionErrorText(message, false), {}, true);
    }
    own_ = std::move(c);
    conn_ = own_.get();
    codec_ = ClientCodec::forEncoding("UTF8");
    needsReset_ = false;
    qCDebug(lcDb).noquote() << "connection" << name_ << "opened, backend" << PQbackendPID(conn_);
    if (afterConnect && !inSessionStep_) {
        try {
            runSessionStep(afterConnect);
        } catch (...) {
            own_.reset();
            conn_ = nullptr;
            throw;
        }
    }
}

void Database::runSessionStep(const std::function<void(Database&)>& step) {
    inSessionStep_ = true;
    try {
        step(*this);
    } catch (...) {
        inSessionStep_ = false;
        throw;
    }
    inSessionStep_ = false;
}

ClientCodec& Database::codecLocked() {
    // The host may change its connection's encoding between two statements.
    if (!codec_ || codec_->name() != encodingName(conn_)) codec_ = codecOf(conn_);
    return *codec_;
}

bool Database::resetLocked() {
    qCDebug(lcDb).noquote() << "connection" << name_ << "lost; resetting";
    losses_.fetch_add(1, std::memory_order_relaxed);
    const QByteArray encoding = codec_ ? codec_->name() : QByteArray();
    PQreset(conn_);
    // The new session starts in the connection string's encoding; it gets the one the lost session had.
    if (PQstatus(conn_) == CONNECTION_OK && !encoding.isEmpty() && encodingName(conn_) != encoding)
        PQsetClientEncoding(conn_, encoding.constData());
    if (PQstatus(conn_) != CONNECTION_OK) {
        needsReset_ = true;
        qCDebug(lcDb).noquote() << "connection" << name_
                                << "reset failed:" << QString::fromUtf8(PQerrorMessage(conn_)).trimmed();
        return false;
    }
    needsReset_ = false;
    if (inTransaction_ && !beginPending_) transactionLost_ = true;
    const auto& step = afterReset ? afterReset : own_ ? afterConnect : std::function<void(Database&)>();
    if (step) {
        try {
            runSessionStep(step);
        } catch (const std::exception& e) {
            // The session lacks its settings: try again before the next statement.
            needsReset_ = true;
            qCDebug(lcDb).noquote() << "connection" << name_ << "after-reset step failed:" << e.what();
            return false;
        }
    }
    for (const auto& [id, passo] : resetSteps_) {
        try {
            runSessionStep(passo);
        } catch (const std::exception& e) {
            qCWarning(lcDb).noquote() << "connection" << name_ << "reset step" << id << "failed:" << e.what();
        }
    }
    qCDebug(lcDb).noquote() << "connection" << name_ << "reset, backend" << PQbackendPID(conn_);
    return true;
}

int Database::addResetStep(std::function<void(Database&)> step) {
    std::lock_guard lock(mutex_);
    resetSteps_.emplace(++nextResetStep_, std::move(step));
    return nextResetStep_;
}

void Database::removeResetStep(int id) {
    std::lock_guard lock(mutex_);
    resetSteps_.erase(id);
}

Result Database::execute(const QString& sql, const std::vector<std::optional<QByteArray>>& params) {
    std::lock_guard lock(mutex_);
    if (!conn_) openLocked();
    if (!inSessionStep_ && (needsReset_ || PQstatus(conn_) == CONNECTION_BAD) && !resetLocked())
        throw DatabaseError(
            databaseConnectionErrorText(QString::fromUtf8(PQerrorMessage(conn_)).trimmed(), true), {}, true);
    // Statements of a transaction whose session was lost must not run, committed one by one.
    if (transactionLost_ && !inSessionStep_) throw transactionLostError();
    const auto started = std::chrono::steady_clock::now();
    struct Count {
        Database& db;
        std::chrono::steady_clock::time_point started;
        ~Count() {
            db.statementCount_.fetch_add(1, std::memory_order_relaxed);
            db.statementNanos_.fetch_add(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                             std::chrono::steady_clock::now() - started)
                                             .count(),
                                         std::memory_order_relaxed);
            markTime("statement", std::chrono::duration_cast<std::chrono::microseconds>(
                                      std::chrono::steady_clock::now() - started)
                                      .count());
        }
    } count{*this, started};
    ClientCodec& codec = codecLocked();
    const QByteArray text = codec.encode(sql);
    std::vector<QByteArray> converted;
    if (!codec.isUtf8()) {
        converted.reserve(params.size());
        for (const auto& p : params)
            converted.push_back(p ? codec.encode(QString::fromUtf8(*p)) : QByteArray());
    }
    std::vector<const char*> values;
    values.reserve(params.size());
    for (size_t i = 0; i < params.size(); ++i)
        values.push_back(!params[i]       ? nullptr
                         : codec.isUtf8() ? params[i]->constData()
                                          : converted[i].constData());
    const pq::Result res = runLocked(text, values);
    PGresult* r = res.get();
    const ExecStatusType st = PQresultStatus(r);
    if (st != PGRES_TUPLES_OK && st != PGRES_COMMAND_OK) {
        const QString sqlState = QString::fromLatin1(r ? PQresultErrorField(r, PG_DIAG_SQLSTATE) : nullptr);
        // A server that shut down leaves libpq's error without SQLSTATE and the connection not yet
        // marked bad: reading from it tells.
        const bool bad = PQstatus(conn_) == CONNECTION_BAD || (sqlState.isEmpty() && !PQconsumeInput(conn_));
        const QString message = serverMessage(conn_, r, codec);
        qCDebug(lcDb).noquote() << "statement failed on" << name_ << "SQLSTATE"
                                << (sqlState.isEmpty() ? QStringLiteral("(none)") : sqlState) << ":"
                                << message;
        // A lost connection is told in the library's language whether libpq or the server noticed it.
        // So is a write refused by a standby, which the server words in its own language.
        DatabaseError error(DatabaseError::isConnectionLoss(sqlState, bad)
                                ? databaseConnectionErrorText(message, true)
                            : sqlState == QLatin1String("25006") ? upperFirst(readOnlyServerText())
                                                                 : message,
                            sqlState, bad);
        // This statement's failure is reported as it is; only the next one gets the fresh session.
        if (error.connectionLost() && !inSessionStep_) resetLocked();
        throw error;
    }
    rememberLocked(text);
    Result out;
    const int nf = PQnfields(r), nt = PQntuples(r);
    out.columns.reserve(nf);
    out.realColumns.reserve(nf);
    out.types.reserve(nf);
    for (int j = 0; j < nf; ++j) {
        const QString real = codec.decode(QByteArray(PQfname(r, j)));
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
            else if (codec.isUtf8())
                row.emplace_back(QByteArray(PQgetvalue(r, i, j), PQgetlength(r, i, j)));
            else
                row.emplace_back(
                    codec.decode(QByteArray(PQgetvalue(r, i, j), PQgetlength(r, i, j))).toUtf8());
        }
    }
    out.rowsAffected = QByteArray(PQcmdTuples(r)).toInt();
    return out;
}

namespace {

constexpr int kMaxPrepared = 256;
constexpr qsizetype kMaxRemembered = 1024;

bool missingStatement(const PGresult* r) {
    const char* state = r ? PQresultErrorField(r, PG_DIAG_SQLSTATE) : nullptr;
    return state && qstrcmp(state, "26000") == 0;
}

} // namespace

pq::Result Database::runLocked(const QByteArray& text, const std::vector<const char*>& values) {
    if (beginPending_ && !inSessionStep_) return runAfterBeginLocked(text, values);
    const int n = int(values.size());
    const Plan plan = planLocked(text);
    if (plan.prepare) {
        pq::Result p(PQprepare(conn_, plan.name.constData(), text.constData(), n, nullptr));
        if (PQresultStatus(p.get()) != PGRES_COMMAND_OK) return p; // reported as the statement's own failure
        preparedLocked(text, plan.name);
    }
    if (!plan.name.isEmpty()) {
        pq::Result r(PQexecPrepared(conn_, plan.name.constData(), n, values.data(), nullptr, nullptr, 0));
        // Gone with a session someone else reset: nothing ran, so the text goes unprepared once.
        if (!missingStatement(r.get())) return r;
        prepared_.clear();
        preparedCount_ = 0;
    }
    return pq::Result(PQexecParams(conn_, text.constData(), n, nullptr, values.data(), nullptr, nullptr, 0));
}

// A transaction's BEGIN, the statement's preparing when due, and the statement itself go in one pipeline:
// one round trip where they took two or three. An error aborts the transaction as it would one by one.
pq::Result Database::runAfterBeginLocked(const QByteArray& text, const std::vector<const char*>& values) {
    beginPending_ = false;
    const int n = int(values.size());
    if (!PQenterPipelineMode(conn_)) {
        pq::Result begin(PQexec(conn_, "BEGIN"));
        if (PQresultStatus(begin.get()) != PGRES_COMMAND_OK) return begin;
        return runLocked(text, values);
    }
    const Plan plan = planLocked(text);
    int queued = 0;
    const auto send = [&](bool ok) { return ok && ++queued; };
    const bool sent =
        send(PQsendQueryParams(conn_, "BEGIN", 0, nullptr, nullptr, nullptr, nullptr, 0)) &&
        (!plan.prepare || send(PQsendPrepare(conn_, plan.name.constData(), text.constData(), n, nullptr))) &&
        send(plan.name.isEmpty()
                 ? PQsendQueryParams(conn_, text.constData(), n, nullptr, values.data(), nullptr, nullptr, 0)
                 : PQsendQueryPrepared(conn_, plan.name.constData(), n, values.data(), nullptr, nullptr, 0));
    const bool synced = PQpipelineSync(conn_);
    // Each command's result, up to the pipeline's end; the first failure is the statement's.
    pq::Result failure, last;
    for (int step = 0; synced && step <= queued;) {
        pq::Result r(PQgetResult(conn_));
        if (!r) {
            if (PQstatus(conn_) == CONNECTION_BAD) break;
            ++step; // the end of one command's results
            continue;
        }
        const ExecStatusType st = PQresultStatus(r.get());
        if (st == PGRES_PIPELINE_SYNC) break;
        if (st == PGRES_FATAL_ERROR && !failure) {
            failure = std::move(r);
            continue;
        }
        if (plan.prepare && step == 1 && st == PGRES_COMMAND_OK) preparedLocked(text, plan.name);
        if (st != PGRES_PIPELINE_ABORTED && st != PGRES_FATAL_ERROR) last = std::move(r);
    }
    // Left in pipeline mode, the connection could run nothing else: the next statement gets a new one.
    if (!PQexitPipelineMode(conn_)) needsReset_ = true;
    if (failure) {
        if (missingStatement(failure.get())) {
            prepared_.clear();
            preparedCount_ = 0;
        }
        return failure;
    }
    if (!sent || !last) return pq::Result(PQmakeEmptyPGresult(conn_, PGRES_FATAL_ERROR));
    return last;
}

Database::Plan Database::planLocked(const QByteArray& text) {
    const int backend = PQbackendPID(conn_);
    if (preparedOn_ != conn_ || preparedBackend_ != backend) {
        prepared_.clear();
        preparedCount_ = 0;
        preparedOn_ = conn_;
        preparedBackend_ = backend;
    }
    const auto it = prepared_.constFind(text);
    if (it == prepared_.cend()) return {};
    if (!it->isEmpty()) return {*it, false};
    if (preparedCount_ >= kMaxPrepared) return {};
    return {"korva_s" + QByteArray::number(++preparedSerial_), true};
}

void Database::preparedLocked(const QByteArray& text, const QByteArray& name) {
    prepared_[text] = name;
    ++preparedCount_;
}

void Database::rememberLocked(const QByteArray& text) {
    if (prepared_.contains(text)) return;
    // Statements built per use (searches, sorted views) would fill the table: forget the unprepared.
    if (prepared_.size() >= kMaxRemembered)
        prepared_.removeIf([](const auto& e) { return e.value().isEmpty(); });
    if (prepared_.size() < kMaxRemembered) prepared_.insert(text, QByteArray());
}

DatabaseError Database::transactionLostError() {
    return DatabaseError(
        QStringLiteral("A conexão com o banco de dados foi perdida; a transação foi desfeita"),
        QStringLiteral("08006"));
}

Database::StatementStats Database::statementStats() const {
    return {statementCount_.load(std::memory_order_relaxed),
            std::chrono::nanoseconds(statementNanos_.load(std::memory_order_relaxed))};
}

void Database::resetStatementStats() {
    statementCount_ = 0;
    statementNanos_ = 0;
}

} // namespace korva::db
