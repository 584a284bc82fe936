#pragma once

#include "platform/errors.h"

#include <QString>

#include <chrono>
#include <optional>

namespace korva {

struct Ciclo;

// The line's status while it waits for the plant database.
extern const QString kSemConexaoBanco;

// A stop (or a renewal) that came while a box waited for the database: the run ends without its box,
// which the line's next run takes first (CaixaPendente). Not an error of the line.
struct ParadaNaEspera {};

// A lost database (or one that came back as a standby) does not end a line's run at once: the step
// that met it waits, the connection reset with back-off, and runs again from what it had taken, up to
// the installation's bound (reconnect_seconds) counted from the first loss of the outage.
class Reconexao {
public:
    explicit Reconexao(Ciclo& c) : c_(c) {}
    // Whether the error is one to wait out: the connection lost, or a write refused by a standby.
    static bool aguardavel(const DatabaseError& e);
    // True once the database answers again on a writable server; false past the bound (the caller lets
    // the error end the run, as before). Throws ParadaNaEspera when a stop was asked.
    bool aguardar(const DatabaseError& perda);

private:
    Ciclo& c_;
    std::optional<std::chrono::steady_clock::time_point> inicio_;
};

// Runs a step, and again each time a loss it met has been waited out.
template <class Passo> auto comReconexao(Ciclo& c, Passo&& passo) {
    Reconexao r(c);
    for (;;) {
        try {
            return passo();
        } catch (const DatabaseError& e) {
            if (!Reconexao::aguardavel(e) || !r.aguardar(e)) throw;
        }
    }
}

} // namespace korva
