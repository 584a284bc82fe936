#pragma once

#include "test_plant.h"

#include <atomic>
#include <string>
#include <thread>

namespace korva::test {

// A loopback TCP proxy in front of the plant's server that can lose a COMMIT's reply: the COMMIT
// reaches the server, which commits it, and the client's connection drops before the reply. The commit
// in doubt of a failover, without a standby. Every other byte passes both ways; connections made after
// the drop (a reset) pass as usual.
class LossyProxy {
public:
    explicit LossyProxy(const TestPlant& plant);
    ~LossyProxy();
    LossyProxy(const LossyProxy&) = delete;
    LossyProxy& operator=(const LossyProxy&) = delete;

    // The plant's connection string, through the proxy.
    std::string conninfo() const { return conninfo_; }
    // The next COMMIT any connection sends is committed and its reply lost.
    void dropNextCommitReply() { dropNextReplyTo("COMMIT"); }
    // The same for the next statement whose text holds `texto` (an autocommit insert, say).
    void dropNextReplyTo(std::string texto) {
        alvo_ = std::move(texto);
        armed_ = true;
    }
    // Every connection through the proxy closed now, as a server that shut down closes them (no error
    // message, only the end of the stream).
    void dropAll() { dropAll_ = true; wake(); }
    // A dead network while on: no byte passes either way and new connections wait unanswered; off, it
    // all flows again.
    void stall(bool on) {
        stalled_ = on;
        wake();
    }
    // Replies lost so far.
    int dropped() const { return dropped_; }

private:
    void run();
    void wake();

    std::string conninfo_;
    std::string serverHost_;
    int serverPort_ = 0;
    int listener_ = -1;
    int wake_[2] = {-1, -1};
    std::string alvo_; // set before armed_, read by the proxy's thread once armed_ is seen
    std::atomic<bool> armed_{false};
    std::atomic<bool> dropAll_{false};
    std::atomic<bool> stalled_{false};
    std::atomic<bool> stop_{false};
    std::atomic<int> dropped_{0};
    std::thread thread_;
};

} // namespace korva::test
