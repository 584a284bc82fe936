#pragma once

#include "ciclo.h"
#include "consultas_regras.h"

#include <QString>

namespace korva {

// The order and product of the box: chooses the order, reads the product's detail for it, and sets
// the limits, lot parameter, dates, validity, language, tare and piece control; or sets ERROR_0006
// or ERROR_0016. A product without a detail row for the line's origin ends the run (throws).
void CarregarProduto(Ciclo& c, const QString& codigoProduto);

// CarregarProduto after the order search: the detail of the product for the order in cx.ordem.
void CarregarDetalhesProduto(Ciclo& c, const QString& codigoProduto);

// Chooses the order: the company's default order or the line's programmed ones, else the line's
// active orders by priority; leaves the first of them in cx.ordem, or sets ERROR_0006. Does nothing on
// an "RE" line.
void BuscarOrdemProducao(Ciclo& c, const QString& codigoProduto);

// The plant clock and the hour its production day starts, read once per box (kept in cx).
consultas::Relogio relogioDaCaixa(Ciclo& c);

// Production, slaughter and printed dates and the movement type.
void CalcularDatas(Ciclo& c);

// The production day of a moment: its date, or the day before when the plant's day has not started
// yet ("HH:MM" texts compared as texts, as the plant stores them).
DateTime diaDeProducao(DateTime agora, const QString& horaTransacao, const QString& horaInicioDia);

} // namespace korva
