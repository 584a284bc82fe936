#pragma once

#include "../errors.h"
#include "../variant.h"
#include "pq_handles.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>

#include <libpq-fe.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace korva::db {

class ClientCodec;

// Rows of one statement, fetched whole.
struct Result {
    QStringList columns;     // lookup names, as the plant reports them (unquoted names upper-cased)
    QStringList realColumns; // as the server named them, to quote back ("Misto", "peso")
    std::vector<unsigned int> types;
    std::vector<std::vector<std::optional<QByteArray>>> rows;
    int rowsAffected = 0;
};

// A statement as sent: its text with $n parameters and their values (UTF-8; nullopt is null).
struct Statement {
    QString sql;
    std::vector<std::optional<QByteArray>> params;
    // A prefetched result is kept for the statement's own run (see prefetch); else only returned.
    bool keep = true;
};

// One statement's result, or its failure, of statements sent together.
struct Outcome {
    std::optional<Result> result;
    std::optional<DatabaseError> error;
};

// A named connection to the plant database. It either adopts a connection the host opened (and never
// closes it) or opens its own from its parameter list and then runs its after-connect step. Statements
// from any thread run one at a time under the connection's lock.
class Database {
public:
    explicit Database(QString connectionName);
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    // The registered connection of that name, matched without regard to case; null when none.
    static Database* find(const QString& connectionName);
    // The same, throwing when there is none.
    static Database& named(const QString& connectionName);

    const QString& connectionName() const { return name_; }

    // Ordered "NAME=value" lines. Changing them requires the connection not to be attached.
    const QStringList& params() const { return params_; }
    void setParams(const QStringList& lines);
    void setParamsText(const QString& text); // one parameter a line
    // Value of the first line whose name matches without regard to case; empty when missing.
    QString param(const QString& name) const;
    bool hasParam(const QString& name) const;

    // Runs on a connection opened from the parameter list, before any other statement.
    std::function<void(Database&)> afterConnect;
    // Runs after a broken connection was reset (libpq's reset), before the next statement, to restore
    // what the lost session held. When unset, an own connection runs afterConnect again; an adopted
    // one runs nothing.
    std::function<void(Database&)> afterReset;
    // What other owners held in the lost session (a line's lock): run after afterReset on every reset,
    // in the order added, each on its own (one that fails is logged; the next reset runs it again).
    int addResetStep(std::function<void(Database&)> step);
    void removeResetStep(int id);

    // The caller keeps ownership. Texts are converted to and from the handle's client encoding; a handle
    // in an encoding with no converter is refused (Error naming it) and the connection stays as it was.
    void adoptHandle(PGconn* handle);
    void detachHandle();
    PGconn* handle() const { return conn_; }
    bool connected() const { return conn_ != nullptr; }
    // Opens an own connection from the parameter list if not connected.
    void open();
    // Closes an own connection; an adopted one is only detached.
    void close();
    // A new session now, with the after-reset step (one that reached a standby is made again, so a
    // connection string naming several servers finds the writable one). Throws as a lost connection
    // when none can be made. Not inside a transaction.
    void reset();

    // Runs one statement with positional text parameters ($1..$n; nullopt is null) under the lock,
    // connecting first when needed. Throws DatabaseError with the server's message. A statement that
    // finds the connection lost fails as any other, and the connection is reset for the next one; no
    // statement is ever sent twice.
    Result execute(const QString& sql, const std::vector<std::optional<QByteArray>>& params);

    // In the open transaction: the statements go to the server in one round trip (with the transaction's
    // BEGIN when it is still to be sent), and their results are kept for the next execute() of the same
    // text and parameters, which takes one instead of sending it, until the next transaction starts. The
    // `guessed` ones (parameters foreseen from an earlier run) follow inside a savepoint: when one of them
    // fails the transaction goes back to the savepoint and none of them is kept. Returns the outcomes of
    // the `certain` ones. A lost connection throws, as a statement would.
    std::vector<Outcome> prefetch(const std::vector<Statement>& certain,
                                  const std::vector<Statement>& guessed);
    // Sends a statement and does not wait for its reply, which the next statement on the connection reads
    // first, in its own round trip. For a statement that must reach the
    // server at once and can be sent twice: after a lost connection it is sent again before the next
    // statement until its reply has come. A failure the server reports is logged.
    void sendWithoutWaiting(const Statement& statement);
    // Prepares these statements ($n texts) now, in one round trip, so that their first runs pay no parsing.
    void prepare(const QStringList& sqls);

    // Statements run on this connection (failed ones included) and the time spent in them, for
    // benchmarks.
    // Round trips are the times a statement's thread waited for the server: statements sent together
    // are one, and a statement sent without waiting (sendWithoutWaiting) adds none.
    struct StatementStats {
        std::uint64_t count = 0;
        std::chrono::nanoseconds time{0};
        std::uint64_t roundTrips = 0;
    };
    StatementStats statementStats() const;
    // Connections found lost so far (each one reset, or tried): a caller that saw a step fail tells by it
    // whether the database was lost meanwhile.
    std::uint64_t losses() const { return losses_.load(std::memory_order_relaxed); }
    void resetStatementStats();

private:
    friend class Transaction;
    static DatabaseError transactionLostError();
    // A statement encoded for the wire.
    struct Encoded {
        QByteArray text;
        std::vector<QByteArray> storage;
        std::vector<const char*> values;
        std::vector<std::optional<QByteArray>> params; // as given, to match kept results
    };
    // One command of a pipeline: a statement, a bare command (BEGIN, COMMIT), or a statement to prepare.
    struct Command {
        const Encoded* statement = nullptr;
        const char* bare = nullptr;
        bool prepareOnly = false;
        bool flushAfter = false; // the server sends what it has before running the next one
    };
    Encoded encodeLocked(const QString& sql, const std::vector<std::optional<QByteArray>>& params);
    void readyLocked(bool settle = true);
    Outcome outcomeLocked(PGresult* r);
    Result resultLocked(PGresult* r);
    std::vector<pq::Result> pipelineLocked(const std::vector<std::vector<Command>>& segments);
    void settlePendingLocked();
    void readPendingLocked();
    // The statement and the open transaction's COMMIT in one round trip: the statement's outcome, and
    // the COMMIT's.
    std::pair<Outcome, Outcome> executeAndCommit(const Statement& statement);
    void openLocked();
    void runSessionStep(const std::function<void(Database&)>& step);
    ClientCodec& codecLocked();
    bool resetLocked();
    pq::Result runLocked(const QByteArray& text, const std::vector<const char*>& values);
    pq::Result runAfterBeginLocked(const QByteArray& text, const std::vector<const char*>& values);
    // The name a statement runs under: one already prepared, one to prepare now, or none (its text).
    struct Plan {
        QByteArray name;
        bool prepare = false;
    };
    Plan planLocked(const QByteArray& text);
    void preparedLocked(const QByteArray& text, const QByteArray& name);
    void rememberLocked(const QByteArray& text);

    QString name_;
    QStringList params_;
    PGconn* conn_ = nullptr; // the adopted handle or own_
    pq::Conn own_;
    std::unique_ptr<ClientCodec> codec_; // of the connection's client encoding
    bool inSessionStep_ = false;         // the after-connect or after-reset step is running
    bool needsReset_ = false;            // lost, and the last reset did not bring the session back
    bool inTransaction_ = false;
    bool beginPending_ = false;    // the open transaction's BEGIN goes with its first statement
    bool transactionLost_ = false; // the connection was reset inside the open transaction
    // Statements seen to succeed, by their text; those run again are prepared under their name, so the
    // server parses and plans a line's per-box statements once. Valid for one session of one handle.
    QHash<QByteArray, QByteArray> prepared_; // text -> name, empty until prepared
    const PGconn* preparedOn_ = nullptr;
    int preparedBackend_ = 0;
    int preparedCount_ = 0;
    std::uint64_t preparedSerial_ = 0;
    std::atomic<std::uint64_t> losses_{0};
    std::atomic<std::uint64_t> statementCount_{0};
    std::atomic<std::uint64_t> roundTrips_{0};
    struct Kept {
        QByteArray text;
        std::vector<std::optional<QByteArray>> params;
        Outcome outcome;
    };
    std::vector<Kept> kept_; // prefetched results, each taken once
    // A statement sent without waiting whose reply is still to be read (the connection is in pipeline
    // mode meanwhile), and one to send again after a lost connection.
    std::optional<Statement> pending_;
    int pendingCommands_ = 0;
    std::optional<Statement> resend_;
    std::atomic<std::int64_t> statementNanos_{0};
    std::map<int, std::function<void(Database&)>> resetSteps_;
    int nextResetStep_ = 0;
    std::recursive_mutex mutex_;
};

} // namespace korva::db
