#include "transaction.h"

#include "../errors.h"
#include "../logging.h"
#include "database.h"

namespace korva::db {

Transaction::Transaction(const QString& connectionName) : Transaction(Database::named(connectionName)) {}

Transaction::Transaction(Database& database) : db_(database), lock_(database.mutex_) {
    if (db_.inTransaction_) throw Error(QStringLiteral("Transação já aberta nesta conexão"));
    // BEGIN goes with the first statement, in one round trip.
    db_.beginPending_ = true;
    db_.inTransaction_ = true;
    db_.transactionLost_ = false;
    // What an earlier transaction prefetched is not this one's to read.
    db_.kept_.clear();
}

Transaction::~Transaction() {
    if (ended_) return;
    const bool lost = db_.transactionLost_;
    const bool begun = !db_.beginPending_;
    db_.inTransaction_ = false;
    db_.transactionLost_ = false;
    db_.beginPending_ = false;
    if (lost || !begun) return; // the server ended it with the session, or never saw it
    try {
        db_.execute(QStringLiteral("ROLLBACK"), {});
    } catch (const std::exception& e) {
        // A connection lost now took the transaction with it: rolled back either way.
        qCDebug(lcDb).noquote() << "rollback on" << db_.connectionName() << "failed:" << e.what();
    }
}

void Transaction::commit() {
    if (ended_) throw Error(QStringLiteral("Transação já encerrada"));
    if (db_.transactionLost_) throw Database::transactionLostError();
    // COMMIT of a transaction in which a statement failed is a silent rollback on this server.
    const bool failed = db_.conn_ && PQtransactionStatus(db_.conn_) == PQTRANS_INERROR;
    if (failed)
        throw DatabaseError(QStringLiteral("A transação teve um comando com erro e foi desfeita"),
                            QStringLiteral("25P02"));
    if (!db_.beginPending_) { // else nothing ran in it
        try {
            db_.execute(QStringLiteral("COMMIT"), {});
        } catch (const DatabaseError& e) {
            // Sent, and the reply lost with the connection: the server may have committed it.
            inDoubt_ = e.connectionLost();
            throw;
        }
    }
    committed_ = true;
    ended_ = true;
    db_.inTransaction_ = false;
    db_.beginPending_ = false;
}

void Transaction::commit(const Statement& last, Result& result) {
    if (ended_) throw Error(QStringLiteral("Transação já encerrada"));
    if (db_.transactionLost_) throw Database::transactionLostError();
    if (db_.conn_ && PQtransactionStatus(db_.conn_) == PQTRANS_INERROR)
        throw DatabaseError(QStringLiteral("A transação teve um comando com erro e foi desfeita"),
                            QStringLiteral("25P02"));
    auto [statement, commit] = db_.executeAndCommit(last);
    // Its COMMIT was skipped with it; the transaction is rolled back at its end.
    if (statement.error) throw *statement.error;
    result = std::move(*statement.result);
    if (commit.error) {
        // Sent, and the reply lost with the connection: the server may have committed it.
        inDoubt_ = commit.error->connectionLost();
        throw *commit.error;
    }
    committed_ = true;
    ended_ = true;
    db_.inTransaction_ = false;
    db_.beginPending_ = false;
}

} // namespace korva::db
