/*
 * Starts the simulator as a child process with pipes on its standard input and output. A reader
 * thread moves the output lines into a shared list under a mutex, and waiting callers search that
 * list for a prefix, moving a cursor past what they found. The constructor returns once the child
 * has reported its port or the wait has timed out. The destructor ends the child first, which lets
 * the reader reach the end of its pipe.
 */
#pragma once

// Runs korva_plc_sim on a free port for one test: its standard input takes boxes and commands, its
// standard output lines are collected, its request log is read back. Plain POSIX, so the sanitizer
// builds see only our own threads.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace korva::test {

class SimuladorPLC {
public:
    explicit SimuladorPLC(std::vector<std::string> args = {}) {
        // mkstemp writes the final name into this array, so it cannot be a pointer to a literal.
        char modelo[] = "/tmp/korva-plc-log-XXXXXX";
        const int fd = mkstemp(modelo);
        if (fd >= 0) ::close(fd);
        log_ = modelo;
        int in[2], out[2];
        if (pipe(in) != 0 || pipe(out) != 0) std::abort();
        std::vector<std::string> argv{KORVA_PLC_SIM, "--port", "0", "--boxes", "-", "--log", log_};
        argv.insert(argv.end(), args.begin(), args.end());
        pid_ = fork();
        if (pid_ == 0) {
            dup2(in[0], 0);
            dup2(out[1], 1);
            ::close(in[1]);
            ::close(out[0]);
            std::vector<char*> c;
            for (auto& a : argv)
                c.push_back(a.data());
            c.push_back(nullptr);
            execv(c[0], c.data());
            // Reached if execv fails; _exit skips the exit handlers and stdio buffers copied from
            // the test process.
            _exit(127);
        }
        ::close(in[0]);
        ::close(out[1]);
        in_ = in[1];
        // Started here and not in an initialiser, because m_, cv_ and linhas_ are declared after
        // leitor_ and must exist first. The fclose also closes the pipe's read end.
        leitor_ = std::thread([this, fd = out[0]] {
            FILE* f = fdopen(fd, "r");
            char linha[4096];
            while (f && std::fgets(linha, sizeof linha, f)) {
                std::string s(linha);
                while (!s.empty() && (s.back() == '\n' || s.back() == '\r'))
                    s.pop_back();
                std::lock_guard l(m_);
                linhas_.push_back(s);
                cv_.notify_all();
            }
            if (f) std::fclose(f);
        });
        const std::string escuta = esperar("listening ");
        // The prefix has 10 characters: "listening 40213" gives 40213.
        porta_ = escuta.empty() ? 0 : std::atoi(escuta.c_str() + 10);
        EXPECT_GT(porta_, 0) << "the simulator did not start";
    }
    ~SimuladorPLC() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
        ::close(in_);
        // The parent gave up its copy of the output pipe's write end, so the child's exit ends the
        // fgets loop and the join returns.
        if (leitor_.joinable()) leitor_.join();
        std::remove(log_.c_str());
    }

    int porta() const { return porta_; }
    std::string servidor() const { return "127.0.0.1:" + std::to_string(porta_); }

    void enviar(const std::string& linha) {
        const std::string s = linha + "\n";
        if (::write(in_, s.data(), s.size()) != ssize_t(s.size())) ADD_FAILURE() << "simulator input closed";
    }

    // The first output line starting with the prefix that was not waited for yet; empty after the timeout.
    std::string esperar(const std::string& prefixo, std::chrono::milliseconds limite = std::chrono::seconds(15)) {
        std::unique_lock l(m_);
        std::string achada;
        cv_.wait_for(l, limite, [&] {
            // The search starts at the cursor and leaves it after the match, so skipped lines are
            // out of later waits too: with the lines "a", "b 1", "a 2", waiting for "b" and then
            // for "a" gives "a 2". A timeout leaves the cursor in place.
            for (std::size_t i = lidas_; i < linhas_.size(); ++i)
                if (linhas_[i].rfind(prefixo, 0) == 0) {
                    achada = linhas_[i];
                    lidas_ = i + 1;
                    return true;
                }
            return false;
        });
        return achada;
    }
    std::vector<std::string> saida() {
        std::lock_guard l(m_);
        return linhas_;
    }

    // The request log, without its time column.
    std::vector<std::string> log() const {
        std::vector<std::string> r;
        std::ifstream f(log_);
        std::string linha;
        while (std::getline(f, linha)) {
            const auto espaco = linha.find(' ');
            r.push_back(espaco == std::string::npos ? linha : linha.substr(espaco + 1));
        }
        return r;
    }
    // Only the requests ("read"/"write" lines), without the client column.
    std::vector<std::string> requisicoes() const {
        std::vector<std::string> r;
        for (const auto& l : log())
            if (l.rfind('c', 0) == 0 && l.find(' ') != std::string::npos) {
                // "c1 read 10" becomes "read 10"; lines of other kinds are left out.
                const std::string resto = l.substr(l.find(' ') + 1);
                if (resto.rfind("read", 0) == 0 || resto.rfind("write", 0) == 0) r.push_back(resto);
            }
        return r;
    }

private:
    pid_t pid_ = -1;
    int in_ = -1;
    int porta_ = 0;
    std::string log_;
    std::thread leitor_;
    std::mutex m_;
    std::condition_variable cv_;
    std::vector<std::string> linhas_;
    // Index of the first line esperar() may still return; guarded by m_, like linhas_.
    std::size_t lidas_ = 0;
};

} // namespace korva::test
