#pragma once

#include "consultas_regras.h"

#include "platform/variant.h"

#include <QString>

#include <vector>

// The statements of a box's entry, its records and its number, on the shared connection. The entry and
// record texts are bound by registros_producao; they live here with the others so the index plans see
// every statement of a box.
namespace korva::consultas {

// The production entry and its success record in one statement, their keys drawn in it; returns
// ID_LOTE_ENTRADA. The record's parameters are named registro_*.
QString SqlEntradaComRegistro();
// One production record (success or error), its key drawn in it; returns ID_PRODUCAO_AUTOMATICA.
QString SqlRegistroProducao();
// Closes the order item once its entries reach the quantity to produce: pieces counted by entries when
// porUnidade, else their weight summed.
QString SqlFecharItemProduzido(bool porUnidade);

// CODIGO_ESPECIE of the movement type (null when there is none).
Variant EspecieMovimento(const Variant& codigoTipoMovimentacao);
// The company's box-number parameters (korva_pcp.parametro_numero_etiqueta and the company's SIF).
Registro NumeracaoCaixa(double codigoEmpresa);
// The next number of the plant's box sequence.
double ProximoNumeroCaixa();

std::vector<ConsultaNomeada> consultasDosRegistros();

} // namespace korva::consultas
