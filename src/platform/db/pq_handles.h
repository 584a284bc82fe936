#pragma once

#include <libpq-fe.h>

#include <memory>

namespace korva::pq {

// Every libpq handle is owned here, so no path forgets its PQfinish or PQclear.
struct ConnDeleter {
    void operator()(PGconn* c) const noexcept { PQfinish(c); }
};
struct ResultDeleter {
    void operator()(PGresult* r) const noexcept { PQclear(r); }
};
using Conn = std::unique_ptr<PGconn, ConnDeleter>;
using Result = std::unique_ptr<PGresult, ResultDeleter>;

inline Result exec(PGconn* c, const char* sql) {
    return Result(PQexec(c, sql));
}

} // namespace korva::pq
