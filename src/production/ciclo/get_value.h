#pragma once

#include <QString>

namespace korva {

struct Ciclo;

// The box record of the turn, from the line's kind (controller, PLC, or pre-label reader and scale),
// always in the same fixed positions; empty text when no new box arrived. Clears and may set the box's
// error.
QString GetValue(Ciclo& c);

// The pre-label's line (cx.vLinhaProducao), when it is one this station may run: keeps its row and its
// error-label flag. False when there is no such line.
bool AbrirLinhaCaixa(Ciclo& c);

} // namespace korva
