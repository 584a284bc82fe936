#include "banco_adotado.h"
#include "lossy_proxy.h"
#include "platform/db/connection_options.h"
#include "platform/db/database.h"
#include "platform/db/query.h"
#include "platform/db/transaction.h"
#include "platform/errors.h"
#include "platform/system_text.h"
#include "printers.h"
#include "test_plant.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

using namespace korva;
using korva::db::Database;
using korva::db::Query;

namespace {

// Ends a backend from another session, as a server restart does to its clients, and waits until it is
// gone; the shared test cluster keeps running for the other tests.
void killBackend(test::TestPlant& plant, PGconn* c) {
    ASSERT_EQ(plant.scalar("select pg_terminate_backend(" + std::to_string(PQbackendPID(c)) + ", 20000)"),
              "t");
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

class Connection : public test::BancoAdotado {};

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

namespace {

struct EncodingCase {
    const char* encoding;
    const char* text;
};

// The host's connection in another client encoding: texts reach the server as the same characters,
// not double-encoded, and come back as they went, also after the connection was reset.
TEST_F(Connection, AdoptedConnectionTextsConvertedInItsClientEncoding) {
    plant.exec("create table nomes (id int, nome text)");
    const EncodingCase cases[] = {{"LATIN1", "Ação"}, {"WIN1252", "Ação – 5€"}, {"UTF8", "Ação €"}};
    int id = 0;
    for (const EncodingCase& c : cases) {
        SCOPED_TRACE(c.encoding);
        const QString text = QString::fromUtf8(c.text);
        db.detachHandle();
        ASSERT_EQ(PQsetClientEncoding(handle.get(), c.encoding), 0);
        db.adoptHandle(handle.get());
        for (int round = 0; round < 2; ++round) {
            Query ins;
            ins.setSql(QStringLiteral("insert into nomes values (:id, :nome)"));
            ins.setParam(QStringLiteral("id"), ++id);
            ins.setParam(QStringLiteral("nome"), text);
            ins.execSql();
            const std::string hex = text.toUtf8().toHex().toStdString();
            EXPECT_EQ(plant.scalar("select encode(convert_to(nome, 'UTF8'), 'hex') from nomes where id = " +
                                   std::to_string(id)),
                      hex);
            Query q;
            q.setSql(
                QStringLiteral("select nome, 'Ação' as \"Seleção\", :v as eco from nomes where id = :id"));
            q.setParam(QStringLiteral("id"), id);
            q.setParam(QStringLiteral("v"), text);
            q.open();
            EXPECT_EQ(q.fieldByName(QStringLiteral("NOME")).asString(), text);
            EXPECT_EQ(q.fieldByName(QStringLiteral("seleção")).asString(), QStringLiteral("Ação"));
            EXPECT_EQ(q.fieldByName(QStringLiteral("ECO")).asString(), text);
            try {
                q.setSql(QStringLiteral("select * from \"Relação\""));
                q.open();
                ADD_FAILURE() << "no error";
            } catch (const DatabaseError& e) {
                EXPECT_TRUE(e.message().contains(QStringLiteral("Relação"))) << e.what();
            }
            if (round == 0) {
                killBackend(plant, handle.get());
                expectLost(QStringLiteral("select 1"));
                EXPECT_STREQ(pg_encoding_to_char(PQclientEncoding(handle.get())), c.encoding);
            }
        }
    }
}

TEST_F(Connection, AdoptedConnectionInAnEncodingWithoutConverterIsRefused) {
    db.detachHandle();
    ASSERT_EQ(PQsetClientEncoding(handle.get(), "JOHAB"), 0);
    try {
        db.adoptHandle(handle.get());
        FAIL() << "adopted";
    } catch (const Error& e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("JOHAB"))) << e.what();
    }
    EXPECT_FALSE(db.connected());
}

} // namespace

namespace {

using korva::db::Transaction;

void run(const QString& sql) {
    Query q;
    q.setSql(sql);
    q.execSql();
}

TEST_F(Connection, AnotherThreadsStatementWaitsForTheTransactionToEnd) {
    plant.exec("create table caixas (n int)");
    std::atomic<bool> started{false}, finished{false};
    QString seen;
    std::thread other;
    {
        Transaction t;
        run(QStringLiteral("insert into caixas values (1)"));
        other = std::thread([&] {
            started = true;
            seen = value(QStringLiteral("select count(*) from caixas"));
            finished = true;
        });
        while (!started)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        EXPECT_FALSE(finished); // it would otherwise run inside the transaction
        run(QStringLiteral("insert into caixas values (2)"));
        t.commit();
    }
    other.join();
    EXPECT_EQ(seen, QStringLiteral("2"));
    EXPECT_EQ(plant.scalar("select count(*) from caixas"), "2");
}

TEST_F(Connection, TransactionLeftByAnErrorLeavesNothing) {
    plant.exec("create table caixas (n int not null)");
    try {
        Transaction t;
        run(QStringLiteral("insert into caixas values (1)"));
        throw Error(QStringLiteral("falha no ciclo"));
    } catch (const Error&) {
    }
    EXPECT_EQ(plant.scalar("select count(*) from caixas"), "0");

    // A failed statement inside: commit refuses, as the server would only roll back.
    {
        Transaction t;
        run(QStringLiteral("insert into caixas values (1)"));
        EXPECT_THROW(run(QStringLiteral("insert into caixas values (null)")), DatabaseError);
        EXPECT_THROW(t.commit(), DatabaseError);
        EXPECT_FALSE(t.committed());
    }
    EXPECT_EQ(plant.scalar("select count(*) from caixas"), "0");
    EXPECT_EQ(value(QStringLiteral("select 1")), QStringLiteral("1")); // no transaction left open
}

TEST_F(Connection, BackendLostInsideATransactionRollsItBack) {
    plant.exec("create table caixas (n int)");
    {
        Transaction t;
        run(QStringLiteral("insert into caixas values (1)"));
        killBackend(plant, handle.get());
        expectLost(QStringLiteral("insert into caixas values (2)"));
        // The rest of the lost transaction never runs on the new session one statement at a time.
        expectLost(QStringLiteral("insert into caixas values (3)"));
        try {
            t.commit();
            ADD_FAILURE() << "committed";
        } catch (const DatabaseError& e) {
            EXPECT_TRUE(e.connectionLost());
        }
    }
    EXPECT_EQ(plant.scalar("select count(*) from caixas"), "0");
    run(QStringLiteral("insert into caixas values (4)"));
    EXPECT_EQ(plant.scalar("select string_agg(n::text, ',') from caixas"), "4");
}

// BEGIN goes with the transaction's first statement, whether that one is new, due to be prepared or
// prepared: the statement runs inside the transaction, which commits or rolls back as a whole.
TEST_F(Connection, FirstStatementOfATransactionCarriesItsBegin) {
    plant.exec("create table caixas (n int not null)");
    // One text throughout: new at the first statement, due to be prepared at the second, then prepared.
    for (int vez = 1; vez <= 3; ++vez) {
        db.resetStatementStats();
        {
            Transaction t;
            run(QStringLiteral("insert into caixas values (1)"));
            EXPECT_EQ(plant.scalar("select count(*) from caixas"), std::to_string(vez - 1))
                << "seen outside before the commit, run " << vez;
            t.commit();
        }
        EXPECT_EQ(db.statementStats().count, 2u) << "the statement and COMMIT, run " << vez;
        EXPECT_EQ(plant.scalar("select count(*) from caixas"), std::to_string(vez));
        {
            Transaction t;
            run(QStringLiteral("insert into caixas values (1)"));
        } // rolled back
        EXPECT_EQ(plant.scalar("select count(*) from caixas"), std::to_string(vez));
    }
    const pq::Result preparados(pq::exec(handle.get(), "select count(*) from pg_prepared_statements "
                                                       "where statement = 'insert into caixas values (1)'"));
    EXPECT_STREQ(PQgetvalue(preparados.get(), 0, 0), "1") << "prepared once, inside the pipeline";

    // A first statement that fails leaves the transaction failed: commit refuses, nothing stays.
    {
        Transaction t;
        EXPECT_THROW(run(QStringLiteral("insert into caixas values (null)")), DatabaseError);
        EXPECT_THROW(run(QStringLiteral("insert into caixas values (1)")), DatabaseError);
        EXPECT_THROW(t.commit(), DatabaseError);
    }
    EXPECT_EQ(plant.scalar("select count(*) from caixas"), "3");

    // Nothing run, nothing sent.
    db.resetStatementStats();
    {
        Transaction t;
        t.commit();
    }
    { Transaction t; }
    EXPECT_EQ(db.statementStats().count, 0u);

    // The session lost before the first statement: the transaction is lost with it, the next one runs.
    killBackend(plant, handle.get());
    {
        Transaction t;
        expectLost(QStringLiteral("insert into caixas values (1)"));
        expectLost(QStringLiteral("insert into caixas values (1)"));
        EXPECT_THROW(t.commit(), DatabaseError);
    }
    {
        Transaction t;
        run(QStringLiteral("insert into caixas values (4)"));
        t.commit();
    }
    EXPECT_EQ(plant.scalar("select string_agg(n::text, ',' order by n) from caixas"), "1,1,1,4");
}

TEST_F(Connection, StatementCountersCountAndReset) {
    db.resetStatementStats();
    value(QStringLiteral("select 1"));
    value(QStringLiteral("select pg_sleep(0.05)"));
    EXPECT_THROW(value(QStringLiteral("select * from nao_existe")), DatabaseError);
    const auto stats = db.statementStats();
    EXPECT_EQ(stats.count, 3u);
    EXPECT_GE(stats.time, std::chrono::milliseconds(50));
    db.resetStatementStats();
    EXPECT_EQ(db.statementStats().count, 0u);
    EXPECT_EQ(db.statementStats().time.count(), 0);
}

} // namespace

namespace {

// Statements the connection's session holds prepared with this text, asked on the host's handle beside
// the library, so the asking itself is neither remembered nor prepared.
int preparedWithText(PGconn* c, const QString& text) {
    const QByteArray t = text.toUtf8();
    const char* values[] = {t.constData()};
    const pq::Result r(PQexecParams(
        c, "select count(*) from pg_prepared_statements where statement = $1 and name like 'korva_s%'", 1,
        nullptr, values, nullptr, nullptr, 0));
    EXPECT_EQ(PQresultStatus(r.get()), PGRES_TUPLES_OK) << PQresultErrorMessage(r.get());
    return PQntuples(r.get()) == 1 ? std::atoi(PQgetvalue(r.get(), 0, 0)) : -1;
}

int preparedCount(PGconn* c) {
    const pq::Result r =
        pq::exec(c, "select count(*) from pg_prepared_statements where name like 'korva_s%'");
    return PQntuples(r.get()) == 1 ? std::atoi(PQgetvalue(r.get(), 0, 0)) : -1;
}

// insertMark's statement as the server receives it.
const QString kInsert = QStringLiteral("insert into marcas values ($1)");

void insertMark(int n) {
    Query q;
    q.setSql(QStringLiteral("insert into marcas values (:n)"));
    q.setParam(QStringLiteral("n"), n);
    q.execSql();
}

class PreparedStatements : public test::BancoAdotado {
protected:
    void SetUp() override {
        BancoAdotado::SetUp();
        plant.exec("create table marcas (n int)");
    }
    std::string marks() { return plant.scalar("select string_agg(n::text, ',' order by n) from marcas"); }
};

TEST_F(PreparedStatements, TextIsPreparedOnItsSecondRun) {
    insertMark(1);
    EXPECT_EQ(preparedWithText(handle.get(), kInsert), 0);
    insertMark(2);
    EXPECT_EQ(preparedWithText(handle.get(), kInsert), 1);
    insertMark(3);
    EXPECT_EQ(preparedWithText(handle.get(), kInsert), 1);
    EXPECT_EQ(marks(), "1,2,3");
}

// The session lost its prepared statements behind the library's back (the host's DISCARD ALL, a
// pooler handing over another server session): the statement runs once, unprepared, and is prepared
// again on a later run.
TEST_F(PreparedStatements, StatementTheServerNoLongerKnowsRunsOnceUnprepared) {
    for (const char* discard : {"discard all", "deallocate all"}) {
        SCOPED_TRACE(discard);
        plant.exec("truncate marcas");
        insertMark(1);
        insertMark(2);
        ASSERT_EQ(preparedWithText(handle.get(), kInsert), 1);
        pq::exec(handle.get(), discard);
        ASSERT_EQ(preparedCount(handle.get()), 0);
        insertMark(3);
        EXPECT_EQ(marks(), "1,2,3");
        insertMark(4);
        EXPECT_EQ(preparedWithText(handle.get(), kInsert), 1);
        EXPECT_EQ(marks(), "1,2,3,4");
    }
}

// Prepared names belong to one server session: after a reset or on another handle, a statement run
// first inside a transaction must not meet a name of the old session (the server would abort the
// transaction).
TEST_F(PreparedStatements, NewBackendStartsTheCacheOver) {
    insertMark(1);
    insertMark(2);
    ASSERT_EQ(preparedWithText(handle.get(), kInsert), 1);
    killBackend(plant, handle.get());
    expectLost(QStringLiteral("select 1"));
    {
        db::Transaction t;
        insertMark(3);
        t.commit();
    }
    EXPECT_EQ(marks(), "1,2,3");

    insertMark(4);
    ASSERT_EQ(preparedWithText(handle.get(), kInsert), 1);
    pq::Conn other = plant.connect();
    db.detachHandle();
    db.adoptHandle(other.get());
    {
        db::Transaction t;
        insertMark(5);
        t.commit();
    }
    db.detachHandle();
    EXPECT_EQ(marks(), "1,2,3,4,5");
}

// Past 256 prepared texts the rest run unprepared, and those prepared stay in use.
TEST_F(PreparedStatements, AtMost256Prepared) {
    constexpr int kTexts = 300;
    for (int round = 0; round < 2; ++round)
        for (int i = 0; i < kTexts; ++i)
            ASSERT_EQ(value(QStringLiteral("select %1 + 0").arg(i)), QString::number(i));
    EXPECT_EQ(preparedCount(handle.get()), 256);
    EXPECT_EQ(value(QStringLiteral("select %1 + 0").arg(0)), QStringLiteral("0"));
    EXPECT_EQ(value(QStringLiteral("select %1 + 0").arg(kTexts - 1)), QString::number(kTexts - 1));
    EXPECT_EQ(preparedWithText(handle.get(), QStringLiteral("select 0 + 0")), 1);
    EXPECT_EQ(preparedCount(handle.get()), 256);
}

// Texts built per use fill the table of remembered texts (1,024): then those run once are forgotten, the
// prepared ones kept.
TEST_F(PreparedStatements, AFullTableForgetsTextsRunOnceAndKeepsThePrepared) {
    const QString kept = QStringLiteral("select 'kept'"), once = QStringLiteral("select 'once'");
    value(kept);
    value(kept);
    value(once);
    ASSERT_EQ(preparedWithText(handle.get(), kept), 1);
    for (int i = 0; i < 1100; ++i)
        ASSERT_EQ(value(QStringLiteral("select %1 + 0").arg(i)), QString::number(i));
    value(once);
    EXPECT_EQ(preparedWithText(handle.get(), once), 0); // its first run was forgotten
    value(once);
    EXPECT_EQ(preparedWithText(handle.get(), once), 1);
    value(kept);
    value(kept);
    EXPECT_EQ(preparedWithText(handle.get(), kept), 1); // still the one prepared before
    EXPECT_EQ(preparedCount(handle.get()), 2);
}

} // namespace

namespace {

struct DefaultsCase {
    const char* conninfo;
    const char* environment; // an environment variable set for the case, or null
    std::vector<std::string> expected;
};

// A station's connection gets a connect timeout and keep-alives unless its string, libpq's environment
// or a service file (left to itself) says otherwise.
TEST(ConnectionDefaults, OnlyWhatTheConnectionStringLeavesOpen) {
    const std::vector<std::string> all{"connect_timeout",     "keepalives",       "keepalives_idle",
                                       "keepalives_interval", "keepalives_count", "tcp_user_timeout"};
    const DefaultsCase cases[] = {
        {"host=db1,db2 port=5432,5432 dbname=korva target_session_attrs=read-write", nullptr, all},
        {"postgresql://db1/korva", nullptr, all},
        {"host=db1 connect_timeout=3 keepalives_idle=30",
         nullptr,
         {"keepalives", "keepalives_interval", "keepalives_count", "tcp_user_timeout"}},
        {"host=db1",
         "PGCONNECT_TIMEOUT",
         {"keepalives", "keepalives_idle", "keepalives_interval", "keepalives_count", "tcp_user_timeout"}},
        {"service=planta", nullptr, {}},
        {"host=db1", "PGSERVICE", {}},
    };
    for (const DefaultsCase& c : cases) {
        if (c.environment) ::setenv(c.environment, "7", 1);
        std::vector<std::string> got;
        for (const auto& [k, v] : db::connectionDefaults(c.conninfo))
            got.push_back(k.toStdString());
        if (c.environment) ::unsetenv(c.environment);
        EXPECT_EQ(got, c.expected) << c.conninfo;
    }
    const auto values = db::connectionDefaults("host=db1");
    ASSERT_FALSE(values.empty());
    EXPECT_EQ(values.front().second, "10");
}

std::string optionOf(PGconn* c, const char* keyword) {
    std::string value;
    PQconninfoOption* options = PQconninfo(c);
    for (PQconninfoOption* o = options; o && o->keyword; ++o)
        if (std::strcmp(o->keyword, keyword) == 0 && o->val) value = o->val;
    PQconninfoFree(options);
    return value;
}

TEST(ConnectionDefaults, HostsConnectionCarriesThemAndTheStringsOwnWin) {
    test::TestPlant plant;
    const pq::Conn c(db::connectWithDefaults(QByteArray::fromStdString(plant.conninfo())));
    ASSERT_EQ(PQstatus(c.get()), CONNECTION_OK) << PQerrorMessage(c.get());
    EXPECT_EQ(optionOf(c.get(), "connect_timeout"), "10");
    EXPECT_EQ(optionOf(c.get(), "keepalives_idle"), "5");
    EXPECT_EQ(optionOf(c.get(), "tcp_user_timeout"), "10000");
    const pq::Conn own(
        db::connectWithDefaults(QByteArray::fromStdString(plant.conninfo() + " connect_timeout=4")));
    ASSERT_EQ(PQstatus(own.get()), CONNECTION_OK);
    EXPECT_EQ(optionOf(own.get(), "connect_timeout"), "4");
}

// A server that accepts the connection and never answers: the connect gives up instead of hanging.
TEST(ConnectionDefaults, ServerThatNeverAnswersFailsTheConnect) {
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(::listen(listener, 4), 0);
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len), 0);
    const std::string conninfo = "host=127.0.0.1 port=" + std::to_string(ntohs(a.sin_port)) + " dbname=korva";
    const pq::Conn c(db::connectWithDefaults(QByteArray::fromStdString(conninfo)));
    EXPECT_EQ(PQstatus(c.get()), CONNECTION_BAD);
    EXPECT_NE(std::string(PQerrorMessage(c.get())).find("timeout"), std::string::npos)
        << PQerrorMessage(c.get());
    ::close(listener);
}

// A standby refuses writes: the operator reads that the server is read-only, in the library's language.
TEST_F(Connection, WriteOnAReadOnlyServerIsNamedAsSuch) {
    plant.exec("create table marcas (n int)");
    value(QStringLiteral("select set_config('default_transaction_read_only', 'on', false)"));
    try {
        Query q;
        q.setSql(QStringLiteral("insert into marcas values (1)"));
        q.execSql();
        ADD_FAILURE() << "the insert ran";
    } catch (const DatabaseError& e) {
        EXPECT_EQ(e.sqlState(), QStringLiteral("25006"));
        EXPECT_FALSE(e.connectionLost());
        EXPECT_EQ(e.message(),
                  QStringLiteral("O servidor do banco de dados é somente leitura (servidor em espera)"));
    }
    EXPECT_EQ(
        databaseConnectionErrorText(QStringLiteral("connection to server at \"db2\" (10.0.0.2), port 5432 "
                                                   "failed: session is read-only"),
                                    false),
        QStringLiteral("Não foi possível conectar ao banco de dados: o servidor do banco de dados é somente "
                       "leitura (servidor em espera)"));
}

// A server that shut down closes its connections with no error of its own: libpq's text has no SQLSTATE
// and the connection is not yet marked bad, and still the statement is a lost connection.
TEST_F(Connection, ConnectionClosedWithoutAnErrorIsLost) {
    test::LossyProxy proxy(plant);
    const pq::Conn viaProxy(PQconnectdb(proxy.conninfo().c_str()));
    ASSERT_EQ(PQstatus(viaProxy.get()), CONNECTION_OK) << PQerrorMessage(viaProxy.get());
    db.adoptHandle(viaProxy.get());
    EXPECT_EQ(value(QStringLiteral("select 1")), QStringLiteral("1"));
    proxy.dropAll();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    expectLost(QStringLiteral("select 2"));
    EXPECT_EQ(value(QStringLiteral("select 3")), QStringLiteral("3")); // reset through the proxy
    db.detachHandle();
}

// A COMMIT sent whose reply the network lost: in doubt, and the server did commit it.
TEST_F(Connection, CommitWhoseReplyIsLostIsInDoubt) {
    plant.exec("create table marcas (n int)");
    test::LossyProxy proxy(plant);
    const pq::Conn viaProxy(PQconnectdb(proxy.conninfo().c_str()));
    ASSERT_EQ(PQstatus(viaProxy.get()), CONNECTION_OK) << PQerrorMessage(viaProxy.get());
    db.adoptHandle(viaProxy.get());
    for (int n = 1; n <= 4; ++n) { // the COMMIT's text is prepared from its second run on
        korva::db::Transaction tr;
        value(QStringLiteral("insert into marcas values (%1) returning n").arg(n));
        if (n == 4) proxy.dropNextCommitReply();
        try {
            tr.commit();
            EXPECT_LT(n, 4);
        } catch (const DatabaseError& e) {
            EXPECT_EQ(n, 4);
            EXPECT_TRUE(e.connectionLost());
            EXPECT_TRUE(tr.inDoubt());
        }
        EXPECT_EQ(tr.inDoubt(), n == 4);
    }
    EXPECT_EQ(proxy.dropped(), 1);
    EXPECT_EQ(plant.scalar("select string_agg(n::text, ',' order by n) from marcas"), "1,2,3,4");
    // The connection came back for the next statement.
    EXPECT_EQ(value(QStringLiteral("select count(*) from marcas")), QStringLiteral("4"));
    db.detachHandle();
}

} // namespace
