// Plays an Asuan line's PLC for demos, commissioning and tests: a Modbus TCP server whose holding
// registers are the station's tags, and a conveyor that offers one box record at a time through the
// DSR/DTR handshake.
//
//   korva_plc_sim [--port P] [--dsr 98] [--dtr 99] [--data 100] [--box TEXT]... [--boxes FILE|-]
//                 [--log FILE] [--latency MS]
//
// Registers: DSR (the monitor is ready), DTR (a box record is waiting) and 32 data registers, one
// character code each. A box is offered only while DSR is 1 and DTR is 0: its character codes go into
// the data registers (0 past the record's end, so records of any length up to 32 go as a real PLC
// sends them), then DTR becomes 1. The box counts as taken when the
// monitor puts DTR back to 0; only then is the next line of the input looked at.
//
// Input lines (from --box, then --boxes; "-" reads standard input as it comes): a box record; a command
// starting with ":" that runs in its place in the sequence (after the previous box was taken); or a
// command starting with "!" that runs as soon as it is read. Commands:
//   silent MS | silent off   receive requests but answer none (for MS milliseconds)
//   drop                     close every client connection now
//   restart                  drop the clients and clear every register (an offered box is offered again)
//   deaf N MS                answer no request that touches register N, for MS milliseconds
//   ignore N MS              answer writes to register N but leave it as it was, for MS milliseconds
//                            (a PLC that does not apply the acknowledgement)
//   refuse MS                refuse new connections for MS milliseconds
//   latency MS               delay every answer by MS milliseconds
//   wait MS                  pause the conveyor
//   quit                     end the simulator
// Standard output: "listening PORT", "offer N RECORD", "taken N", "done" (every box of a closed input
// taken). The log has one line per request: seconds since start, client, "read"/"write", register,
// count or values, and "(silent)" when unanswered; connections and drops are logged too.
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QString>

#include <modbus/modbus.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <deque>
#include <fstream>
#include <iostream>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr int kDataRegisters = 32;
constexpr int kRegisters = 65536;
constexpr int kHeader = 7; // the MBAP header before the function code

void say(const std::string& line) {
    std::cout << line << std::endl;
}

[[noreturn]] void fail(const std::string& line) {
    std::cerr << line << std::endl;
    std::exit(1);
}

// Lines from the input: ordered ones (boxes and ":" commands) and urgent "!" commands.
class Input {
public:
    void push(std::string line) {
        while (!line.empty() && (line.back() == '\r' || line.back() == '\n' || line.back() == ' '))
            line.pop_back();
        std::size_t start = line.find_first_not_of(' ');
        if (start == std::string::npos || line[start] == '#') return;
        line = line.substr(start);
        std::lock_guard l(m_);
        if (line[0] == '!')
            urgent_.push_back(line.substr(1));
        else
            ordered_.push_back(line);
    }
    void close() { closed_ = true; }
    bool closed() const { return closed_; }
    std::optional<std::string> nextUrgent() { return pop(urgent_); }
    std::optional<std::string> nextOrdered() { return pop(ordered_); }

private:
    std::optional<std::string> pop(std::deque<std::string>& q) {
        std::lock_guard l(m_);
        if (q.empty()) return std::nullopt;
        std::string s = std::move(q.front());
        q.pop_front();
        return s;
    }
    std::mutex m_;
    std::deque<std::string> ordered_, urgent_;
    std::atomic<bool> closed_{false};
};

class Plc {
public:
    Plc(int port, int dsr, int dtr, int data, const std::string& logPath)
        : dsr_(dsr), dtr_(dtr), data_(data), port_(port), start_(Clock::now()) {
        if (!logPath.empty()) {
            log_ = std::fopen(logPath.c_str(), "w");
            if (!log_) fail("cannot write " + logPath);
        }
        ctx_ = modbus_new_tcp("127.0.0.1", port);
        map_ = modbus_mapping_new(0, 0, kRegisters, 0);
        if (!ctx_ || !map_) fail("cannot create the Modbus server");
        listen();
        if (listen_ < 0) fail("cannot listen on port " + std::to_string(port) + ": " + modbus_strerror(errno));
        sockaddr_in a{};
        socklen_t len = sizeof a;
        getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        say("listening " + std::to_string(port_));
    }

    // Serves requests and runs the conveyor until "quit".
    int run(Input& input) {
        for (;;) {
            while (auto cmd = input.nextUrgent())
                if (!command(*cmd)) return 0;
            if (!conveyor(input)) return 0;
            if (refuseUntil_ && Clock::now() >= *refuseUntil_) {
                refuseUntil_.reset();
                listen();
                note("accepting");
            }
            serveOnce();
        }
    }

private:
    enum class State { Idle, Waiting, Offered, Pausing };

    double now() const { return std::chrono::duration<double>(Clock::now() - start_).count(); }

    void note(const std::string& text) {
        if (!log_) return;
        std::fprintf(log_, "%.6f %s\n", now(), text.c_str());
        std::fflush(log_);
    }

    void listen() {
        // libmodbus keeps the port in the context; a refused spell closes and reopens the socket.
        if (listen_ >= 0) return;
        modbus_free(ctx_);
        ctx_ = modbus_new_tcp("127.0.0.1", port_);
        listen_ = modbus_tcp_listen(ctx_, 16);
    }

    void closeClient(std::size_t i, const char* why) {
        note("close c" + std::to_string(clients_[i].id) + " " + why);
        ::close(clients_[i].fd);
        clients_.erase(clients_.begin() + long(i));
    }

    void dropAll() {
        while (!clients_.empty())
            closeClient(clients_.size() - 1, "dropped");
    }

    bool command(const std::string& line) {
        const auto space = line.find(' ');
        const std::string word = line.substr(0, space);
        const std::string arg = space == std::string::npos ? std::string() : line.substr(space + 1);
        const int ms = std::atoi(arg.c_str());
        note("command " + line);
        if (word == "silent") {
            silentUntil_ = arg == "off" ? std::nullopt : std::optional(Clock::now() + milliseconds(ms));
        } else if (word == "deaf") {
            deafRegister_ = std::atoi(arg.c_str());
            deafUntil_ = Clock::now() + milliseconds(std::atoi(arg.substr(arg.find(' ') + 1).c_str()));
        } else if (word == "ignore") {
            ignoredRegister_ = std::atoi(arg.c_str());
            ignoreUntil_ = Clock::now() + milliseconds(std::atoi(arg.substr(arg.find(' ') + 1).c_str()));
        } else if (word == "drop") {
            dropAll();
        } else if (word == "restart") {
            dropAll();
            std::fill(map_->tab_registers, map_->tab_registers + kRegisters, 0);
            if (state_ == State::Offered) state_ = State::Waiting;
        } else if (word == "refuse") {
            if (listen_ >= 0) ::close(listen_);
            listen_ = -1;
            refuseUntil_ = Clock::now() + milliseconds(ms);
        } else if (word == "latency") {
            latency_ = milliseconds(ms);
        } else if (word == "wait") {
            pauseUntil_ = Clock::now() + milliseconds(ms);
            state_ = State::Pausing;
        } else if (word == "quit") {
            return false;
        } else {
            std::cerr << "unknown command: " << line << std::endl;
        }
        return true;
    }

    std::uint16_t& reg(int address) { return map_->tab_registers[address & 0xFFFF]; }

    bool conveyor(Input& input) {
        switch (state_) {
        case State::Pausing:
            if (Clock::now() >= pauseUntil_) state_ = State::Idle;
            break;
        case State::Idle:
            if (auto line = input.nextOrdered()) {
                if ((*line)[0] == ':') return command(line->substr(1));
                box_ = QString::fromUtf8(line->c_str());
                state_ = State::Waiting;
            } else if (input.closed() && !done_) {
                done_ = true;
                say("done");
            }
            break;
        case State::Waiting:
            if (reg(dsr_) == 1 && reg(dtr_) == 0) {
                for (int i = 0; i < kDataRegisters; ++i)
                    reg(data_ + i) = i < box_.size() ? box_.at(i).unicode() : 0;
                reg(dtr_) = 1;
                ++offered_;
                note("offer " + std::to_string(offered_));
                say("offer " + std::to_string(offered_) + " " + box_.toStdString());
                state_ = State::Offered;
            }
            break;
        case State::Offered:
            if (reg(dtr_) == 0) {
                note("taken " + std::to_string(offered_));
                say("taken " + std::to_string(offered_));
                state_ = State::Idle;
            }
            break;
        }
        return true;
    }

    std::string describe(const std::uint8_t* q, int len) {
        if (len < kHeader + 5) return "short request";
        const int fn = q[kHeader];
        const int address = (q[kHeader + 1] << 8) | q[kHeader + 2];
        const int word = (q[kHeader + 3] << 8) | q[kHeader + 4];
        switch (fn) {
        case MODBUS_FC_READ_HOLDING_REGISTERS:
            return "read " + std::to_string(address) + " " + std::to_string(word);
        case MODBUS_FC_WRITE_SINGLE_REGISTER:
            return "write " + std::to_string(address) + " " + std::to_string(word);
        case MODBUS_FC_WRITE_MULTIPLE_REGISTERS: {
            std::string s = "write " + std::to_string(address);
            for (int i = 0; i < word && kHeader + 6 + 2 * i + 1 < len; ++i)
                s += (i ? "," : " ") + std::to_string((q[kHeader + 6 + 2 * i] << 8) | q[kHeader + 7 + 2 * i]);
            return s;
        }
        default:
            return "function " + std::to_string(fn);
        }
    }

    static bool touches(const std::uint8_t* q, int len, int address) {
        if (len < kHeader + 5) return false;
        const int first = (q[kHeader + 1] << 8) | q[kHeader + 2];
        const int count = q[kHeader] == MODBUS_FC_WRITE_SINGLE_REGISTER ? 1 : (q[kHeader + 3] << 8) | q[kHeader + 4];
        return address >= first && address < first + count;
    }

    void serveOnce() {
        fd_set set;
        FD_ZERO(&set);
        int top = -1;
        if (listen_ >= 0) {
            FD_SET(listen_, &set);
            top = listen_;
        }
        for (const auto& c : clients_) {
            FD_SET(c.fd, &set);
            top = std::max(top, c.fd);
        }
        timeval tv{0, 5000};
        if (select(top + 1, &set, nullptr, nullptr, &tv) <= 0) return;
        if (listen_ >= 0 && FD_ISSET(listen_, &set)) {
            const int fd = ::accept(listen_, nullptr, nullptr);
            if (fd >= 0) {
                clients_.push_back({fd, ++lastClient_});
                note("connect c" + std::to_string(lastClient_));
            }
        }
        for (std::size_t i = 0; i < clients_.size();) {
            if (!FD_ISSET(clients_[i].fd, &set)) {
                ++i;
                continue;
            }
            std::uint8_t query[MODBUS_TCP_MAX_ADU_LENGTH];
            modbus_set_socket(ctx_, clients_[i].fd);
            const int len = modbus_receive(ctx_, query);
            if (len < 0) {
                closeClient(i, "closed");
                continue;
            }
            if (len == 0) { // a request for another unit: libmodbus ignores it
                ++i;
                continue;
            }
            const bool silent = (silentUntil_ && Clock::now() < *silentUntil_) ||
                                (deafUntil_ && Clock::now() < *deafUntil_ && touches(query, len, deafRegister_));
            note("c" + std::to_string(clients_[i].id) + " " + describe(query, len) + (silent ? " (silent)" : ""));
            if (!silent) {
                if (latency_.count() > 0) std::this_thread::sleep_for(latency_);
                const bool ignored = ignoreUntil_ && Clock::now() < *ignoreUntil_ &&
                                     query[kHeader] != MODBUS_FC_READ_HOLDING_REGISTERS &&
                                     touches(query, len, ignoredRegister_);
                const std::uint16_t kept = reg(ignoredRegister_);
                modbus_reply(ctx_, query, len, map_);
                if (ignored) reg(ignoredRegister_) = kept;
            }
            ++i;
        }
    }

    struct Client {
        int fd;
        int id;
    };

    const int dsr_, dtr_, data_;
    int port_;
    const Clock::time_point start_;
    std::FILE* log_ = nullptr;
    modbus_t* ctx_ = nullptr;
    modbus_mapping_t* map_ = nullptr;
    int listen_ = -1;
    std::vector<Client> clients_;
    int lastClient_ = 0;
    State state_ = State::Idle;
    QString box_;
    int offered_ = 0;
    bool done_ = false;
    std::optional<Clock::time_point> silentUntil_, refuseUntil_, deafUntil_, ignoreUntil_;
    int deafRegister_ = -1;
    int ignoredRegister_ = -1;
    Clock::time_point pauseUntil_;
    milliseconds latency_{0};
};

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCommandLineParser cli;
    cli.setApplicationDescription(QStringLiteral("Plays an Asuan line's PLC over Modbus TCP."));
    cli.addHelpOption();
    const QCommandLineOption port(QStringLiteral("port"), QStringLiteral("TCP port (0 picks one; printed)."),
                                  QStringLiteral("port"), QStringLiteral("1502"));
    const QCommandLineOption dsr(QStringLiteral("dsr"), QStringLiteral("DSR register (the monitor's write item)."),
                                 QStringLiteral("n"), QStringLiteral("98"));
    const QCommandLineOption dtr(QStringLiteral("dtr"), QStringLiteral("DTR register (the identifier item)."),
                                 QStringLiteral("n"), QStringLiteral("99"));
    const QCommandLineOption data(QStringLiteral("data"), QStringLiteral("First of the 32 data registers."),
                                  QStringLiteral("n"), QStringLiteral("100"));
    const QCommandLineOption box(QStringLiteral("box"), QStringLiteral("A box record (repeatable)."),
                                 QStringLiteral("text"));
    const QCommandLineOption boxes(QStringLiteral("boxes"),
                                   QStringLiteral("File of boxes and commands, one a line; \"-\" is standard input."),
                                   QStringLiteral("file"));
    const QCommandLineOption log(QStringLiteral("log"), QStringLiteral("Request log file."), QStringLiteral("file"));
    const QCommandLineOption latency(QStringLiteral("latency"), QStringLiteral("Milliseconds before each answer."),
                                     QStringLiteral("ms"), QStringLiteral("0"));
    cli.addOptions({port, dsr, dtr, data, box, boxes, log, latency});
    cli.process(app);

    Input input;
    for (const QString& b : cli.values(box))
        input.push(b.toStdString());
    if (cli.value(latency).toInt() > 0) input.push("!latency " + cli.value(latency).toStdString());

    Plc plc(cli.value(port).toInt(), cli.value(dsr).toInt(), cli.value(dtr).toInt(), cli.value(data).toInt(),
            cli.value(log).toStdString());

    const QString source = cli.value(boxes);
    if (source.isEmpty()) {
        input.close();
    } else {
        // The input is read on its own thread so urgent commands arrive while a box waits.
        std::thread([&input, source] {
            std::string line;
            if (source == QLatin1String("-")) {
                while (std::getline(std::cin, line))
                    input.push(line);
            } else {
                std::ifstream f(source.toStdString());
                if (!f) fail("cannot read " + source.toStdString());
                while (std::getline(f, line))
                    input.push(line);
            }
            input.close();
        }).detach();
    }
    return plc.run(input);
}
