#pragma once

#include "ciclo.h"

#include <QString>

namespace korva {

// The box's tare from its packaging, the order item's tare, the plastic bag (read with the product's
// detail, cx.detalhe), and the trolley and hanger of carcass products (called by CarregarProduto).
void CalcularTara(Ciclo& c);

// The record's pieces as the tare statement takes them: null when none (the packaging's own count).
Variant pecasDaTara(const QString& pecas);

// The product's standard net weight; 0 when it does not exist or cannot be read.
double SugerePesoPadrao(const QString& codigoProduto);

// The rules of pieces and weight, in order; the first failure sets cx.vERRO. Peso_Gravar becomes the
// net weight, or the standard weight (the real one kept in vPesoPadraoReal). Pieces that are not a
// number end the run (throws).
void AplicarRegrasPeso(Ciclo& c);

// A count or weight text of the record as a number; not a number throws, as a failed conversion ends
// the run.
double numeroDoRegistro(const QString& texto);

} // namespace korva
