/*
 * Turns the conveyor text into a Fornecedor by exact, case-sensitive comparison, so "aplipack" or
 * "Asuan " with a trailing space yields Serial.
 */
#include "contexto_linha.h"

namespace korva {

Fornecedor fornecedorDe(const QString& vEsteira) {
    if (vEsteira == QLatin1String("Asuan")) return Fornecedor::Asuan;
    if (vEsteira == QLatin1String("Aplipack")) return Fornecedor::Aplipack;
    if (vEsteira == QLatin1String("Torfresma")) return Fornecedor::Torfresma;
    return Fornecedor::Serial;
}

} // namespace korva
