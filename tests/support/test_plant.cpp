#include "test_plant.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <stdexcept>
#include <unistd.h>

namespace korva::test {

namespace {

PGconn* open(const std::string& conninfo) {
    PGconn* c = PQconnectdb(conninfo.c_str());
    if (PQstatus(c) != CONNECTION_OK) {
        std::string err = PQerrorMessage(c);
        PQfinish(c);
        throw std::runtime_error("cannot connect to test plant: " + err);
    }
    PQsetNoticeProcessor(
        c, [](void*, const char*) {}, nullptr);
    return c;
}

void run(PGconn* c, const std::string& sql) {
    PGresult* r = PQexec(c, sql.c_str());
    auto st = PQresultStatus(r);
    std::string err = PQresultErrorMessage(r);
    PQclear(r);
    if (st != PGRES_COMMAND_OK && st != PGRES_TUPLES_OK)
        throw std::runtime_error("test plant statement failed: " + err + "\n" + sql);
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
    name_ = "t_" + std::to_string(getpid()) + "_" + std::to_string(counter++);
    PGconn* admin = open(clusterConninfo("postgres"));
    try {
        run(admin, "drop database if exists " + name_);
        run(admin, "create database " + name_ + " template korva_template");
    } catch (...) {
        PQfinish(admin);
        throw;
    }
    PQfinish(admin);
    conninfo_ = clusterConninfo(name_);
    conn_ = open(conninfo_);
}

TestPlant::~TestPlant() {
    if (conn_) PQfinish(conn_);
    try {
        PGconn* admin = open(clusterConninfo("postgres"));
        PGresult* r = PQexec(admin, ("drop database if exists " + name_ + " with (force)").c_str());
        PQclear(r);
        PQfinish(admin);
    } catch (...) {
    }
}

PGconn* TestPlant::connect() const {
    return open(conninfo_);
}

void TestPlant::exec(const std::string& sql) {
    run(conn_, sql);
}

std::vector<std::vector<std::string>> TestPlant::rows(const std::string& sql) {
    PGresult* r = PQexec(conn_, sql.c_str());
    if (PQresultStatus(r) != PGRES_TUPLES_OK) {
        std::string err = PQresultErrorMessage(r);
        PQclear(r);
        throw std::runtime_error("test plant query failed: " + err + "\n" + sql);
    }
    std::vector<std::vector<std::string>> out;
    for (int i = 0; i < PQntuples(r); ++i) {
        std::vector<std::string> row;
        for (int j = 0; j < PQnfields(r); ++j)
            row.emplace_back(PQgetvalue(r, i, j));
        out.push_back(std::move(row));
    }
    PQclear(r);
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
