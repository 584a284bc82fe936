/*
 * Builds the statements that the coming steps would run for this box and sends them in one
 * prefetch, split into those sure to be needed and those guessed from the last box in
 * estado.previsao. Only the drawn box number is read here, into estado.numeroCaixaReservado; the
 * other results wait for their steps.
 */
#include "leituras_antecipadas.h"

#include "campos_registro.h"
#include "ciclo.h"
#include "consultas_aquisicao.h"
#include "consultas_registros.h"
#include "etiqueta_caixa.h"
#include "tara_peso.h"

#include "platform/db/database.h"

namespace korva {

void anteciparLeituras(Ciclo& c, double numeroPreEtiqueta, const Variant& chavePreEtiqueta) {
    db::Database* banco = db::Database::find(QStringLiteral("Data_Base"));
    if (!banco) return;
    const TCaixa& cx = c.cx;
    const PrevisaoLeituras& p = c.estado.previsao;
    std::vector<db::Statement> certas{
        consultas::consultaBloqueioPreEtiqueta(numeroPreEtiqueta).statement(),
        consultas::consultaPreEtiquetaDaCaixa(numeroPreEtiqueta, chavePreEtiqueta,
                                              c.ctx.linhaSelecionada.numero(QStringLiteral("CODIGO_EMPRESA")))
            .statement()};
    const bool sorteiaNumero = !c.estado.numeroCaixaReservado;
    if (sorteiaNumero) {
        certas.push_back(consultas::consultaProximoNumeroCaixa().statement());
        // This result is used below, not by a later step.
        certas.back().keep = false;
    }
    // The record's product, as the checks read it; the line, day and settings of the last box.
    std::vector<db::Statement> previstas;
    if (p.busca) {
        const QString campo = cx.FRetorno.mid(0, 9);
        const QString produto = campo.isEmpty() ? QString() : campoSemZeros(campo);
        consultas::BuscaDaOrdem busca = *p.busca;
        // Without a product the default code is "0", while the other two stay empty.
        busca.codigoPadrao = produto.isEmpty() ? QStringLiteral("0") : produto;
        busca.codigoProduto = busca.codigoOrdem = produto;
        previstas.push_back(consultas::consultaBuscaOrdem(busca).statement());
        // Detail and layout are guessed only when the product repeats; a change of product sends
        // the order search alone.
        if (!produto.isEmpty() && produto == p.codigoProduto) {
            previstas.push_back(consultas::consultaDetalhesProduto(p.ordem, p.item, produto, p.origem,
                                                                   pecasDaTara(cx.FRetorno.mid(22, 2)))
                                    .statement());
            if (c.estado.Operacao != QLatin1String("RE"))
                previstas.push_back(consultaLayoutDoItem(c, Variant(produto), p.ordem).statement());
        }
    }
    const std::vector<db::Outcome> lidas = banco->prefetch(certas, previstas);
    // Index 2 relies on the two pre-label reads being pushed first. If the draw brought no value,
    // no number is reserved.
    if (sorteiaNumero && lidas.size() > 2 && lidas[2].result && !lidas[2].result->rows.empty() &&
        lidas[2].result->rows[0][0])
        c.estado.numeroCaixaReservado = lidas[2].result->rows[0][0]->toDouble();
}

} // namespace korva
