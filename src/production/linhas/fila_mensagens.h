#pragma once

#include <QString>

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>

namespace korva {

using Instante = std::chrono::steady_clock::time_point;

// One whole message from a device, as its handler framed it.
struct MensagemRecebida {
    QString texto;
    Instante chegada{};
    std::uint64_t conexao = 0; // the controller connection it came on (Torfresma), 0 for none
    bool descartada = false;   // a burst of bytes that never formed a message: recorded, never answered
    qsizetype perdidas = 0;    // messages that found the queue full, counted on the burst entry
};

// The messages a device delivered and the cycle has not taken yet, in arrival order. Bounded: past
// kInteiras entries a message keeps only its first kTextoExcedente characters (every valid message is
// shorter), past kMaximo the messages that still come are counted on one last entry, so a flood never
// holds more than a few megabytes.
class FilaMensagens {
public:
    static constexpr qsizetype kInteiras = 64;
    static constexpr qsizetype kMaximo = 1024;
    static constexpr qsizetype kTextoExcedente = 64;

    // A message without its arrival time arrives now.
    void push(MensagemRecebida m);
    std::optional<MensagemRecebida> tomar();
    bool vazia() const { return fila_.empty(); }
    qsizetype tamanho() const { return qsizetype(fila_.size()); }
    void clear() { fila_.clear(); }

private:
    std::deque<MensagemRecebida> fila_;
};

} // namespace korva
