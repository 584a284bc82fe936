#pragma once

namespace korva {

struct Ciclo;

// One turn of the production cycle: one box, from its record to its records, label and reply.
void executarTurno(Ciclo& c);

} // namespace korva
