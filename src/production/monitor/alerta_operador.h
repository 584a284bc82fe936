#pragma once

#include <chrono>
#include <optional>

namespace korva {

// The sound that calls the operator to the line: it stopped by itself, a link was lost, a box was
// rejected. Switched by the installation settings ([sound] alerts); one sound covers what happens
// within a short while, so a burst of rejected boxes is one call, not a din.
class AlertaOperador {
public:
    enum class Motivo { LinhaParou, LigacaoPerdida, CaixaRejeitada };
    using Relogio = std::chrono::steady_clock;
    static constexpr std::chrono::milliseconds kIntervaloMinimo{2000};

    // True when it sounded.
    bool tocar(Motivo motivo, Relogio::time_point agora = Relogio::now());

private:
    std::optional<Relogio::time_point> ultimo_;
};

} // namespace korva
