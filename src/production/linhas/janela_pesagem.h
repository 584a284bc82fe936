#pragma once

#include "fila_mensagens.h"

#include <QString>

namespace korva {

struct Ciclo;

// The box's weighing starts when its pre-label came (`desde`; a pre-label read while the previous
// box was being finished waited for its turn): scale text received before, and what the parser
// remembers of earlier readings, belong to earlier boxes and are not read.
void IniciarPesagem(Ciclo& c, Instante desde = std::chrono::steady_clock::now());

// Weighs the box of a serial-reader line for the line's weighing time (at least one reading, always
// to the end, even when the line is being stopped) and appends the weight in grams and "g" to the
// record. The window runs from the start IniciarPesagem was given; only scale text received within it
// counts; with no readable weight the box gets ERROR_0002.
void JanelaPesagem(Ciclo& c, QString& registro);

} // namespace korva
