/*
 * Keeps the scale's recent texts stamped and numbered: receber appends and trims, entre copies out
 * those of one weighing window.
 */
#include "leituras_balanca.h"

#include <algorithm>

namespace korva {

void LeiturasBalanca::receber(QString texto, Instante chegada) {
    if (chegada == Instante{}) chegada = std::chrono::steady_clock::now();
    // Stamps never go back, so a window's texts are found by a search.
    if (!leituras_.empty()) chegada = std::max(chegada, leituras_.back().chegada);
    caracteres_ += texto.size();
    leituras_.push_back({std::move(texto), chegada, ++ultima_});
    // The newest text stays even when it alone exceeds kCaracteres, hence the size above 1.
    while (leituras_.size() > 1 && (qsizetype(leituras_.size()) > kMaximo || caracteres_ > kCaracteres)) {
        caracteres_ -= leituras_.front().texto.size();
        leituras_.pop_front();
    }
}

std::vector<LeituraBalanca> LeiturasBalanca::entre(Instante desde, Instante ate,
                                                   std::uint64_t depoisDe) const {
    std::vector<LeituraBalanca> r;
    // Both ends count: with texts at 10, 20 and 30 ms, a window from 10 to 20 gives the first two.
    // Passing the last sequence seen keeps a repeated call from returning them again.
    auto it = std::lower_bound(leituras_.begin(), leituras_.end(), desde,
                               [](const LeituraBalanca& l, Instante t) { return l.chegada < t; });
    for (; it != leituras_.end() && it->chegada <= ate; ++it)
        if (it->sequencia > depoisDe) r.push_back(*it);
    return r;
}

} // namespace korva
