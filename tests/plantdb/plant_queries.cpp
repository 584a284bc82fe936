#include "plant_queries.h"

#include <gtest/gtest.h>

namespace korva::test {

namespace {

PGresult* run(PGconn* conn, const std::string& sql, const std::vector<std::string>& params) {
    std::vector<const char*> values;
    for (const auto& p : params)
        values.push_back(p.c_str());
    return PQexecParams(conn, sql.c_str(), static_cast<int>(values.size()), nullptr, values.data(), nullptr,
                        nullptr, 0);
}

bool ok(PGresult* r) {
    auto st = PQresultStatus(r);
    return st == PGRES_COMMAND_OK || st == PGRES_TUPLES_OK;
}

} // namespace

Session openSession(PGconn* conn) {
    return Session(conn, &PQfinish);
}

std::optional<std::string> value(PGconn* conn, const std::string& sql,
                                 const std::vector<std::string>& params) {
    PGresult* r = run(conn, sql, params);
    std::optional<std::string> out;
    if (!ok(r)) {
        ADD_FAILURE() << PQresultErrorMessage(r) << "\n" << sql;
    } else if (PQntuples(r) > 0 && PQnfields(r) > 0 && !PQgetisnull(r, 0, 0)) {
        out = PQgetvalue(r, 0, 0);
    }
    PQclear(r);
    return out;
}

std::string errorOf(PGconn* conn, const std::string& sql, const std::vector<std::string>& params) {
    PGresult* r = run(conn, sql, params);
    std::string err = ok(r) ? "" : PQresultErrorMessage(r);
    PQclear(r);
    return err;
}

} // namespace korva::test
