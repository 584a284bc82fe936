#pragma once

#include <QString>

namespace korva {

// The text with "0" added in front up to the width; a longer text is returned unchanged.
QString CompletarZeros(const QString& texto, int largura);

// A record field as a number, read with the workstation's format. A field that is not a number is a
// conversion error (korva::Error), which ends the run: the record cannot be trusted.
double numeroDoCampo(const QString& campo);
// The field converted to a number and back to text: leading zeros dropped ("000001001" gives "1001").
QString campoSemZeros(const QString& campo);

// A weight in kilograms as grams in the shortest text ("1,005" kg gives "1005").
QString gramasDoPeso(double quilos);

} // namespace korva
