#pragma once

#include <QString>

namespace korva {

// What marks a text that was cut to fit.
inline constexpr char kMarcaCorte[] = "[...]";

// The text, or its beginning followed by the cut mark when it is longer than `limite` characters.
QString textoCortado(const QString& texto, qsizetype limite);

// A device's text as a record column can hold it: NUL, other control characters and the code page's
// undefined bytes become '?', and a text longer than the column is cut with the mark.
QString textoGravavel(const QString& texto, qsizetype limite);

} // namespace korva
