#pragma once

#include <QString>

#include <mutex>

namespace korva::db {

class Database;
struct Result;
struct Statement;

// One transaction on a connection. It holds the connection's lock from BEGIN to its end, so no other
// thread's statement runs inside it (they wait); the owning thread's statements run as usual. commit()
// is explicit; destroyed uncommitted, it rolls back without ever throwing. A connection lost inside it
// means rolled back: its remaining statements and commit() throw a lost-connection DatabaseError.
// Created and destroyed on one thread; one at a time per connection.
class Transaction {
public:
    explicit Transaction(Database& database);
    // The registered connection of that name; throws Error when there is none.
    explicit Transaction(const QString& connectionName = QStringLiteral("Data_Base"));
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    void commit();
    // The transaction's last statement and its COMMIT in one round trip. `result` gets the statement's
    // result as soon as it came, also when the COMMIT then fails. A statement that fails leaves the
    // transaction uncommitted (rolled back at its end) and throws.
    void commit(const Statement& last, Result& result);
    bool committed() const { return committed_; }
    // commit() lost the connection after sending COMMIT: whether it committed can only be looked up
    // once the database is back, by a mark the transaction wrote.
    bool inDoubt() const { return inDoubt_; }

private:
    Database& db_;
    std::unique_lock<std::recursive_mutex> lock_;
    bool committed_ = false;
    bool ended_ = false;
    bool inDoubt_ = false;
};

} // namespace korva::db
