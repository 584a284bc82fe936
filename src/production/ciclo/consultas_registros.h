#pragma once

#include "consultas_regras.h"

#include "platform/variant.h"

#include <QString>

#include <vector>

// The statements of a box's entry, its records and its number, on the shared connection. The entry and
// record texts are bound by registros_producao; they live here with the others so the index plans see
// every statement of a box.
namespace korva::consultas {

// Whether the entry's statement also closes the order item once its entries reach the quantity to
// produce: pieces counted by entries, or their weight summed.
enum class FechamentoItem { Nenhum, PorUnidade, PorPeso };
// The production entry and its success record in one statement, their keys drawn in it, and the order
// item's closing when asked (its product code named codigo_produto); returns ID_LOTE_ENTRADA. The
// record's parameters are named registro_*.
QString SqlEntradaComRegistro(FechamentoItem fechamento);
// One production record (success or error), its key drawn in it; returns ID_PRODUCAO_AUTOMATICA.
QString SqlRegistroProducao();

// CODIGO_ESPECIE of the movement type (null when there is none).
Variant EspecieMovimento(const Variant& codigoTipoMovimentacao);
// The company's box-number parameters (korva_pcp.parametro_numero_etiqueta and the company's SIF).
Registro NumeracaoCaixa(double codigoEmpresa);
// The next number of the plant's box sequence.
double ProximoNumeroCaixa();
// A production record's key, drawn before a write outside a transaction.
double ProximoIdRegistro();
// Its statement, not yet run.
db::Query consultaProximoNumeroCaixa();

std::vector<ConsultaNomeada> consultasDosRegistros();

} // namespace korva::consultas
