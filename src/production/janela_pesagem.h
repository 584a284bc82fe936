#pragma once

#include <QString>

namespace korva {

struct Ciclo;

// Weighs the box of a serial-reader line for the line's weighing time (at least one reading, always
// to the end, even when the line is being stopped) and appends the weight in grams and "g" to the
// record. Only scale text received during the window counts; with no readable weight the box gets
// ERROR_0002.
void JanelaPesagem(Ciclo& c, QString& registro);

} // namespace korva
