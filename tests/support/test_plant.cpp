/*
 * Clones a template database under a fresh name and runs a test's SQL on it through libpq.
 * Creating and dropping go through a short-lived connection to the postgres database, while
 * exec(), rows() and scalar() share conn_. Failures surface as exceptions carrying the server's
 * message and, for statements, the SQL; the destructor swallows them, since it must not throw.
 */
#include "test_plant.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <stdexcept>
#include <unistd.h>

namespace korva::test {

namespace {

pq::Conn open(const std::string& conninfo) {
    pq::Conn c(PQconnectdb(conninfo.c_str()));
    if (PQstatus(c.get()) != CONNECTION_OK)
        throw std::runtime_error("cannot connect to test plant: " + std::string(PQerrorMessage(c.get())));
    // By default libpq prints notices to stderr, such as the one "drop database if exists" gives
    // for a missing name.
    PQsetNoticeProcessor(
        c.get(), [](void*, const char*) {}, nullptr);
    return c;
}

void run(PGconn* c, const std::string& sql) {
    const pq::Result r = pq::exec(c, sql.c_str());
    const auto st = PQresultStatus(r.get());
    // Both are accepted because setClockOffsetSeconds() runs a select through here.
    if (st != PGRES_COMMAND_OK && st != PGRES_TUPLES_OK)
        throw std::runtime_error(
            "test plant statement failed: " + std::string(PQresultErrorMessage(r.get())) + "\n" + sql);
}

} // namespace

std::string clusterConninfo(const std::string& dbname) {
    const char* base = std::getenv("KORVA_TEST_PG");
    if (!base || !*base)
        throw std::runtime_error("KORVA_TEST_PG is not set: run the tests through scripts/test");
    // In a libpq connection string a later keyword overrides an earlier one.
    return std::string(base) + " dbname=" + dbname;
}

TestPlant::TestPlant() {
    static std::atomic<int> counter{0};
    // The pid separates processes and the counter the plants within one: t_4711_0, then t_4711_1.
    name_ = "t_" + std::to_string(getpid()) + "_" + std::to_string(counter++);
    {
        const pq::Conn admin = open(clusterConninfo("postgres"));
        run(admin.get(), "drop database if exists " + name_);
        // PostgreSQL refuses to clone a template that another session is connected to.
        run(admin.get(), "create database " + name_ + " template korva_template");
    }
    conninfo_ = clusterConninfo(name_);
    conn_ = open(conninfo_);
}

TestPlant::~TestPlant() {
    conn_.reset();
    try {
        const pq::Conn admin = open(clusterConninfo("postgres"));
        // The force option ends connections a test left open, which would otherwise block the
        // drop.
        pq::exec(admin.get(), ("drop database if exists " + name_ + " with (force)").c_str());
    } catch (...) {
    }
}

pq::Conn TestPlant::connect() const {
    return open(conninfo_);
}

void TestPlant::exec(const std::string& sql) {
    run(conn_.get(), sql);
}

std::vector<std::vector<std::string>> TestPlant::rows(const std::string& sql) {
    const pq::Result r = pq::exec(conn_.get(), sql.c_str());
    // A statement that returns no result set throws here, unlike in exec().
    if (PQresultStatus(r.get()) != PGRES_TUPLES_OK)
        throw std::runtime_error("test plant query failed: " + std::string(PQresultErrorMessage(r.get())) +
                                 "\n" + sql);
    std::vector<std::vector<std::string>> out;
    for (int i = 0; i < PQntuples(r.get()); ++i) {
        std::vector<std::string> row;
        for (int j = 0; j < PQnfields(r.get()); ++j)
            row.emplace_back(PQgetvalue(r.get(), i, j));
        out.push_back(std::move(row));
    }
    return out;
}

std::string TestPlant::scalar(const std::string& sql) {
    auto r = rows(sql);
    return r.empty() || r[0].empty() ? std::string() : r[0][0];
}

void TestPlant::setClockOffsetSeconds(double seconds) {
    exec("select korva.definir_deslocamento_relogio(" + std::to_string(seconds) + ")");
}

} // namespace korva::test
