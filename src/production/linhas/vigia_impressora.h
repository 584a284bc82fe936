#pragma once

#include <QString>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace korva {

class JanelaLinha;

// The line's printer as one of its links, looked at every second on a thread of its own while the line
// runs (the scheduler may be slow to answer: neither the UI nor the reading thread waits for it).
class VigiaImpressora {
public:
    static constexpr std::chrono::milliseconds kIntervalo{1000};

    VigiaImpressora(QString porta, JanelaLinha& janela);
    ~VigiaImpressora(); // stops and waits for the last look
    VigiaImpressora(const VigiaImpressora&) = delete;
    VigiaImpressora& operator=(const VigiaImpressora&) = delete;

private:
    void vigiar();

    QString porta_;
    JanelaLinha& janela_;
    std::mutex m_;
    std::condition_variable parar_;
    bool parando_ = false;
    std::thread thread_;
};

} // namespace korva
