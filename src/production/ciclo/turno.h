#pragma once

namespace korva {

struct Ciclo;

// One turn of the production cycle: one box, from its record to its records, label and reply.
void executarTurno(Ciclo& c);

// The box's checks and rules in their order; the first failure sets vERRO and skips the rest.
// A box offered again whose label was never printed goes through the order and weight rules for its
// label; its lot was chosen when it was entered.
void VerificarCaixa(Ciclo& c);

} // namespace korva
