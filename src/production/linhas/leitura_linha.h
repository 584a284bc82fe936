#pragma once

#include "weighing/U_RotinaBalanca.h"
#include "weighing/parametrizacao_periferico.h"

#include <QString>

#include <atomic>
#include <chrono>

namespace korva {

// The acquisition side of a running line: what the set-up readied for reading boxes and weights.
// The set-up fills it on the UI thread before the reading thread starts; afterwards only the reading
// thread touches it (pesagemAtiva may be read from anywhere).
struct LeituraLinha {
    TParametrizacaoPeriferico parametroPeriferico; // the scale and reader parameters in use
    TBalanca objBalanca;                           // the reading parser
    int vLimite = 0;                               // the line's weighing time, in milliseconds
    std::atomic<bool> pesagemAtiva{false};         // True only while a box is being weighed
    // When the box being weighed had its pre-label read.
    std::chrono::steady_clock::time_point inicioPesagem{};
};

// A parser configured from the parameters as the set-up does it (the generic routine "G" only;
// any other routine leaves every setting at 0). Every weighing window starts from a fresh one, so no
// weight or half frame of a previous box carries over.
TBalanca criarBalanca(const TParametrizacaoPeriferico& parametro);

} // namespace korva
