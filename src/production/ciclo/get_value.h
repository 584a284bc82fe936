#pragma once

#include <QString>

namespace korva {

struct Ciclo;

// The box record of the turn, from the line's controller, PLC or pre-label reader and scale, always
// in the same fixed positions; empty text when no new box arrived. Clears and may set the box's error.
QString GetValue(Ciclo& c);

// The record of an Aplipack box message (not "NO LEIDO"), empty when its pre-label fails; sets the
// box's error then.
QString RegistroAplipack(Ciclo& c, const QString& mensagem);

} // namespace korva
