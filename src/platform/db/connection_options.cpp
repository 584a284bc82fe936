#include "connection_options.h"

#include <libpq-fe.h>

#include <cstdlib>
#include <cstring>

namespace korva::db {

namespace {

struct Default {
    const char* keyword;
    const char* value;
};

// 10 s to connect; keep-alives after 5 s idle, every 2 s, 3 unanswered end it; data unacknowledged for
// 10 s ends it too (a statement in flight when the network died).
constexpr Default kDefaults[] = {
    {"connect_timeout", "10"},    {"keepalives", "1"},       {"keepalives_idle", "5"},
    {"keepalives_interval", "2"}, {"keepalives_count", "3"}, {"tcp_user_timeout", "10000"},
};

bool setIn(const PQconninfoOption* options, const char* keyword) {
    for (const PQconninfoOption* o = options; o && o->keyword; ++o)
        if (std::strcmp(o->keyword, keyword) == 0) return o->val && *o->val;
    return false;
}

} // namespace

std::vector<std::pair<QByteArray, QByteArray>> connectionDefaults(const QByteArray& conninfo) {
    std::vector<std::pair<QByteArray, QByteArray>> out;
    char* error = nullptr;
    PQconninfoOption* given = PQconninfoParse(conninfo.constData(), &error);
    if (!given) {
        PQfreemem(error);
        return out; // libpq will say what is wrong with it
    }
    // What this libpq knows, with the environment variable of each option.
    PQconninfoOption* known = PQconndefaults();
    const bool service = setIn(given, "service") || std::getenv("PGSERVICE");
    for (const Default& d : kDefaults) {
        if (service || setIn(given, d.keyword)) continue;
        const PQconninfoOption* k = nullptr;
        for (const PQconninfoOption* o = known; o && o->keyword; ++o)
            if (std::strcmp(o->keyword, d.keyword) == 0) k = o;
        if (!k || (k->envvar && std::getenv(k->envvar))) continue;
        out.emplace_back(d.keyword, d.value);
    }
    PQconninfoFree(known);
    PQconninfoFree(given);
    return out;
}

PGconn* connectWithDefaults(const QByteArray& conninfo, const QByteArray& user, const QByteArray& password) {
    const auto defaults = connectionDefaults(conninfo);
    std::vector<const char*> keys, values;
    for (const auto& [k, v] : defaults) {
        keys.push_back(k.constData());
        values.push_back(v.constData());
    }
    // Later keywords win: the connection string, expanded after our defaults, overrides only what it
    // sets; the user and password given apart come after it.
    keys.push_back("dbname");
    values.push_back(conninfo.constData());
    if (!user.isEmpty()) {
        keys.push_back("user");
        values.push_back(user.constData());
    }
    if (!password.isEmpty()) {
        keys.push_back("password");
        values.push_back(password.constData());
    }
    keys.push_back(nullptr);
    values.push_back(nullptr);
    return PQconnectdbParams(keys.data(), values.data(), 1);
}

} // namespace korva::db
