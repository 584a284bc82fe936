#pragma once

#include "platform/db/pq_handles.h"

#include <optional>
#include <string>
#include <vector>

namespace korva::test {

// A connection of its own to a test plant (another workstation's session), closed on destruction.
using Session = pq::Conn;
inline Session openSession(pq::Conn conn) {
    return conn;
}

// Runs a statement with its parameters sent as text of no declared type, as the library sends them;
// fails the test on error. First column of the first row; nullopt when null or no row.
std::optional<std::string> value(PGconn* conn, const std::string& sql,
                                 const std::vector<std::string>& params = {});
// Same, but returns the server's error message ("" when it succeeded).
std::string errorOf(PGconn* conn, const std::string& sql, const std::vector<std::string>& params = {});

} // namespace korva::test
