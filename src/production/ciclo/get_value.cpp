/*
 * Opens the row of the box's line and asks the line's kind for the next box.
 */
#include "get_value.h"

#include "ciclo.h"
#include "constantes_execucao.h"

#include "production/linhas/tipo_linha.h"

namespace korva {

bool AbrirLinhaCaixa(Ciclo& c) {
    c.cx.linha = linhaDaExecucao(c, c.cx.vLinhaProducao);
    // Without a row, the error-label flag keeps its earlier value.
    if (c.cx.linha.vazio()) return false;
    c.estado.vImprimiEtiquetaErro = int(c.cx.linha.inteiro(QStringLiteral("IMPRIME_ETIQUETA_ERRO")));
    return true;
}

QString GetValue(Ciclo& c) {
    c.cx.vERRO.clear();
    c.log(QStringLiteral("Inicio GetValue"));
    return c.tipoLinha().proximaCaixa(c);
}

} // namespace korva
