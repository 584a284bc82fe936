#pragma once

#include <QString>

namespace korva {

struct Ciclo;

// The box's weighing starts when its pre-label is read: scale text received before, and what the
// parser remembers of earlier readings, belong to earlier boxes and are dropped.
void IniciarPesagem(Ciclo& c);

// Weighs the box of a serial-reader line for the line's weighing time (at least one reading, always
// to the end, even when the line is being stopped) and appends the weight in grams and "g" to the
// record. Only scale text received since IniciarPesagem counts; with no readable weight the box gets
// ERROR_0002.
void JanelaPesagem(Ciclo& c, QString& registro);

} // namespace korva
