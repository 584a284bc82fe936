// The tag client library over Modbus TCP (libmodbus). Connections live in one table keyed by handle;
// handles are never reused, so a stale handle can only ever miss.
#include "wtclient.h"

#include "item_name.h"

#include <modbus/modbus.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace {

using korva::plc::registerOfItem;

constexpr int kDefaultPort = 502;
constexpr int kDefaultTimeoutMs = 1000;
constexpr std::uint64_t kUnixEpochAsFileTime = 116444736000000000ULL; // 1970-01-01 in 100 ns since 1601
constexpr double kFileTimeTicksPerDay = 864000000000.0;
constexpr double kDaysFrom1601To1899_12_30 = 109205.0;

int timeoutMs() {
    if (const char* v = std::getenv("WTCLIENT_TIMEOUT_MS")) {
        char* end = nullptr;
        const long ms = std::strtol(v, &end, 10);
        if (end != v && *end == '\0' && ms > 0 && ms <= 60000) return int(ms);
    }
    return kDefaultTimeoutMs;
}

struct Server {
    std::string host;
    std::string port;
};

// "host", "host:port", "[v6-address]:port".
bool parseServer(const char* text, Server& out) {
    if (!text) return false;
    std::string s(text);
    std::string port = std::to_string(kDefaultPort);
    if (!s.empty() && s.front() == '[') {
        const auto close = s.find(']');
        if (close == std::string::npos) return false;
        std::string rest = s.substr(close + 1);
        s = s.substr(1, close - 1);
        if (!rest.empty()) {
            if (rest.front() != ':') return false;
            port = rest.substr(1);
        }
    } else if (const auto colon = s.rfind(':'); colon != std::string::npos) {
        port = s.substr(colon + 1);
        s.resize(colon);
    }
    if (s.empty() || port.empty() || port.size() > 5) return false;
    for (char c : port)
        if (c < '0' || c > '9') return false;
    const int p = std::atoi(port.c_str());
    if (p < 1 || p > 65535) return false;
    out.host = s;
    out.port = port;
    return true;
}

// A register value as a write takes it: decimal digits only, 0..65535.
bool parseRegisterValue(const char* text, std::uint16_t& out) {
    if (!text || !*text) return false;
    long v = 0;
    for (const char* p = text; *p; ++p) {
        if (*p < '0' || *p > '9') return false;
        v = v * 10 + (*p - '0');
        if (v > 65535) return false;
    }
    out = std::uint16_t(v);
    return true;
}

std::uint64_t fileTimeNow() {
    const auto us = std::chrono::duration_cast<std::chrono::microseconds>(
                        std::chrono::system_clock::now().time_since_epoch())
                        .count();
    return kUnixEpochAsFileTime + std::uint64_t(us) * 10;
}

// A reply that carries a Modbus exception means the PLC answered: the link itself is sound.
bool plcRefused(int error) {
    return error > MODBUS_ENOBASE && error <= MODBUS_ENOBASE + MODBUS_EXCEPTION_GATEWAY_TARGET;
}

struct Connection {
    std::mutex lock;
    Server server;
    int timeout = kDefaultTimeoutMs;
    modbus_t* ctx = nullptr;
    bool linked = false;
    bool disconnected = false;
    std::int32_t nextGroup = 1;
    std::int32_t nextItem = 1;
    std::map<std::int32_t, std::map<std::int32_t, int>> groups; // group -> item -> register

    ~Connection() { drop(); }

    void drop() {
        if (!ctx) return;
        modbus_close(ctx);
        modbus_free(ctx);
        ctx = nullptr;
        linked = false;
    }

    // Opens the link when it is not open; bounded by the timeout.
    bool ensureLinked() {
        if (linked) return true;
        drop();
        ctx = modbus_new_tcp_pi(server.host.c_str(), server.port.c_str());
        if (!ctx) return false;
        const std::uint32_t sec = std::uint32_t(timeout / 1000), usec = std::uint32_t(timeout % 1000) * 1000;
        modbus_set_response_timeout(ctx, sec, usec);
        modbus_set_byte_timeout(ctx, sec, usec);
        if (modbus_connect(ctx) != 0) {
            drop();
            return false;
        }
        linked = true;
        return true;
    }

    // After a failed request: anything but a PLC's own refusal leaves the stream in an unknown state,
    // so the link is closed and the next call opens a fresh one.
    void failed(int error) {
        if (!plcRefused(error)) drop();
    }

    int registerOf(std::int32_t group, std::int32_t item) const {
        const auto g = groups.find(group);
        if (g == groups.end()) return -1;
        const auto i = g->second.find(item);
        return i == g->second.end() ? -1 : i->second;
    }
};

std::mutex tableLock;
std::map<std::int32_t, std::shared_ptr<Connection>> table;
std::int32_t nextHandle = 1;

std::shared_ptr<Connection> find(std::int32_t handle) {
    std::lock_guard l(tableLock);
    const auto it = table.find(handle);
    return it == table.end() ? nullptr : it->second;
}

// Runs f under the connection's lock, unless the handle is unknown or was disconnected meanwhile.
template <class F> std::int32_t withConnection(std::int32_t handle, std::int32_t failure, F&& f) {
    const auto c = find(handle);
    if (!c) return failure;
    std::lock_guard l(c->lock);
    if (c->disconnected) return failure;
    return f(*c);
}

} // namespace

extern "C" {

int32_t ConnectOPC(const char* /*machine: always this computer*/, const char* server, int32_t /*buffered*/) {
    auto c = std::make_shared<Connection>();
    if (!parseServer(server, c->server)) return -1;
    c->timeout = timeoutMs();
    if (!c->ensureLinked()) return -1;
    std::lock_guard l(tableLock);
    if (nextHandle == INT32_MAX) return -1;
    const std::int32_t handle = nextHandle++;
    table.emplace(handle, std::move(c));
    return handle;
}

int32_t AddOPCGroup(int32_t connection, const char* /*group*/, int32_t* /*updateRate*/, float* /*deadBand*/) {
    return withConnection(connection, 0, [](Connection& c) {
        const std::int32_t g = c.nextGroup++;
        c.groups[g];
        return g;
    });
}

int32_t NumberOfOPCItems(int32_t /*connection*/) {
    // Modbus has no browsing: a PLC offers no item names.
    return 0;
}

int32_t GetOPCItemName(int32_t connection, int32_t /*index*/, char* buffer, int32_t bufferSize) {
    if (buffer && bufferSize > 0) buffer[0] = '\0';
    return withConnection(connection, WT_E_HANDLE, [](Connection&) { return WT_E_ARGUMENT; });
}

int32_t AddOPCItem(int32_t connection, int32_t group, const char* itemName) {
    if (!itemName) return 0;
    const auto address = registerOfItem(std::string_view(itemName, strnlen(itemName, WT_ITEM_NAME_MAX + 1)));
    if (!address) return 0;
    return withConnection(connection, 0, [&](Connection& c) -> std::int32_t {
        const auto g = c.groups.find(group);
        if (g == c.groups.end() || c.nextItem == INT32_MAX) return 0;
        const std::int32_t item = c.nextItem++;
        g->second[item] = *address;
        return item;
    });
}

int32_t ReadOPCItem(int32_t connection, int32_t group, int32_t item, WTVariant* value, uint64_t* fileTime,
                    int32_t* quality) {
    return withConnection(connection, WT_E_HANDLE, [&](Connection& c) -> std::int32_t {
        if (item == 0) return WT_OK; // no item: the value stays as it was
        if (!value) return WT_E_ARGUMENT;
        const int address = c.registerOf(group, item);
        if (address < 0) return WT_E_HANDLE;
        if (quality) *quality = WT_QUALITY_BAD;
        if (!c.ensureLinked()) return WT_E_LINK;
        std::uint16_t reg = 0;
        if (modbus_read_registers(c.ctx, address, 1, &reg) != 1) {
            c.failed(errno);
            return WT_E_LINK;
        }
        value->vt = WT_VT_TEXT;
        std::snprintf(value->text, sizeof value->text, "%u", unsigned(reg));
        if (fileTime) *fileTime = fileTimeNow();
        if (quality) *quality = WT_QUALITY_GOOD;
        return WT_OK;
    });
}

int32_t ConvertFileTimeToVBDate(const uint64_t* fileTime, double* date) {
    if (!fileTime || !date) return WT_E_ARGUMENT;
    // The date is local wall time, as every date of the monitor is.
    long offset = 0;
    if (*fileTime >= kUnixEpochAsFileTime) {
        const std::time_t t = std::time_t((*fileTime - kUnixEpochAsFileTime) / 10000000ULL);
        std::tm local{};
        if (localtime_r(&t, &local)) offset = local.tm_gmtoff;
    }
    *date = double(*fileTime) / kFileTimeTicksPerDay - kDaysFrom1601To1899_12_30 + double(offset) / 86400.0;
    return WT_OK;
}

int32_t WriteOPCItem(int32_t connection, int32_t group, int32_t item, const WTVariant* value,
                     int32_t /*reserved*/) {
    return withConnection(connection, WT_E_HANDLE, [&](Connection& c) -> std::int32_t {
        if (item == 0) return WT_OK; // no item: nothing is sent
        const int address = c.registerOf(group, item);
        if (address < 0) return WT_E_HANDLE;
        std::uint16_t reg = 0;
        if (!value || value->vt != WT_VT_TEXT ||
            !parseRegisterValue(std::string(value->text, strnlen(value->text, sizeof value->text)).c_str(), reg))
            return WT_E_VALUE;
        if (!c.ensureLinked()) return WT_E_LINK;
        if (modbus_write_register(c.ctx, address, reg) != 1) {
            c.failed(errno);
            return WT_E_LINK;
        }
        return WT_OK;
    });
}

int32_t RemoveOPCItem(int32_t connection, int32_t group, int32_t item) {
    return withConnection(connection, WT_E_HANDLE, [&](Connection& c) -> std::int32_t {
        const auto g = c.groups.find(group);
        if (g == c.groups.end() || g->second.erase(item) == 0) return WT_E_HANDLE;
        return WT_OK;
    });
}

int32_t RemoveOPCGroup(int32_t connection, int32_t group) {
    return withConnection(connection, WT_E_HANDLE,
                          [&](Connection& c) -> std::int32_t { return c.groups.erase(group) ? WT_OK : WT_E_HANDLE; });
}

int32_t DisconnectOPC(int32_t connection) {
    std::shared_ptr<Connection> c;
    {
        std::lock_guard l(tableLock);
        const auto it = table.find(connection);
        if (it == table.end()) return WT_E_HANDLE;
        c = std::move(it->second);
        table.erase(it);
    }
    // A call already inside the connection finishes first; any later one sees it disconnected.
    std::lock_guard l(c->lock);
    c->disconnected = true;
    c->drop();
    return WT_OK;
}

} // extern "C"
