/*
 * Creates the line's kind on first use and keeps it.
 */
#include "ciclo.h"

#include "production/linhas/tipo_linha.h"

namespace korva {

TipoLinha& Ciclo::tipoLinha() {
    if (!tipo) tipo = criarTipoLinha(ctx.fornecedor);
    return *tipo;
}

} // namespace korva
