/*
 * Exercises a statement's whole way to the server and back: named parameters become numbered ones,
 * values are bound, and the rows return as typed fields read by name. Most tests write or read
 * through Query and compare with what the server itself computes or with what plant reads
 * separately. The tests of name conversion and of the parameter list work on text alone and need
 * no plant.
 */
#include "platform/db/database.h"
#include "platform/db/query.h"
#include "platform/errors.h"
#include "banco_adotado.h"
#include "printers.h"
#include "test_plant.h"

#include <gtest/gtest.h>

#include <thread>

using namespace korva;
using korva::db::Database;
using korva::db::Query;

namespace {

class AccessLayer : public test::BancoAdotado {};

TEST(NamedParams, ConversionSkipsQuotesCommentsAndCasts) {
    struct Case {
        const char* sql;
        const char* converted;
        QStringList names;
    };
    // A name keeps one number however often it appears and in whatever case: :a, :B, :A become $1,
    // $2, $1, and the list keeps the first spelling. Quoted text, including a doubled quote,
    // comments, :: casts and := are left as they are.
    const Case cases[] = {
        {"select :a + :B * :A", "select $1 + $2 * $1", {"a", "B"}},
        {"select ':a', \":b\" from t where x = :c", "select ':a', \":b\" from t where x = $1", {"c"}},
        {"select 'it''s :a' || :b", "select 'it''s :a' || $1", {"b"}},
        {"select 1 -- :a\n, :b /* :c */", "select 1 -- :a\n, $1 /* :c */", {"b"}},
        {"select :x::numeric, 1::int", "select $1::numeric, 1::int", {"x"}},
        {"select :1 from dual", "select $1 from dual", {"1"}},
        {"select a := b", "select a := b", {}},
    };
    for (const Case& c : cases) {
        auto [sql, names] = db::convertNamedParams(QString::fromUtf8(c.sql));
        EXPECT_EQ(sql.toStdString(), c.converted) << c.sql;
        EXPECT_EQ(names, c.names) << c.sql;
    }
}

TEST_F(AccessLayer, OneNameUsedThreeTimesBindsOneValue) {
    Query q;
    q.setSql(
        QStringLiteral("select cast(:v as numeric) + cast(:v as numeric) + cast(:V as numeric) as soma"));
    // Three uses in two spellings count as one parameter, so a single value of 7 fills them all
    // and the sum is 21.
    ASSERT_EQ(q.paramNames(), QStringList{QStringLiteral("v")});
    q.setParam(QStringLiteral("v"), 7);
    q.open();
    EXPECT_EQ(q.fieldByName(QStringLiteral("soma")).asInteger(), 21);
}

TEST_F(AccessLayer, NullEmptyTextAndZeroRoundTrip) {
    plant.exec("create table rt (id int, t text, n numeric)");
    Query ins;
    ins.setSql(QStringLiteral("insert into rt values (:id, :t, :n)"));
    const std::tuple<int, Variant, Variant> rows[] = {
        {1, Variant::null(), Variant::null()},
        {2, Variant(QString()), Variant(0)},
        {3, Variant(QStringLiteral("ção")), Variant(0.0)},
    };
    // The same statement object runs for every row, so each pass must replace all three values of
    // the one before.
    for (const auto& [id, t, n] : rows) {
        ins.setParam(QStringLiteral("id"), id);
        ins.setParam(QStringLiteral("t"), t);
        ins.setParam(QStringLiteral("n"), n);
        ins.execSql();
        EXPECT_EQ(ins.rowsAffected(), 1);
    }
    EXPECT_EQ(plant.scalar("select count(*) from rt where t is null"), "2"); // empty text stored as null
    // The integer 0 and the floating 0.0 both arrive as a numeric zero, and the null row isn't
    // counted.
    EXPECT_EQ(plant.scalar("select count(*) from rt where n = 0"), "2");
    Query q;
    q.setSql(QStringLiteral("select id, t, n from rt order by id"));
    q.open();
    EXPECT_TRUE(q.fieldByName(QStringLiteral("T")).isNull());
    EXPECT_TRUE(q.fieldByName(QStringLiteral("n")).isNull());
    q.next();
    EXPECT_EQ(q.fieldByName(QStringLiteral("N")).asFloat(), 0.0);
    // Zero and null must stay distinct, so asFloat giving 0.0 isn't enough by itself.
    EXPECT_FALSE(q.fieldByName(QStringLiteral("N")).isNull());
    q.next();
    EXPECT_EQ(q.fieldByName(QStringLiteral("T")).asString(), QStringLiteral("ção"));
}

TEST_F(AccessLayer, FieldsTypedAndNamedAsThePlantReportsThem) {
    Query q;
    q.setSql(QStringLiteral("select 1.5::numeric as peso, timestamp '2026-12-15 08:30:00' as data, "
                            "date '2026-12-15' as dia, 'x' as \"Misto\""));
    q.open();
    // Names that the server reports in lower case are shown in capitals, while a mixed-case one
    // keeps its spelling; lookup ignores case for both, and the real name is the server's.
    EXPECT_EQ(q.fieldNames(), (QStringList{"PESO", "DATA", "DIA", "Misto"}));
    EXPECT_EQ(q.fieldRealName(0), QStringLiteral("peso"));
    EXPECT_EQ(q.fieldByName(QStringLiteral("MISTO")).realName(), QStringLiteral("Misto"));
    // As text, a number takes a decimal comma and dates go day first; the plain date shows no
    // time.
    EXPECT_EQ(q.fieldByName(QStringLiteral("peso")).asString(), QStringLiteral("1,5"));
    EXPECT_EQ(q.fieldByName(QStringLiteral("data")).asString(), QStringLiteral("15/12/2026 08:30:00"));
    EXPECT_EQ(q.fieldByName(QStringLiteral("dia")).asString(), QStringLiteral("15/12/2026"));
    EXPECT_EQ(q.fieldByName(QStringLiteral("dia")).asDateTime(), DateTime::fromDate(2026, 12, 15));
    EXPECT_THROW(q.fieldByName(QStringLiteral("nada")), Error);
}

TEST_F(AccessLayer, DatesAndNumbersBoundTypedReachTheServerExactly) {
    Query q;
    // The server does the comparing, so any loss on the way gives false. Day and month swapped
    // would be 1 February, and 1234.5678 has no exact binary form, so it must travel as that short
    // decimal.
    q.setSql(QStringLiteral("select cast(:d as timestamp) = timestamp '2026-01-02 03:04:05' as ok_d, "
                            "cast(:n as numeric) = 1234.5678 as ok_n"));
    q.setParam(QStringLiteral("d"), DateTime::fromDate(2026, 1, 2, 3, 4, 5));
    q.setParam(QStringLiteral("n"), 1234.5678);
    q.open();
    EXPECT_TRUE(q.fieldByName(QStringLiteral("ok_d")).asBoolean());
    EXPECT_TRUE(q.fieldByName(QStringLiteral("ok_n")).asBoolean());
}

TEST_F(AccessLayer, DateTimesSentInWholeSecondsStayOnTheirDay) {
    plant.exec("create table horas (id int, quando timestamp(0))");
    // A timestamp(0) column rounds: 23:59:59.700 sent with its fraction would be stored as
    // midnight on 1 April. The fraction therefore has to be cut before sending, which also turns
    // 08:00:00.999 into 08:00:00.
    const DateTime quaseMeiaNoite =
        DateTime::fromQDateTime(QDateTime(QDate(2026, 3, 31), QTime(23, 59, 59, 700)));
    const std::pair<DateTime, const char*> cases[] = {
        {quaseMeiaNoite, "2026-03-31 23:59:59"},
        {DateTime::fromDate(2026, 1, 2, 10, 0, 5), "2026-01-02 10:00:05"},
        {DateTime::fromQDateTime(QDateTime(QDate(2026, 1, 2), QTime(8, 0, 0, 999))), "2026-01-02 08:00:00"},
    };
    Query ins;
    ins.setSql(QStringLiteral("insert into horas values (:id, :quando)"));
    int id = 0;
    for (const auto& [value, stored] : cases) {
        ins.setParam(QStringLiteral("id"), ++id);
        ins.setParam(QStringLiteral("quando"), value);
        ins.execSql();
        EXPECT_EQ(plant.scalar("select to_char(quando, 'YYYY-MM-DD HH24:MI:SS') from horas where id = " +
                               std::to_string(id)),
                  stored);
    }
}

TEST_F(AccessLayer, ParallelStatementsOnTheSharedConnectionGetTheirOwnResults) {
    constexpr int kThreads = 6, kEach = 150;
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i) {
                Query q;
                // With only 150 rounds per thread, multiples of 100000 keep every value unique:
                // thread 2, round 5 sends 200005 and expects 400010. A result picked up from
                // another thread can't match.
                const int v = t * 100000 + i;
                q.setSql(QStringLiteral("select cast(:v as integer) * 2 as dobro"));
                q.setParam(QStringLiteral("v"), v);
                q.open();
                if (q.fieldByName(QStringLiteral("dobro")).asInteger() != 2 * v) ++wrong;
            }
        });
    // The threads use locals of this test by reference, so all must end before the count is read.
    for (auto& th : threads)
        th.join();
    EXPECT_EQ(wrong, 0);
}

TEST_F(AccessLayer, FailingStatementLeavesTheConnectionUsable) {
    Query q;
    q.setSql(QStringLiteral("select * from tabela_que_nao_existe"));
    try {
        q.open();
        FAIL() << "no error";
    } catch (const DatabaseError& e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("tabela_que_nao_existe"))) << e.what();
        // 42P01 is PostgreSQL's code for an undefined table. An error of the statement must not be
        // reported as a lost connection.
        EXPECT_EQ(e.sqlState(), QStringLiteral("42P01"));
        EXPECT_FALSE(e.connectionLost());
    }
    // The same Query is reused on purpose: neither it nor the connection may stay stuck in the
    // failure.
    q.setSql(QStringLiteral("select 42 as r"));
    q.open();
    EXPECT_EQ(q.fieldByName(QStringLiteral("r")).asInteger(), 42);
}

TEST_F(AccessLayer, OwnConnectionFromParametersRunsTheAfterConnectStep) {
    Database own(QStringLiteral("Proprio"));
    const std::string info = plant.conninfo();
    own.setParams(
        {QStringLiteral("SERVER NAME=") + QString::fromStdString(info), QStringLiteral("USER NAME=")});
    int runs = 0;
    // Runs while the connection is being set up and issues a query on it by name, which must use
    // that connection and not start another connect. The false argument makes the setting last for
    // the session, so the later query can read it.
    own.afterConnect = [&](Database& d) {
        ++runs;
        Query q(d.connectionName());
        q.setSql(QStringLiteral("select set_config('application_name', 'depois', false)"));
        q.execSql();
    };
    Query q(QStringLiteral("proprio")); // names match without regard to case
    q.setSql(QStringLiteral("select current_setting('application_name') as nome"));
    q.open();
    EXPECT_EQ(q.fieldByName(QStringLiteral("nome")).asString(), QStringLiteral("depois"));
    // A second open reuses the connection, so the step has still run only once.
    q.open();
    EXPECT_EQ(runs, 1);
}

TEST(Database, ParameterListLookupIgnoresCaseAndFindsTheFirst) {
    Database d(QStringLiteral("Lista"));
    // Of two entries whose names differ only in case the first wins, and a name with nothing after
    // the equals sign still counts as present.
    d.setParamsText(QStringLiteral("USER NAME=a\nuser name=b\nVAZIO=\n"));
    EXPECT_EQ(d.param(QStringLiteral("User Name")), QStringLiteral("a"));
    EXPECT_TRUE(d.hasParam(QStringLiteral("vazio")));
    EXPECT_EQ(d.param(QStringLiteral("vazio")), QString());
    EXPECT_FALSE(d.hasParam(QStringLiteral("OUTRO")));
}

} // namespace
