/*
 * Runs one parameterised statement per call over libpq and turns its outcome into plain strings
 * for the tests; both public helpers share the same runner and success check.
 */
#include "plant_queries.h"

#include <gtest/gtest.h>

namespace korva::test {

namespace {

pq::Result run(PGconn* conn, const std::string& sql, const std::vector<std::string>& params) {
    std::vector<const char*> values;
    // The pointers borrow from params, which outlives the synchronous call below.
    for (const auto& p : params)
        values.push_back(p.c_str());
    return pq::Result(PQexecParams(conn, sql.c_str(), static_cast<int>(values.size()), nullptr, values.data(),
                                   nullptr, nullptr, 0));
}

bool ok(const pq::Result& res) {
    auto st = PQresultStatus(res.get());
    return st == PGRES_COMMAND_OK || st == PGRES_TUPLES_OK;
}

} // namespace

std::optional<std::string> value(PGconn* conn, const std::string& sql,
                                 const std::vector<std::string>& params) {
    const pq::Result res = run(conn, sql, params);
    PGresult* r = res.get();
    std::optional<std::string> out;
    if (!ok(res)) {
        // A non-fatal failure: the test carries on and the caller gets nullopt.
        ADD_FAILURE() << PQresultErrorMessage(r) << "\n" << sql;
    } else if (PQntuples(r) > 0 && PQnfields(r) > 0 && !PQgetisnull(r, 0, 0)) {
        // Copied here, since PQgetvalue points into the result's own memory.
        out = PQgetvalue(r, 0, 0);
    }
    return out;
}

std::string errorOf(PGconn* conn, const std::string& sql, const std::vector<std::string>& params) {
    const pq::Result r = run(conn, sql, params);
    return ok(r) ? "" : PQresultErrorMessage(r.get());
}

} // namespace korva::test
