// A TCP proxy on loopback that holds every byte for a fixed time each way, so a client on this machine
// sees its server as if it were across a network: the round trip grows by the delay given.
//
//   delay_proxy LISTEN_PORT TARGET DELAY_MS
//       LISTEN_PORT: on 127.0.0.1 (0 picks a free one); the port is printed as "listening PORT".
//       TARGET: a unix socket path (a PostgreSQL socket) or HOST:PORT.
//       DELAY_MS: added to each round trip (half each way; fractions allowed, 0 passes bytes through).
//
// Each connection gets a thread per direction that stamps each chunk as it arrives and sends it once its
// stamp plus half the delay has passed, so order and pacing are kept and a burst is not held longer than
// one chunk.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct Pedaco {
    Clock::time_point envio;
    std::vector<char> bytes; // empty: the sender closed its side
};

// One direction of a connection, on one thread: it reads each chunk as it arrives, stamps it, and sends
// it once its stamp plus the delay has passed, waiting for whichever comes first. A thread of its own
// for the sending cost two more wakes per chunk, which on this machine added a third to the delay.
class Sentido {
public:
    Sentido(int de, int para, Clock::duration meiaVolta) : de_(de), para_(para), atraso_(meiaVolta) {}
    void executar() {
        prctl(PR_SET_TIMERSLACK, 1UL); // the default 50 us slack on each wait would add to the delay
        std::deque<Pedaco> fila;
        std::vector<char> buf(64 * 1024);
        bool fim = false; // the sender closed its side (or failed)
        for (;;) {
            const auto agora = Clock::now();
            while (!fila.empty() && fila.front().envio <= agora) {
                if (fila.front().bytes.empty() || !escreverTudo(fila.front().bytes)) return encerrar();
                fila.pop_front();
            }
            timespec espera{};
            if (!fila.empty()) {
                const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(fila.front().envio - agora);
                espera.tv_sec = ns.count() / 1000000000;
                espera.tv_nsec = ns.count() % 1000000000;
            }
            pollfd p{fim ? -1 : de_, POLLIN, 0};
            const int r = ::ppoll(&p, 1, fila.empty() ? nullptr : &espera, nullptr);
            if (r < 0 && errno != EINTR) return encerrar();
            if (r <= 0 || p.revents == 0) continue;
            const ssize_t n = ::read(de_, buf.data(), buf.size());
            if (n < 0 && errno == EINTR) continue;
            Pedaco pedaco{Clock::now() + atraso_, {}};
            if (n > 0) pedaco.bytes.assign(buf.data(), buf.data() + n);
            else fim = true;
            fila.push_back(std::move(pedaco));
        }
    }

private:
    void encerrar() {
        ::shutdown(para_, SHUT_WR);
        ::shutdown(de_, SHUT_RD); // a peer that stopped taking bytes ends this direction's reading too
    }
    bool escreverTudo(const std::vector<char>& b) {
        size_t feito = 0;
        while (feito < b.size()) {
            const ssize_t n = ::send(para_, b.data() + feito, b.size() - feito, MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            feito += size_t(n);
        }
        return true;
    }

    int de_, para_;
    Clock::duration atraso_;
};

int conectar(const std::string& alvo) {
    if (alvo.find('/') != std::string::npos) {
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        if (alvo.size() >= sizeof a.sun_path) return -1;
        std::memcpy(a.sun_path, alvo.c_str(), alvo.size() + 1);
        const int s = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (s >= 0 && ::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) return s;
        if (s >= 0) ::close(s);
        return -1;
    }
    const auto doisPontos = alvo.rfind(':');
    if (doisPontos == std::string::npos) return -1;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(std::atoi(alvo.c_str() + doisPontos + 1)));
    if (::inet_pton(AF_INET, alvo.substr(0, doisPontos).c_str(), &a.sin_addr) != 1) return -1;
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s >= 0 && ::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
        const int um = 1;
        ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &um, sizeof um);
        return s;
    }
    if (s >= 0) ::close(s);
    return -1;
}

void atender(int cliente, std::string alvo, Clock::duration meiaVolta) {
    const int servidor = conectar(alvo);
    if (servidor < 0) {
        std::fprintf(stderr, "delay_proxy: cannot reach %s: %s\n", alvo.c_str(), std::strerror(errno));
        ::close(cliente);
        return;
    }
    Sentido ida(cliente, servidor, meiaVolta), volta(servidor, cliente, meiaVolta);
    std::thread t([&] { volta.executar(); });
    ida.executar();
    t.join();
    ::close(servidor);
    ::close(cliente);
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s LISTEN_PORT TARGET DELAY_MS\n", argv[0]);
        return 2;
    }
    const int porta = std::atoi(argv[1]);
    const std::string alvo = argv[2];
    const double atrasoMs = std::atof(argv[3]);
    if (porta < 0 || porta > 65535 || atrasoMs < 0) {
        std::fprintf(stderr, "delay_proxy: bad port or delay\n");
        return 2;
    }
    const auto meiaVolta =
        std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double, std::milli>(atrasoMs / 2));

    const int escuta = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int um = 1;
    ::setsockopt(escuta, SOL_SOCKET, SO_REUSEADDR, &um, sizeof um);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(porta));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK); // loopback only
    if (escuta < 0 || ::bind(escuta, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::listen(escuta, 64) != 0) {
        std::fprintf(stderr, "delay_proxy: cannot listen on 127.0.0.1:%d: %s\n", porta, std::strerror(errno));
        return 1;
    }
    socklen_t n = sizeof a;
    ::getsockname(escuta, reinterpret_cast<sockaddr*>(&a), &n);
    std::printf("listening %d\n", ntohs(a.sin_port));
    std::fflush(stdout);
    for (;;) {
        const int c = ::accept4(escuta, nullptr, nullptr, SOCK_CLOEXEC);
        if (c < 0) {
            if (errno == EINTR || errno == ECONNABORTED) continue;
            std::fprintf(stderr, "delay_proxy: accept: %s\n", std::strerror(errno));
            return 1;
        }
        ::setsockopt(c, IPPROTO_TCP, TCP_NODELAY, &um, sizeof um);
        std::thread(atender, c, alvo, meiaVolta).detach();
    }
}
