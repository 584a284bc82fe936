/*
 * Relays PostgreSQL connections between clients on a loopback port and the plant's server, from
 * one thread that sleeps in poll(). The test's calls set atomic flags and write a byte to a pipe,
 * which makes that thread look at the flags. Client bytes go to the server first and are then
 * parsed as protocol messages, so the armed statement is recognised once it was sent on, and both
 * sockets can be closed before the reply is relayed.
 */
#include "lossy_proxy.h"

#include <libpq-fe.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <map>
#include <stdexcept>
#include <vector>

namespace korva::test {

namespace {

// As in libpq, a host starting with a slash is a socket directory: /tmp with port 5432 gives
// /tmp/.s.PGSQL.5432. Hosts other than localhost must be numeric IPv4, because inet_pton looks up
// no names. The caller owns the descriptor.
int connectServer(const std::string& host, int port) {
    if (!host.empty() && host[0] == '/') {
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        const std::string path = host + "/.s.PGSQL." + std::to_string(port);
        std::strncpy(a.sun_path, path.c_str(), sizeof a.sun_path - 1);
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
            ::close(fd);
            return -1;
        }
        return fd;
    }
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(port));
    ::inet_pton(AF_INET, host.empty() || host == "localhost" ? "127.0.0.1" : host.c_str(), &a.sin_addr);
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// False means the pair must be closed: end of stream, an error, or a short send. MSG_NOSIGNAL
// turns a vanished peer into such a failure instead of a SIGPIPE that would end the test process.
bool forward(int from, int to, std::vector<char>& seen) {
    char buf[65536];
    const ssize_t n = ::read(from, buf, sizeof buf);
    if (n <= 0) return false;
    seen.assign(buf, buf + n);
    return ::send(to, buf, size_t(n), MSG_NOSIGNAL) == n;
}

} // namespace

LossyProxy::LossyProxy(const TestPlant& plant) {
    {
        const pq::Conn c = plant.connect();
        serverHost_ = PQhost(c.get());
        serverPort_ = std::atoi(PQport(c.get()));
    }
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The port is left at 0, so the kernel picks a free one and getsockname reads it back for
    // conninfo_.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(listener_, 16) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len) != 0 || ::pipe(wake_) != 0)
        throw std::runtime_error("the proxy cannot listen");
    // Later keywords win; no TLS between the client and the proxy.
    conninfo_ = plant.conninfo() +
                " host=127.0.0.1 hostaddr=127.0.0.1 port=" + std::to_string(ntohs(a.sin_port)) +
                " sslmode=disable gssencmode=disable";
    // Started last, since run() reads the listener, the pipe and the server's address without a
    // lock.
    thread_ = std::thread([this] { run(); });
}

void LossyProxy::wake() {
    const char c = 0;
    [[maybe_unused]] const ssize_t n = ::write(wake_[1], &c, 1);
}

LossyProxy::~LossyProxy() {
    stop_ = true;
    wake();
    // The descriptors close after the join, because the thread polls them until it ends.
    thread_.join();
    ::close(listener_);
    ::close(wake_[0]);
    ::close(wake_[1]);
}

namespace {

// The client's side of one connection: its messages are framed to tell the execution of a statement,
// sent as a simple query or through a statement prepared with that text (the library prepares what
// runs twice).
struct Cliente {
    std::string buffer;
    bool iniciado = false;                         // the startup packet (untyped) went
    std::map<std::string, std::string> preparados; // statement name (the unnamed one too) to its text

    // Takes the bytes read; true when they hold the execution of a statement whose text holds `alvo`.
    bool executa(const std::vector<char>& bytes, const std::string& alvo) {
        buffer.append(bytes.begin(), bytes.end());
        bool achou = false;
        for (;;) {
            // The startup packet begins with its 4-byte length; later messages put a type byte
            // before it. This relies on conninfo_ turning off TLS and GSS encryption, as either
            // would send another untyped packet first.
            const size_t cabeca = iniciado ? 5 : 4;
            if (buffer.size() < cabeca) break;
            const unsigned char* b =
                reinterpret_cast<const unsigned char*>(buffer.data()) + (iniciado ? 1 : 0);
            // Big-endian, counting its own 4 bytes but not the type: a simple query COMMIT has 4 +
            // 7 with the final NUL = 11, so total is 12.
            const size_t tamanho = (size_t(b[0]) << 24) | (size_t(b[1]) << 16) | (size_t(b[2]) << 8) | b[3];
            const size_t total = tamanho + (iniciado ? 1 : 0);
            if (buffer.size() < total) break;
            const std::string m = buffer.substr(0, total);
            buffer.erase(0, total);
            if (!iniciado) {
                iniciado = true;
                continue;
            }
            const char tipo = m[0];
            const std::string corpo = m.substr(5);
            if (tipo == 'Q' && !alvo.empty() && corpo.find(alvo) != std::string::npos) achou = true;
            if (tipo == 'P') {
                // c_str() stops at the first NUL, so the name ends there and the text starts one
                // past it: the name s1 puts it at offset 3.
                const std::string nome = corpo.c_str();
                preparados[nome] = corpo.c_str() + nome.size() + 1;
            }
            if (tipo == 'B') {
                // Bind carries the portal's name, then the statement's; an unnamed portal puts the
                // latter at offset 1.
                const std::string portal = corpo.c_str();
                const auto p = preparados.find(corpo.c_str() + portal.size() + 1);
                if (p != preparados.end() && !alvo.empty() && p->second.find(alvo) != std::string::npos)
                    achou = true;
            }
        }
        return achou;
    }
};

} // namespace

void LossyProxy::run() {
    struct Par {
        int cliente, servidor;
        Cliente estado;
    };
    std::vector<Par> pares;
    for (;;) {
        // Stalled: only the wake-up is heard; every byte and connection waits in the kernel.
        const bool parado = stalled_;
        // Slots 0 and 1 are fixed; pair i takes 2 + 2i for the client and 3 + 2i for the server,
        // so pair 1 is at 4 and 5.
        std::vector<pollfd> fds{{wake_[0], POLLIN, 0}, {listener_, short(parado ? 0 : POLLIN), 0}};
        for (const Par& p : pares) {
            if (parado) break;
            fds.push_back({p.cliente, POLLIN, 0});
            fds.push_back({p.servidor, POLLIN, 0});
        }
        if (::poll(fds.data(), fds.size(), -1) < 0) continue;
        if (fds[0].revents) {
            char c;
            [[maybe_unused]] const ssize_t n = ::read(wake_[0], &c, 1);
            if (stop_) break;
            // The exchange clears the request as it is taken. This comes before the stall check,
            // so dropAll() works on a stalled proxy too.
            if (dropAll_.exchange(false)) {
                for (const Par& p : pares) {
                    ::close(p.cliente);
                    ::close(p.servidor);
                }
                pares.clear();
                continue;
            }
        }
        // While stalled, fds has no slots for the pairs and the loop below would index past its
        // end.
        if (parado) continue;
        std::vector<Par> vivos;
        for (size_t i = 0; i < pares.size(); ++i) {
            Par& p = pares[i];
            const short rc = fds[2 + 2 * i].revents, rs = fds[3 + 2 * i].revents;
            bool ok = true;
            std::vector<char> visto;
            if (rc) {
                ok = forward(p.cliente, p.servidor, visto);
                static const std::string nenhum;
                // The parser runs unarmed too, or it would lose its place in the stream and miss
                // statements prepared before arming.
                if (ok && p.estado.executa(visto, armed_ ? alvo_ : nenhum) && armed_) {
                    // The server commits; its reply is never passed on, and the client sees the drop.
                    armed_ = false;
                    ++dropped_;
                    // Time for the server to finish before its side closes; the other connections
                    // wait too, as one thread serves them all.
                    std::this_thread::sleep_for(std::chrono::milliseconds(300));
                    ok = false;
                }
            }
            if (ok && rs) ok = forward(p.servidor, p.cliente, visto);
            if (ok) {
                vivos.push_back(std::move(p));
            } else {
                ::close(p.cliente);
                ::close(p.servidor);
            }
        }
        pares = std::move(vivos);
        // Accepted after the loop over the pairs, as a new pair has no slot in this turn's fds.
        if (fds[1].revents & POLLIN) {
            const int cliente = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            const int servidor = cliente >= 0 ? connectServer(serverHost_, serverPort_) : -1;
            if (servidor >= 0)
                pares.push_back({cliente, servidor, {}});
            else if (cliente >= 0)
                ::close(cliente);
        }
    }
    for (const Par& p : pares) {
        ::close(p.cliente);
        ::close(p.servidor);
    }
}

} // namespace korva::test
