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

Database& Database::named(const QString& connectionName) {
    Database* db = find(connectionName);
    if (!db) throw Error(QStringLiteral("Banco de dados '%1' não encontrado").arg(connectionName));
    return *db;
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
    // A reply still to come went with the session: its statement goes again on the new one.
    if (pending_) resend_ = std::move(*pending_);
    pending_.reset();
    kept_.clear();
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

Database::Encoded Database::encodeLocked(const QString& sql,
                                         const std::vector<std::optional<QByteArray>>& params) {
    ClientCodec& codec = codecLocked();
    Encoded e;
    e.text = codec.encode(sql);
    e.params = params;
    if (!codec.isUtf8()) {
        e.storage.reserve(params.size());
        for (const auto& p : params)
            e.storage.push_back(p ? codec.encode(QString::fromUtf8(*p)) : QByteArray());
    }
    e.values.reserve(params.size());
    for (size_t i = 0; i < params.size(); ++i)
        e.values.push_back(!params[i]       ? nullptr
                           : codec.isUtf8() ? e.params[i]->constData()
                                            : e.storage[i].constData());
    return e;
}

// Connected, a lost session reset, the reply of a statement sent without waiting read, and one that
// must be sent again sent: what every statement needs before it goes.
void Database::readyLocked(bool settle) {
    if (!conn_) openLocked();
    if (inSessionStep_) return;
    if (settle) settlePendingLocked();
    if ((needsReset_ || PQstatus(conn_) == CONNECTION_BAD) && !resetLocked())
        throw DatabaseError(
            databaseConnectionErrorText(QString::fromUtf8(PQerrorMessage(conn_)).trimmed(), true), {}, true);
    if (resend_ && !pending_ && !inTransaction_) {
        const Encoded e = encodeLocked(resend_->sql, resend_->params);
        roundTrips_.fetch_add(1, std::memory_order_relaxed);
        const Outcome o =
            outcomeLocked(pq::Result(PQexecParams(conn_, e.text.constData(), int(e.values.size()), nullptr,
                                                  e.values.data(), nullptr, nullptr, 0))
                              .get());
        if (!o.error || !o.error->connectionLost()) {
            if (o.error) qCWarning(lcDb).noquote() << "statement sent again failed:" << o.error->message();
            resend_.reset();
        }
    }
}

// In the encoding the statement went in (a connection broken since reports none).
Result Database::resultLocked(PGresult* r) {
    ClientCodec& codec = codec_ ? *codec_ : codecLocked();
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

// A result as the caller sees it; a lost connection is reset for the next statement, never this one.
Outcome Database::outcomeLocked(PGresult* r) {
    const ExecStatusType st = PQresultStatus(r);
    if (r && (st == PGRES_TUPLES_OK || st == PGRES_COMMAND_OK)) return {resultLocked(r), std::nullopt};
    const QString sqlState = QString::fromLatin1(r ? PQresultErrorField(r, PG_DIAG_SQLSTATE) : nullptr);
    // A server that shut down leaves libpq's error without SQLSTATE and the connection not yet
    // marked bad: reading from it tells.
    const bool bad =
        PQstatus(conn_) == CONNECTION_BAD ||
        (sqlState.isEmpty() && PQpipelineStatus(conn_) == PQ_PIPELINE_OFF && !PQconsumeInput(conn_));
    const QString message = serverMessage(conn_, r, codec_ ? *codec_ : codecLocked());
    qCDebug(lcDb).noquote() << "statement failed on" << name_ << "SQLSTATE"
                            << (sqlState.isEmpty() ? QStringLiteral("(none)") : sqlState) << ":" << message;
    // A lost connection is told in the library's language whether libpq or the server noticed it.
    // So is a write refused by a standby, which the server words in its own language.
    DatabaseError error(DatabaseError::isConnectionLoss(sqlState, bad)
                            ? databaseConnectionErrorText(message, true)
                        : sqlState == QLatin1String("25006") ? upperFirst(readOnlyServerText())
                                                             : message,
                        sqlState, bad);
    // This statement's failure is reported as it is; only the next one gets the fresh session.
    if (error.connectionLost() && !inSessionStep_) resetLocked();
    return {std::nullopt, std::move(error)};
}

namespace {

// Counts a statement and its time, and logs it for the box breakdown.
struct Count {
    std::atomic<std::uint64_t>& count;
    std::atomic<std::int64_t>& nanos;
    std::uint64_t statements;
    std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();
    ~Count() {
        const auto took = std::chrono::steady_clock::now() - started;
        count.fetch_add(statements, std::memory_order_relaxed);
        nanos.fetch_add(std::chrono::duration_cast<std::chrono::nanoseconds>(took).count(),
                        std::memory_order_relaxed);
        markTime("statement", std::chrono::duration_cast<std::chrono::microseconds>(took).count());
    }
};

bool sameStatement(const QByteArray& text, const std::vector<std::optional<QByteArray>>& params,
                   const QByteArray& otherText, const std::vector<std::optional<QByteArray>>& otherParams) {
    return text == otherText && params == otherParams;
}

} // namespace

Result Database::execute(const QString& sql, const std::vector<std::optional<QByteArray>>& params) {
    std::lock_guard lock(mutex_);
    readyLocked(false);
    // Statements of a transaction whose session was lost must not run, committed one by one.
    if (transactionLost_ && !inSessionStep_) throw transactionLostError();
    const Encoded e = encodeLocked(sql, params);
    for (auto it = kept_.begin(); it != kept_.end(); ++it)
        if (sameStatement(it->text, it->params, e.text, e.params)) {
            Outcome o = std::move(it->outcome);
            kept_.erase(it);
            if (o.error) throw *o.error;
            return std::move(*o.result);
        }
    Count count{statementCount_, statementNanos_, 1};
    const pq::Result res = runLocked(e.text, e.values);
    Outcome o = outcomeLocked(res.get());
    if (o.error) throw *o.error;
    rememberLocked(e.text);
    return std::move(*o.result);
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
    const int n = int(values.size());
    const Plan plan = planLocked(text);
    // Its preparing goes with it, as a transaction's BEGIN and the reply of a statement sent without
    // waiting do: one round trip.
    if ((beginPending_ && !inSessionStep_) || plan.prepare || pending_)
        return runAfterBeginLocked(text, values);
    if (!plan.name.isEmpty()) {
        roundTrips_.fetch_add(1, std::memory_order_relaxed);
        pq::Result r(PQexecPrepared(conn_, plan.name.constData(), n, values.data(), nullptr, nullptr, 0));
        // Gone with a session someone else reset: nothing ran, so the text goes unprepared once.
        if (!missingStatement(r.get())) return r;
        prepared_.clear();
        preparedCount_ = 0;
    }
    roundTrips_.fetch_add(1, std::memory_order_relaxed);
    return pq::Result(PQexecParams(conn_, text.constData(), n, nullptr, values.data(), nullptr, nullptr, 0));
}

// A transaction's BEGIN when due, the statement's preparing when due, and the statement go in one pipeline:
// one round trip where they took two or three. An error aborts the transaction as it would one by one.
pq::Result Database::runAfterBeginLocked(const QByteArray& text, const std::vector<const char*>& values) {
    Encoded e;
    e.text = text;
    e.values = values;
    std::vector<pq::Result> r = pipelineLocked({{Command{&e}}});
    if (r.empty() || !r[0]) return pq::Result(PQmakeEmptyPGresult(conn_, PGRES_FATAL_ERROR));
    return std::move(r[0]);
}

// Sends the segments in one pipeline, a sync after each (a failure skips the rest of its segment only), the
// open transaction's BEGIN first when it is still to be sent, and reads every result: one per command that
// is not a bare preparing, in order (null when none came, the connection lost). A statement whose
// preparing failed has the preparing's failure as its result.
std::vector<pq::Result> Database::pipelineLocked(const std::vector<std::vector<Command>>& segments) {
    std::vector<std::vector<Command>> all = segments;
    if (beginPending_ && !inSessionStep_) {
        beginPending_ = false;
        all.front().insert(all.front().begin(), Command{nullptr, "BEGIN"});
    }
    roundTrips_.fetch_add(1, std::memory_order_relaxed);
    // The caller's commands only: an added BEGIN has no place in the outputs.
    const bool addedBegin = all.front().size() != segments.front().size();
    std::vector<pq::Result> out;
    if (PQpipelineStatus(conn_) == PQ_PIPELINE_OFF && !PQenterPipelineMode(conn_)) {
        needsReset_ = true;
        return out;
    }
    // What each result is: the output it fills, or the preparing of a statement (its text and name).
    struct Expected {
        int output = -1;
        QByteArray text, name;
    };
    std::vector<std::vector<Expected>> expected(all.size());
    bool sent = true;
    int output = 0;
    for (size_t s = 0; s < all.size(); ++s) {
        for (size_t i = 0; i < all[s].size(); ++i) {
            const Command& c = all[s][i];
            const bool counted = !(addedBegin && s == 0 && i == 0);
            if (c.bare) {
                sent = sent && PQsendQueryParams(conn_, c.bare, 0, nullptr, nullptr, nullptr, nullptr, 0);
                expected[s].push_back({counted ? output++ : -1, {}, {}});
            } else {
                const Encoded& e = *c.statement;
                const int n = int(e.values.size());
                Plan plan = planLocked(e.text);
                if (c.prepareOnly && plan.name.isEmpty() && preparedCount_ < kMaxPrepared)
                    plan.prepare = true;
                if (plan.prepare) {
                    plan.name = "korva_s" + QByteArray::number(++preparedSerial_);
                    sent =
                        sent && PQsendPrepare(conn_, plan.name.constData(), e.text.constData(), n, nullptr);
                    expected[s].push_back({-1, e.text, plan.name});
                }
                if (!c.prepareOnly) {
                    sent = sent &&
                           (plan.name.isEmpty() ? PQsendQueryParams(conn_, e.text.constData(), n, nullptr,
                                                                    e.values.data(), nullptr, nullptr, 0)
                                                : PQsendQueryPrepared(conn_, plan.name.constData(), n,
                                                                      e.values.data(), nullptr, nullptr, 0));
                    expected[s].push_back({output++, {}, {}});
                }
            }
            if (c.flushAfter) sent = sent && PQsendFlushRequest(conn_);
        }
        sent = sent && PQpipelineSync(conn_);
    }
    out.resize(size_t(output));
    if (pending_) readPendingLocked();
    bool broken = !sent;
    for (size_t s = 0; s < all.size() && !broken; ++s) {
        pq::Result preparing; // a failed preparing, for its statement
        for (const Expected& x : expected[s]) {
            pq::Result r(PQgetResult(conn_));
            if (!r) {
                broken = true;
                break;
            }
            const ExecStatusType st = PQresultStatus(r.get());
            // The end of this command's results.
            if (st != PGRES_PIPELINE_SYNC) pq::Result(PQgetResult(conn_));
            if (x.output < 0) {
                if (st == PGRES_COMMAND_OK && !x.name.isEmpty())
                    preparedLocked(x.text, x.name);
                else if (st == PGRES_FATAL_ERROR)
                    preparing = std::move(r);
                continue;
            }
            out[size_t(x.output)] =
                st == PGRES_PIPELINE_ABORTED && preparing ? std::move(preparing) : std::move(r);
            if (PQstatus(conn_) == CONNECTION_BAD) broken = true;
        }
        if (broken) break;
        pq::Result sync(PQgetResult(conn_));
        if (!sync || PQresultStatus(sync.get()) != PGRES_PIPELINE_SYNC) broken = true;
    }
    // Left in pipeline mode, the connection could run nothing else: the next statement gets a new one.
    if (broken || !PQexitPipelineMode(conn_)) needsReset_ = true;
    for (pq::Result& r : out)
        if (r && missingStatement(r.get())) {
            prepared_.clear();
            preparedCount_ = 0;
        }
    return out;
}

// Reads the reply of the statement sent without waiting; one lost with the connection is sent again.
void Database::readPendingLocked() {
    const Statement statement = std::move(*pending_);
    pending_.reset();
    bool lost = false;
    QString failure;
    for (int i = 0; i < pendingCommands_ && !lost; ++i) {
        pq::Result r(PQgetResult(conn_));
        if (!r) {
            lost = true;
            break;
        }
        const ExecStatusType st = PQresultStatus(r.get());
        pq::Result(PQgetResult(conn_));
        if (st == PGRES_FATAL_ERROR || st == PGRES_PIPELINE_ABORTED) {
            const char* state = PQresultErrorField(r.get(), PG_DIAG_SQLSTATE);
            lost = PQstatus(conn_) == CONNECTION_BAD ||
                   DatabaseError::isConnectionLoss(QString::fromLatin1(state), false);
            if (failure.isEmpty() && !lost) failure = serverMessage(conn_, r.get(), codecLocked());
        }
    }
    if (!lost) {
        pq::Result sync(PQgetResult(conn_));
        lost = !sync || PQresultStatus(sync.get()) != PGRES_PIPELINE_SYNC;
    }
    if (lost) {
        qCDebug(lcDb).noquote()
            << "statement sent without waiting lost with the connection; sent again later";
        resend_ = statement;
        needsReset_ = true;
    } else if (!failure.isEmpty()) {
        qCWarning(lcDb).noquote() << "statement sent without waiting failed:" << failure;
    }
}

// The reply of a statement sent without waiting, read before a statement of another kind goes.
void Database::settlePendingLocked() {
    if (!pending_) return;
    roundTrips_.fetch_add(1, std::memory_order_relaxed);
    readPendingLocked();
    if (!needsReset_ && !PQexitPipelineMode(conn_)) needsReset_ = true;
}

void Database::sendWithoutWaiting(const Statement& statement) {
    std::lock_guard lock(mutex_);
    readyLocked();
    if (inTransaction_) {
        execute(statement.sql, statement.params);
        return;
    }
    Count count{statementCount_, statementNanos_, 1};
    const Encoded e = encodeLocked(statement.sql, statement.params);
    const int n = int(e.values.size());
    Plan plan = planLocked(e.text);
    if (plan.prepare) plan.name = "korva_s" + QByteArray::number(++preparedSerial_);
    bool sent = PQenterPipelineMode(conn_);
    if (sent && plan.prepare)
        sent = PQsendPrepare(conn_, plan.name.constData(), e.text.constData(), n, nullptr);
    sent =
        sent &&
        (plan.name.isEmpty()
             ? PQsendQueryParams(conn_, e.text.constData(), n, nullptr, e.values.data(), nullptr, nullptr, 0)
             : PQsendQueryPrepared(conn_, plan.name.constData(), n, e.values.data(), nullptr, nullptr, 0));
    sent = sent && PQpipelineSync(conn_);
    if (!sent) {
        // Not sent whole: a new session, and the statement goes again before the next one.
        if (PQpipelineStatus(conn_) != PQ_PIPELINE_OFF) PQexitPipelineMode(conn_);
        needsReset_ = true;
        resend_ = statement;
        return;
    }
    // Its preparing's name is known once the reply came; until then the text runs by its text.
    if (plan.prepare) preparedLocked(e.text, plan.name);
    pending_ = statement;
    pendingCommands_ = plan.prepare ? 2 : 1;
    rememberLocked(e.text);
}

std::vector<Outcome> Database::prefetch(const std::vector<Statement>& certain,
                                        const std::vector<Statement>& guessed) {
    std::lock_guard lock(mutex_);
    if (!inTransaction_) return {};
    readyLocked(false);
    if (transactionLost_) throw transactionLostError();
    std::vector<Encoded> encoded;
    encoded.reserve(certain.size() + guessed.size());
    for (const Statement& s : certain)
        encoded.push_back(encodeLocked(s.sql, s.params));
    for (const Statement& s : guessed)
        encoded.push_back(encodeLocked(s.sql, s.params));
    std::vector<std::vector<Command>> segments(1);
    for (size_t i = 0; i < certain.size(); ++i)
        segments[0].push_back(Command{&encoded[i]});
    if (!guessed.empty()) {
        segments.emplace_back();
        segments[1].push_back(Command{nullptr, "SAVEPOINT korva_previsto"});
        for (size_t i = certain.size(); i < encoded.size(); ++i)
            segments[1].push_back(Command{&encoded[i]});
        segments[1].push_back(Command{nullptr, "RELEASE SAVEPOINT korva_previsto"});
    }
    if (segments[0].empty()) segments.erase(segments.begin());
    if (segments.empty()) return {};
    Count count{statementCount_, statementNanos_, encoded.size()};
    std::vector<pq::Result> r = pipelineLocked(segments);
    std::vector<Outcome> outcomes;
    bool lost = r.size() != encoded.size() + (guessed.empty() ? 0 : 2);
    for (size_t i = 0; i < r.size() && !lost; ++i)
        if (!r[i]) lost = true;
    if (lost) {
        needsReset_ = true;
        if (inTransaction_) transactionLost_ = true;
        throw DatabaseError(
            databaseConnectionErrorText(QString::fromUtf8(PQerrorMessage(conn_)).trimmed(), true), {}, true);
    }
    for (size_t i = 0; i < certain.size(); ++i) {
        Outcome o = outcomeLocked(r[i].get());
        if (o.error && o.error->connectionLost()) throw *o.error;
        if (!o.error) rememberLocked(encoded[i].text);
        if (certain[i].keep) kept_.push_back({encoded[i].text, encoded[i].params, o});
        outcomes.push_back(std::move(o));
    }
    if (guessed.empty()) return outcomes;
    bool allWell = true;
    std::vector<Outcome> previstos;
    for (size_t i = certain.size(); i < r.size(); ++i) {
        Outcome o = outcomeLocked(r[i].get());
        if (o.error && o.error->connectionLost()) throw *o.error;
        allWell = allWell && !o.error;
        previstos.push_back(std::move(o));
    }
    if (allWell) {
        for (size_t i = 0; i < guessed.size(); ++i) {
            rememberLocked(encoded[certain.size() + i].text);
            if (guessed[i].keep)
                kept_.push_back({encoded[certain.size() + i].text, encoded[certain.size() + i].params,
                                 std::move(previstos[i + 1])});
        }
    } else if (!previstos.front().error && PQtransactionStatus(conn_) == PQTRANS_INERROR) {
        // A guess that failed leaves the transaction as it was before the guesses.
        roundTrips_.fetch_add(1, std::memory_order_relaxed);
        pq::Result back(PQexec(conn_, "ROLLBACK TO SAVEPOINT korva_previsto"));
        const Outcome o = outcomeLocked(back.get());
        if (o.error) throw *o.error;
    }
    return outcomes;
}

std::pair<Outcome, Outcome> Database::executeAndCommit(const Statement& statement) {
    std::lock_guard lock(mutex_);
    readyLocked(false);
    if (transactionLost_) throw transactionLostError();
    const Encoded e = encodeLocked(statement.sql, statement.params);
    Count count{statementCount_, statementNanos_, 2};
    // The statement's reply is sent before the COMMIT runs, so a COMMIT lost with the connection still
    // leaves the keys the statement drew known, for the commit's lookup.
    std::vector<pq::Result> r =
        pipelineLocked({{Command{&e, nullptr, false, true}, Command{nullptr, "COMMIT"}}});
    r.resize(2);
    const auto outcome = [&](pq::Result& res) {
        if (res) return outcomeLocked(res.get());
        needsReset_ = true;
        return Outcome{std::nullopt,
                       DatabaseError(databaseConnectionErrorText(
                                         QString::fromUtf8(PQerrorMessage(conn_)).trimmed(), true),
                                     {}, true)};
    };
    Outcome first = outcome(r[0]);
    if (!first.error) rememberLocked(e.text);
    Outcome second = outcome(r[1]);
    return {std::move(first), std::move(second)};
}

void Database::prepare(const QStringList& sqls) {
    std::lock_guard lock(mutex_);
    readyLocked();
    std::vector<Encoded> encoded;
    for (const QString& sql : sqls) {
        Encoded e = encodeLocked(sql, {});
        if (prepared_.value(e.text).isEmpty()) encoded.push_back(std::move(e));
    }
    if (encoded.empty()) return;
    // A sync after each: one that cannot be prepared does not keep the others from it.
    std::vector<std::vector<Command>> segments;
    for (const Encoded& e : encoded)
        segments.push_back({Command{&e, nullptr, true}});
    pipelineLocked(segments);
    // A lost connection is told, as a statement would tell it; a preparing the server refused is not.
    if (needsReset_)
        throw DatabaseError(
            databaseConnectionErrorText(QString::fromUtf8(PQerrorMessage(conn_)).trimmed(), true), {}, true);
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
    return {QByteArray(), true}; // named as it is sent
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
            std::chrono::nanoseconds(statementNanos_.load(std::memory_order_relaxed)),
            roundTrips_.load(std::memory_order_relaxed)};
}

void Database::resetStatementStats() {
    statementCount_ = 0;
    statementNanos_ = 0;
    roundTrips_ = 0;
}

} // namespace korva::db
