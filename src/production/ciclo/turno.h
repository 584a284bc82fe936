#pragma once

namespace korva {

class TThreadLeitura;
struct Ciclo;

// One turn of the production cycle: one box, from its record to its records, label and reply.
void executarTurno(TThreadLeitura& t, Ciclo& c);

} // namespace korva
