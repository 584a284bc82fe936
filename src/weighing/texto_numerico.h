#pragma once

#include <QChar>
#include <QString>
#include <QStringView>

#include <optional>

namespace korva {

// The characters 0 to 9 of the text, in order; everything else dropped.
QString SomenteNumeros(QStringView texto);

// Text to number the way the workstation's conversion reads it: blanks before and after, an optional
// sign, digits with at most one decimal separator, an optional exponent. No thousands separators.
// Empty text, anything else, and values out of range give nullopt.
std::optional<double> ConverterTextoNumero(QStringView texto, QChar separadorDecimal);

} // namespace korva
