#pragma once

#include "fila_mensagens.h"

#include <QString>

#include <cstdint>
#include <deque>
#include <vector>

namespace korva {

// One text the scale sent (a serial packet or a TCP chunk), stamped with its arrival.
struct LeituraBalanca {
    QString texto;
    Instante chegada{};
    std::uint64_t sequencia = 0; // arrival order, from 1
};

// What the scale sent lately, in arrival order, so each box is weighed from the texts that came in its
// own window even when its pre-label waited behind other boxes. Bounded by count and by characters: the
// oldest texts leave first.
class LeiturasBalanca {
public:
    static constexpr qsizetype kMaximo = 8192;
    static constexpr qsizetype kCaracteres = 1 << 20;

    // A text without its arrival time arrives now.
    void receber(QString texto, Instante chegada = {});
    // The texts that came within [desde, ate] and after the one numbered `depoisDe`, in order.
    std::vector<LeituraBalanca> entre(Instante desde, Instante ate, std::uint64_t depoisDe) const;
    bool vazia() const { return leituras_.empty(); }
    void clear() {
        leituras_.clear();
        caracteres_ = 0;
    }

private:
    std::deque<LeituraBalanca> leituras_;
    qsizetype caracteres_ = 0;
    std::uint64_t ultima_ = 0;
};

} // namespace korva
