#pragma once

#include <QString>

namespace korva {

struct Ciclo;

// One raw scale text through the parser: the weight as text in the workstation's format, or empty
// text when no box is being weighed. Sets the box's Peso_Gravar. An unstable or rejected reading
// gives the parser's current weight like a stable one.
QString LeituraGenerica(Ciclo& c, const QString& vString);

} // namespace korva
