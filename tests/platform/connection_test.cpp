#include "platform/db/database.h"
#include "platform/db/query.h"
#include "platform/errors.h"
#include "printers.h"
#include "test_plant.h"

#include <gtest/gtest.h>

#include <string>

using namespace korva;
using korva::db::Database;
using korva::db::Query;

namespace {

// Ends a backend from another session, as a server restart does to its clients, and waits until it is
// gone; the shared test cluster keeps running for the other tests.
void killBackend(test::TestPlant& plant, PGconn* c) {
    ASSERT_EQ(plant.scalar("select pg_terminate_backend(" + std::to_string(PQbackendPID(c)) + ", 20000)"), "t");
}

QString value(const QString& sql, const QString& connection = QStringLiteral("Data_Base")) {
    Query q(connection);
    q.setSql(sql);
    q.open();
    return q.field(0).asString();
}

void expectLost(const QString& sql, const QString& connection = QStringLiteral("Data_Base")) {
    try {
        Query q(connection);
        q.setSql(sql);
        q.execSql();
        ADD_FAILURE() << "no error from " << sql.toStdString();
    } catch (const DatabaseError& e) {
        EXPECT_TRUE(e.connectionLost()) << e.sqlState().toStdString() << " " << e.what();
    }
}

class Connection : public ::testing::Test {
protected:
    void SetUp() override { db.adoptHandle(handle.get()); }
    void TearDown() override { db.detachHandle(); }
    test::TestPlant plant;
    pq::Conn handle = plant.connect();
    Database db{QStringLiteral("Data_Base")};
};

TEST_F(Connection, LostAdoptedConnectionFailsThatStatementOnlyAndGetsItsSessionBack) {
    plant.exec("create table marcas (n int)");
    int resets = 0;
    db.afterReset = [&](Database& d) {
        ++resets;
        Query q(d.connectionName());
        q.setSql(QStringLiteral("select set_config('korva.teste', 'de volta', false)"));
        q.execSql();
    };
    value(QStringLiteral("select set_config('korva.teste', 'de volta', false)"));
    const int before = PQbackendPID(handle.get());
    killBackend(plant, handle.get());

    // The statement that meets the lost connection fails and is never sent again.
    expectLost(QStringLiteral("insert into marcas values (1)"));
    EXPECT_EQ(resets, 1);
    EXPECT_EQ(plant.scalar("select count(*) from marcas"), "0");

    EXPECT_EQ(value(QStringLiteral("select current_setting('korva.teste')")), QStringLiteral("de volta"));
    EXPECT_NE(PQbackendPID(handle.get()), before);
    EXPECT_EQ(db.handle(), handle.get()); // still the host's handle, reset in place
    EXPECT_EQ(resets, 1);
}

TEST_F(Connection, LostOwnConnectionRunsItsAfterConnectStepAgain) {
    Database own(QStringLiteral("Proprio"));
    own.setParams({QStringLiteral("SERVER NAME=") + QString::fromStdString(plant.conninfo())});
    int runs = 0;
    own.afterConnect = [&](Database& d) {
        ++runs;
        Query q(d.connectionName());
        q.setSql(QStringLiteral("select set_config('application_name', 'depois', false)"));
        q.execSql();
    };
    EXPECT_EQ(value(QStringLiteral("select current_setting('application_name')"), QStringLiteral("Proprio")),
              QStringLiteral("depois"));
    killBackend(plant, own.handle());
    expectLost(QStringLiteral("select 1"), QStringLiteral("Proprio"));
    EXPECT_EQ(runs, 2);
    EXPECT_EQ(value(QStringLiteral("select current_setting('application_name')"), QStringLiteral("Proprio")),
              QStringLiteral("depois"));
}

TEST_F(Connection, AfterResetStepThatFailsIsTriedAgainBeforeTheNextStatement) {
    int calls = 0;
    db.afterReset = [&](Database& d) {
        Query q(d.connectionName());
        q.setSql(++calls == 1 ? QStringLiteral("select * from nao_existe")
                              : QStringLiteral("select set_config('korva.teste', 'ok', false)"));
        q.execSql();
    };
    killBackend(plant, handle.get());
    expectLost(QStringLiteral("select 1"));
    EXPECT_EQ(value(QStringLiteral("select current_setting('korva.teste')")), QStringLiteral("ok"));
    EXPECT_EQ(calls, 2);
}

} // namespace
