#pragma once

#include "ciclo.h"

#include "platform/variant.h"

#include <QString>

#include <memory>

namespace korva {

// What the cycle reads once per run: a plant changes these settings between runs, not between boxes.
// Each is read by the first box that needs it and kept in EstadoLinha::constantes until the run ends,
// the window's "Atualizar" asks for them again, or the line is started again (see docs/architecture.md).

// The line query's row of the pre-label's line (empty when it is not a line this station runs).
const Registro& linhaDaExecucao(Ciclo& c, int idLinhaProducao);
// CODIGO_ESPECIE of the plant's production movement type.
QString especieProducao(Ciclo& c);
// UTILIZA_CONTROLE_PECA of the domestic default destination (for an item without a sales order).
double controlePecaDestinoPadrao(Ciclo& c);
// The company's box-number parameters (FORMATO_NUMERO_CAIXA, IMPRIME_EMPRESA); empty when it has none.
const Registro& numeracaoCaixa(Ciclo& c, double codigoEmpresa);
// The label jobs' cache of the run (layouts, station settings), read again with the settings above.
std::shared_ptr<CacheEtiqueta> cacheEtiquetas(Ciclo& c);

} // namespace korva
