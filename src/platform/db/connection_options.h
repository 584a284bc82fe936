#pragma once

#include <QByteArray>

#include <libpq-fe.h>

#include <utility>
#include <vector>

namespace korva::db {

// The options a station's connection takes unless its connection string or libpq's environment sets
// them: a server that accepts and never answers fails the connect in 10 s, and a dead network is noticed
// in seconds (TCP keep-alives, a user timeout) instead of the kernel's two hours. A connection string
// that names a service leaves them to the service file.
std::vector<std::pair<QByteArray, QByteArray>> connectionDefaults(const QByteArray& conninfo);

// Opens a connection from a connection string with those defaults; a user and a password given apart
// (the installation settings') win over the string's.
PGconn* connectWithDefaults(const QByteArray& conninfo, const QByteArray& user = {},
                            const QByteArray& password = {});

} // namespace korva::db
