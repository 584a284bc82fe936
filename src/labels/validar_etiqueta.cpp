// Whether one copy of a label job may be recorded and printed.

#include "labels/U_GeraEtiquetaProducao.h"
#include "labels/valores_etiqueta.h"
#include "platform/db/query.h"
#include "platform/errors.h"
#include "platform/format.h"
#include "platform/logging.h"
#include "plugin/rotinas_banco.h"

#include <cmath>

namespace korva {

namespace {

// A number as the operator reads it: the shortest decimal text.
QString textoNumero(const Variant& v) {
    // The order id in a message goes through here: a numeric id gets the short number form, while
    // a text or null id falls back to the variant's own text.
    return v.isNumber() ? floatToStr(v.toDouble()) : v.toString();
}

// The order item's pieces still allowed by the raw material that entered its order: the plant's one
// statement for it, shared with the cycle's piece rule. Null when the item is not of the product.
const QString sqlRestanteRastreabilidade = QStringLiteral(
    "/*PRG #8214*/ select korva_pcp.quantidade_pc_restante(cast(:ID_ITEM_TABELA_PCP as numeric), "
    "cast(:CODIGO_PRODUTO as varchar)) restante from dual");

// The order's production order with the most returnable raw material left for the product.
const QString sqlSaldoRetorno = QStringLiteral(R"(/*PRG #8214*/
select x.id_ordem_producao,
       x.peso_entrada - coalesce((select sum(edr.peso_retorno) from korva_pec.entrada_desossa_retorno edr
                                   where edr.id_ordem_producao = x.id_ordem_producao), 0) saldo_retorno
  from (select op.id_ordem_producao, sum(pd.peso) peso_entrada
          from korva_pcp.ordem_producao op
               join korva_pcp.tabela_pcp t on t.id_tabela_pcp = op.id_tabela_pcp
               join korva_pcp.parametros pr on pr.codigo_empresa = t.codigo_empresa
               join korva_pcp.parametros_produto_retorno ppr
                 on ppr.codigo_empresa = pr.codigo_empresa and ppr.sequencial_produto = :SEQUENCIAL_PRODUTO
               join korva_pec.pesagem_desossa pd on pd.id_ordem_producao = op.id_ordem_producao
               join korva_ven.produto p on p.sequencial_produto = pd.sequencial_produto
                                       and p.tipo_peca = ppr.tipo_peca_retorno
         where op.id_tabela_pcp = :ID_TABELA_PCP
         group by op.id_ordem_producao) x
 order by saldo_retorno desc
 limit 1)");

} // namespace

// Weighs one traced reception item from the lots linked to it. Lots with a reception item count as
// received; lots without one, but with an order and not from a return lot, count as produced; the
// balance is the difference. With 500 kg received and 320 kg produced, saldoProduzir is 180.
// Nothing is caught here, so a database error reaches the caller.
TRastreioOrigem BuscarRastreioOrigem(double idRastreio) {
    db::Query q;
    q.setSql(QStringLiteral(R"(/*PRG #8214*/
select i.id_recepcao_item_rastreado, r.id_recepcao_produto id_ordemRecebimento, r.data_recepcao,
       pr.codigo_unidade_medida, pr.codigo_produto, substr(pr.descricao, 1, 40) descricao, r.sif,
       r.tipo_documento, r.numero_documento,
       coalesce(sum(l.peso) filter (where l.id_item_recepcao_produto is not null), 0) recepcionado,
       coalesce(sum(l.peso) filter (where l.id_item_recepcao_produto is null and l.id_tabela_pcp is not null
                                      and l.id_item_lote_devolucao is null), 0) produzido,
       coalesce(sum(l.peso) filter (where l.id_item_recepcao_produto is not null), 0)
       - coalesce(sum(l.peso) filter (where l.id_item_recepcao_produto is null and l.id_tabela_pcp is not null
                                        and l.id_item_lote_devolucao is null), 0) saldo
  from korva_pcp.recepcao_item_rastreado i
       join korva_ven.recepcao_produto r on r.id_recepcao_produto = i.id_recepcao_produto
       join korva_ven.produto pr on pr.sequencial_produto = i.sequencial_produto
       join korva_pcp.lote_entrada l on l.id_rastreio_origem = i.id_recepcao_item_rastreado
 where i.id_recepcao_item_rastreado = :id_recepcao_item_rastreado
   and coalesce(i.ignorar_recepcao, 0) = 0
 group by i.id_recepcao_item_rastreado, r.id_recepcao_produto, r.data_recepcao, pr.codigo_unidade_medida,
          pr.codigo_produto, pr.descricao, r.sif, r.tipo_documento, r.numero_documento)"));
    q.setParam(QStringLiteral("id_recepcao_item_rastreado"), idRastreio);
    q.open();
    TRastreioOrigem r;
    // There is no row when the id is unknown, when the item is flagged to be ignored, or when no
    // lot is linked to it yet, since the lots are an inner join. The record then goes back as
    // constructed, with none of its fields filled.
    if (q.isEmpty()) return r;
    r.idOrdemRecebimento = q.fieldByName(QStringLiteral("ID_ORDEMRECEBIMENTO")).asFloat();
    r.idRastreioOrigem = q.fieldByName(QStringLiteral("ID_RECEPCAO_ITEM_RASTREADO")).asFloat();
    r.dataRecebimento = q.fieldByName(QStringLiteral("DATA_RECEPCAO")).asDateTime();
    r.pesoRecepcionado = q.fieldByName(QStringLiteral("RECEPCIONADO")).asFloat();
    r.pesoProduzido = q.fieldByName(QStringLiteral("PRODUZIDO")).asFloat();
    r.saldoProduzir = q.fieldByName(QStringLiteral("SALDO")).asFloat();
    r.unidadeMedida = q.fieldByName(QStringLiteral("CODIGO_UNIDADE_MEDIDA")).asString();
    return r;
}

// The usual way for a rule to fail. Clearing validouEtq is what makes ValidarEtiqueta skip the
// rules that test it, so a rule that only showed its text would not stop the label. The font size
// is chosen by the caller, smaller for longer texts.
void TGeraEtiquetaTesteira::FalhaValidacao(const QString& texto, int tamanhoFonte) {
    validouEtq = false;
    Mostrar(texto, tamanhoFonte);
    Falhou(texto);
}

// The rules in their order: the first that fails is normally the only one told.
void TGeraEtiquetaTesteira::ValidarEtiqueta() {
    // validouEtq is never set to true in these rules, only cleared, so it must already be true on
    // entry; otherwise the rules that test it are skipped and the label stays refused.
    const TEtiqueta& e = etiqueta;
    // Read once and handed to both date rules, so the production date and the expiry are judged
    // against the same instant.
    const DateTime agora = DataHoraServidor();
    const bool retorno = e.etiquetaRetornoMateriaPrima;
    // Yield rules concern only lines of process "D" with yield in use; both conditions are needed
    // for the started-order and yield-parameter checks below.
    const bool rendimento = e.utilizaRendimento && e.origemProcessoLinha == QLatin1String("D");

    // Runs first and without testing the flag. When it fails, the rules below that test validouEtq
    // are passed over.
    if (e.validaPcPrdRastreabilidade) ValidarRastreabilidade();
    // The process is tested before the screen operation: a "T" line gets the factory code rule in
    // place of the box rules, whatever the operation. On other lines, operations "RE" and "RP"
    // skip the box rules altogether and go straight to the dates.
    if (e.origemProcessoLinha == QLatin1String("T")) {
        if (validouEtq) ValidarCodigoFabrica();
    } else if (e.operacaoProcessoTela != QLatin1String("RE") && e.operacaoProcessoTela != QLatin1String("RP")) {
        // Called without testing the flag because its two lookups are made in any case; its own
        // rules test the flag one by one.
        ValidarDadosCaixa();
        if (validouEtq) ValidarItemOrdem();
        // This step can write to the database, so it comes after the box data and the item's state
        // have passed. Moving it up would let a box that is refused for a missing lot close the
        // item.
        if (validouEtq && e.OrdemProducaoGenerica) ConcluirItemOrdemGenerica();
        if (validouEtq && e.validaIdiomaProduto) ValidarIdiomaProduto();
        if (validouEtq && e.validaPesoMinimoMaximo) ValidarPesoMinimoMaximo();
    }
    if (validouEtq && e.validarDataValidade) ValidarDataProducao(agora);
    // Expiry has no switch of its own: it also applies to "T" lines and to operations "RE" and
    // "RP".
    if (validouEtq) ValidarDataValidade(agora);
    if (validouEtq && rendimento && e.operacaoProcessoTela != QLatin1String("RE")) ValidarOrdemIniciada();
    if (validouEtq && rendimento && e.producao == 1) ValidarParametroRendimento();
    if (validouEtq && !e.idRastreioOrigem.isEmptyOrNull()) ValidarSaldoRastreio();
    // A return needs a started order even on a line without yield. A return on a yield line may
    // ask twice, but the second time only if the first one passed.
    if (validouEtq && retorno) ValidarOrdemIniciada();
    // Told even after another failure.
    if (retorno) ValidarSaldoRetorno();
}

// 19, 22. The order started by the production control.
void TGeraEtiquetaTesteira::ValidarOrdemIniciada() {
    // The state comes as text from a database function and must match "Iniciada" exactly, case
    // included. A read error is only logged and leaves the flag as it was, so it does not refuse
    // the label.
    try {
        db::Query q(dataBaseNameThread);
        q.setSql(QStringLiteral("/*PRG #8214*/ select substr(pkg_historico_horas_tabela_pcp.situacao_tabela_pcp("
                                "cast(:id_tabela_pcp as numeric)), 1, 30) situacao from dual"));
        q.setParam(QStringLiteral("id_tabela_pcp"), comoReal(etiqueta.idTabelaPcp));
        q.open();
        // No row and a null state both differ from "Iniciada", so an order without a known state
        // counts as not started.
        if ((q.isEmpty() ? QString() : q.field(0).asString()) != QLatin1String("Iniciada"))
            FalhaValidacao(QStringLiteral("Ordem de Produção não Iniciada pelo Controle de Produção!"), 25);
    } catch (const Error& err) {
        qCDebug(lcLabels) << "order state not read:" << err.message();
    }
}

// 1. Traceability: the pieces may not exceed what the raw material that came in allows.
void TGeraEtiquetaTesteira::ValidarRastreabilidade() {
    const TEtiqueta& e = etiqueta;
    const bool retorno = e.etiquetaRetornoMateriaPrima;
    try {
        db::Query q(dataBaseNameThread);
        q.setSql(sqlRestanteRastreabilidade);
        q.setParam(QStringLiteral("CODIGO_PRODUTO"), e.codigoProduto);
        q.setParam(QStringLiteral("ID_ITEM_TABELA_PCP"), comoReal(e.idItemTabelaPcp));
        q.open();
        // A null means the item is not of this product. It is taken as zero pieces allowed, so any
        // positive quantity fails, and the message then shows "0" instead of an empty text.
        const bool semItem = q.isEmpty() || q.field(0).isNull();
        const double restante = semItem ? 0 : q.field(0).asFloat();
        const QString textoRestante = semItem ? QStringLiteral("0") : q.field(0).asString();
        // Shared by both comparisons so that the message names the quantity that broke the limit:
        // labels for a return, pieces otherwise. The remaining quantity is shown as the database
        // gives it, not reformatted from the double.
        const auto mensagem = [&](int quantidade) {
            return QStringLiteral("Rastreabilidade Ativada para esta OP!") + quebra + quebra +
                   QStringLiteral("Quantidade de Peças informada (") + QString::number(quantidade) +
                   QStringLiteral(") ultrapassou a quantidade restante possível(") + textoRestante +
                   QStringLiteral(") em Relação a Matéria Prima que Entrou na Produção!");
        };
        // For a return both quantities count: when the labels fit, the else branch still tests the
        // pieces. With 5 remaining, 3 labels and 6 pieces, the first test passes and the second
        // fails with 6. Exactly 5 passes, as the limit itself is allowed.
        if (retorno && e.qtdEtiquetas > restante)
            FalhaValidacao(mensagem(e.qtdEtiquetas), 18);
        else if (e.qtdPC > restante)
            FalhaValidacao(mensagem(e.qtdPC), 18);
    } catch (const Error& err) {
        // Unlike the rules that only log a read error, this one refuses the label, because without
        // the remaining quantity the limit cannot be checked. The error goes to Falhou without
        // passing through Mostrar.
        qCDebug(lcLabels) << "traceability check failed:" << err.message();
        validouEtq = false;
        Falhou(err.message());
    }
}

// 2. The bar code of process "T" lines carries the factory code.
void TGeraEtiquetaTesteira::ValidarCodigoFabrica() {
    const TEtiqueta& e = etiqueta;
    // An empty factory code matters only when the line puts it in the bar code; the message gives
    // the line's code so that its registration can be found.
    if (e.imprimeCodigoFabricaCodBar && e.codigoFabricaCodBar.isEmpty())
        FalhaValidacao(QStringLiteral("É necessário parametrizar o Código de Fábrica no Cadastro de Linhas de "
                                      "Produção! Linha código => ") +
                           floatToStr(static_cast<double>(e.idLinhaProducao)),
                       20);
}

// 3 to 12. The order and the lot exist (both looked up whatever else fails); the box has a product,
// pieces within their limits, a tare and a weight.
void TGeraEtiquetaTesteira::ValidarDadosCaixa() {
    const TEtiqueta& e = etiqueta;
    Variant ordem = Variant::null();
    Variant lote = Variant::null();
    try {
        // Asks for the key column by the key itself, since only the existence of the row matters.
        // If the lookup throws, ordem stays null and the order is refused below just like a
        // missing one.
        ordem = BuscarValorCampo(QStringLiteral("KORVA_PCP.TABELA_PCP"), QStringLiteral("ID_TABELA_PCP"),
                                 QStringLiteral("ID_TABELA_PCP"), e.idTabelaPcp);
    } catch (const Error&) {
    }
    // A separate try block, so that an error on the order does not prevent the lot lookup.
    try {
        lote = BuscarValorCampo(QStringLiteral("KORVA_PCP.PARAMETRO_LOTE"), QStringLiteral("Numero_Lote"),
                                QStringLiteral("Numero_Lote"), e.numeroLote);
    } catch (const Error&) {
    }
    // Every test from here on checks the flag again, which keeps it to one message per box: a box
    // without product and without pieces is told only about the product.
    if (validouEtq && ordem.isEmptyOrNull())
        FalhaValidacao(QStringLiteral("Ordem de Produção não informada!") + quebra +
                           QStringLiteral("É necessário Informar!"),
                       24);
    if (validouEtq && lote.isEmptyOrNull()) FalhaValidacao(QStringLiteral("Informe o Lote!"), 35);
    if (validouEtq && e.codigoProduto.trimmed().isEmpty()) FalhaValidacao(QStringLiteral("Informe o Produto!"), 35);
    // Has no switch, unlike the tare, weight and piece limit tests below, which depend on the
    // label's own settings.
    if (validouEtq && e.qtdPC == 0) FalhaValidacao(QStringLiteral("Informe a Quantidade de Peças!"), 35);
    // A tare of zero is accepted; only a negative one is refused.
    if (validouEtq && e.validaTara && e.tara < 0)
        FalhaValidacao(QStringLiteral("Tara inválida, não pode ser negativa!"), 30);
    if (validouEtq && e.validaPeso && e.pesoLiquido == 0)
        FalhaValidacao(QStringLiteral("Peso inválido!") + quebra + QStringLiteral("Peso 0(zerado)!"), 30);
    // Both piece limits are inclusive and can be switched on separately. With a minimum of 10 and
    // a maximum of 20, boxes of 10 and 20 pass while 9 and 21 fail.
    if (validouEtq && e.validaQtdMinima && e.qtdPC < e.qtdPcMinima)
        FalhaValidacao(QStringLiteral("Quantidade inferior à quantidade mínima exigida para cada caixa!") + quebra +
                           QStringLiteral("( Mínimo: ") + QString::number(e.qtdPcMinima) + QStringLiteral(" )"),
                       20);
    if (validouEtq && e.validaQtdMaxima && e.qtdPC > e.qtdPcMaxima)
        FalhaValidacao(QStringLiteral("Quantidade superior à quantidade máxima permitida para cada caixa! "
                                      "( Máximo: ") +
                           QString::number(e.qtdPcMaxima) + QStringLiteral(" )"),
                       20);
}

// 13. The order item must be open and without manual production.
void TGeraEtiquetaTesteira::ValidarItemOrdem() {
    const TEtiqueta& e = etiqueta;
    try {
        db::Query q(dataBaseNameThread);
        q.setSql(QStringLiteral("/*PRG #8214*/ select i.situacao, i.quantidade_produzida "
                                "from korva_pcp.item_tabela_pcp i "
                                "join korva_ven.produto p on p.sequencial_produto = i.sequencial_produto "
                                "where i.id_item_tabela_pcp = :id_item_tabela_pcp "
                                "and p.codigo_produto = :codigo_produto"));
        q.setParam(QStringLiteral("id_item_tabela_pcp"), comoReal(e.idItemTabelaPcp));
        q.setParam(QStringLiteral("codigo_produto"), e.codigoProduto);
        q.open();
        // The query ties the item to the product code, so an item of another product gives no row.
        // The empty state and zero quantity used then match none of the three refusals below.
        const QString situacao = q.isEmpty() ? QString() : q.field(0).asString();
        const double produzida = q.isEmpty() ? 0 : q.field(1).asFloat();
        // The state is tested before the quantity, so a paused or concluded item is reported as
        // such even if it also has manual production.
        if (situacao == QLatin1String("P"))
            FalhaValidacao(QStringLiteral("Item em Pausa!"), 35);
        else if (situacao == QLatin1String("C"))
            FalhaValidacao(QStringLiteral("Item já concluído!"), 35);
        else if (produzida > 0)
            FalhaValidacao(QStringLiteral("Operação não permitida! Já existe lançamento de produção manual "
                                          "para este produto ") +
                               e.codigoProduto + QStringLiteral(" e OP ") + textoNumero(e.idTabelaPcp) +
                               QStringLiteral(" !"),
                           18);
    } catch (const Error& err) {
        // A database error here refuses the label and is shown to the operator, in a small font
        // because its length is not known beforehand.
        FalhaValidacao(err.message(), 12);
    }
}

// 14. A generic order's item closes with its last box.
void TGeraEtiquetaTesteira::ConcluirItemOrdemGenerica() {
    const TEtiqueta& e = etiqueta;
    const bool retorno = e.etiquetaRetornoMateriaPrima;
    try {
        db::Query q(dataBaseNameThread);
        // Adds up the lots already recorded for the item and raises the planned quantity by its
        // tolerance percentage: 1000 with a tolerance of 5 gives 1000 + 1000 * 5 / 100 = 1050. A
        // null tolerance counts as 0.
        q.setSql(QStringLiteral(
            "/*PRG #8214*/ select count(1) quantidade, sum(l.peso) peso, i.situacao, "
            "i.quantidade_produzir + ((i.quantidade_produzir * coalesce(i.tolerancia, 0)) / 100) "
            "quantidade_produzir "
            "from korva_ven.produto p, korva_pcp.lote_entrada l, korva_pcp.item_tabela_pcp i "
            "where l.id_tabela_pcp = i.id_tabela_pcp and p.sequencial_produto = l.sequencial_produto "
            "and p.sequencial_produto = i.sequencial_produto and l.id_tabela_pcp = :id_tabela_pcp "
            "and p.codigo_produto = :codigo_produto and l.id_item_tabela_pcp = :id_item_tabela_pcp "
            "and i.id_item_tabela_pcp = :id_item_tabela_pcp "
            "group by i.situacao, i.quantidade_produzir, i.tolerancia"));
        q.setParam(QStringLiteral("id_tabela_pcp"), comoReal(e.idTabelaPcp));
        q.setParam(QStringLiteral("codigo_produto"), e.codigoProduto);
        q.setParam(QStringLiteral("id_item_tabela_pcp"), comoReal(e.idItemTabelaPcp));
        q.open();
        // The joins need at least one recorded lot, so the item's first box finds no row and
        // cannot close it. Items in a state other than "A" are left alone.
        if (!q.isEmpty() && q.fieldByName(QStringLiteral("situacao")).asString() == QLatin1String("A")) {
            // The current box is not among the recorded lots yet, so it is added here. Unit "U"
            // counts boxes, one for a normal label or qtdEtiquetas for a return; other units add
            // up weight.
            const double total =
                e.unidadeMedidaProduto != QLatin1String("U")
                    ? q.fieldByName(QStringLiteral("peso")).asFloat() +
                          (retorno ? e.pesoRetornoMateriaPrima : static_cast<double>(e.pesoLiquido))
                    : q.fieldByName(QStringLiteral("quantidade")).asFloat() + (retorno ? e.qtdEtiquetas : 1);
            // Closing needs the total to go past the limit. With a limit of 1050 and 1040
            // recorded, a box of 10 leaves the item open and a box of 15 closes it.
            if (total > q.fieldByName(QStringLiteral("quantidade_produzir")).asFloat()) {
                db::Query u(dataBaseNameThread);
                u.setSql(QStringLiteral("/*PRG #8214*/ update korva_pcp.item_tabela_pcp set situacao = 'C' "
                                        "where id_item_tabela_pcp = :id_item_tabela_pcp "
                                        "and sequencial_produto = :sequencial_produto"));
                u.setParam(QStringLiteral("id_item_tabela_pcp"), comoReal(e.idItemTabelaPcp));
                u.setParam(QStringLiteral("sequencial_produto"), e.sequencialProduto);
                u.execSql();
                // The item is closed in both cases, but a normal box keeps its valid flag and goes
                // on to the later rules. The next box then finds state "C" and ValidarItemOrdem
                // refuses it.
                if (retorno)
                    FalhaValidacao(
                        QStringLiteral("Peso do retorno Matéria-Prima, ultrapassou o item programado na OP!"), 35);
            }
        }
    } catch (const Error& err) {
        qCDebug(lcLabels) << "generic order check failed:" << err.message();
    }
}

// 15. The product needs a description in the label's language (bound, not spliced).
void TGeraEtiquetaTesteira::ValidarIdiomaProduto() {
    const TEtiqueta& e = etiqueta;
    Variant descricao = Variant::null();
    try {
        db::Query q;
        q.setSql(QStringLiteral("SELECT DESCRICAO FROM KORVA_VEN.PRODUTO_PCP "
                                "WHERE SEQUENCIAL_PRODUTO = :SEQUENCIAL_PRODUTO AND ID_IDIOMA = :ID_IDIOMA"));
        q.setParam(QStringLiteral("SEQUENCIAL_PRODUTO"), e.sequencialProduto);
        q.setParam(QStringLiteral("ID_IDIOMA"), comoReal(e.idIdioma));
        q.open();
        if (!q.isEmpty()) descricao = q.field(0).value();
    } catch (const Error&) {
    }
    // Three cases end here alike: no row for the language, a row with an empty description, and a
    // query that failed and left the null in place.
    if (descricao.isEmptyOrNull())
        FalhaValidacao(QStringLiteral("Idioma não cadastrado para o produto selecionado!"), 20);
}

// 16. Weight range.
void TGeraEtiquetaTesteira::ValidarPesoMinimoMaximo() {
    const TEtiqueta& e = etiqueta;
    // Both ends are allowed: with 0.500 to 2.000 kg, a box of exactly 0.500 or 2.000 passes.
    if ((e.pesoLiquido > e.pesoMaximo || e.pesoLiquido < e.pesoMinimo))
        FalhaValidacao(QStringLiteral("Peso inválido!") + quebra + QStringLiteral("Deve estar entre ") +
                           formatFloat(QStringLiteral("0.000 Kg"), static_cast<double>(e.pesoMinimo)) +
                           QStringLiteral(" e ") +
                           formatFloat(QStringLiteral("0.000 Kg"), static_cast<double>(e.pesoMaximo)),
                       23);
}

// 17. Production date within the stock horizon.
void TGeraEtiquetaTesteira::ValidarDataProducao(const DateTime& agora) {
    const TEtiqueta& e = etiqueta;
    try {
        db::Query q(dataBaseNameThread);
        q.setSql(QStringLiteral("/*PRG #8214*/ select coalesce(dias_futuros_estoque, 0) dias_futuros_estoque "
                                "from korva_ven.produto pr, korva_mat.almoxarifado a, "
                                "korva_mat.parametro_materiais p "
                                "where p.codigo_empresa = a.codigo_empresa "
                                "and a.codigo_almoxarifado = pr.codigo_almoxarifado "
                                "and pr.codigo_produto = :codigo_produto"));
        q.setParam(QStringLiteral("codigo_produto"), e.codigoProduto);
        q.open();
        // A product with no warehouse or no materials parameters gives no row and so has no limit
        // on its production date.
        if (!q.isEmpty()) {
            // Counts whole days from today's date, with the time dropped on both sides of the
            // comparison. With 5 days on the 10th, a production date on the 15th passes at any
            // hour and the 16th is refused.
            const DateTime limite(agora.date().days + q.field(0).asFloat());
            if (e.dataProducao.date() > limite)
                FalhaValidacao(QStringLiteral("Data de Produção(") + dateToStr(e.dataProducao.date()) +
                                   QStringLiteral(") inválida!!") + quebra +
                                   QStringLiteral("A maior data possível setada nos parâmetros de Materiais "
                                                  "(parâmetro \"Dias Futuro Estoque\") é ") +
                                   dateToStr(limite) + QStringLiteral(".") + quebra +
                                   QStringLiteral("Altere o parâmetro ou modifique a data de produção na Ordem "
                                                  "de Produção."),
                               20);
        }
    } catch (const Error& err) {
        qCDebug(lcLabels) << "stock horizon not read:" << err.message();
    }
}

// 18. Expiry.
void TGeraEtiquetaTesteira::ValidarDataValidade(const DateTime& agora) {
    const TEtiqueta& e = etiqueta;
    // Compared with the time of day included, unlike the production date: an expiry stored as
    // today at 00:00 is already past at 08:00.
    if (e.dataValidade < agora)
        FalhaValidacao(QStringLiteral("Data de Validade(") + dateToStr(e.dataValidade.date()) +
                           QStringLiteral(") inválida!!"),
                       20);
}

// 20. The product has a yield parameter.
void TGeraEtiquetaTesteira::ValidarParametroRendimento() {
    const TEtiqueta& e = etiqueta;
    try {
        db::Query q(dataBaseNameThread);
        // Follows the product to its group, family, the family's raw material, that material and a
        // product made of it. One missing link anywhere gives no row; the columns do not matter,
        // only whether a row exists.
        q.setSql(QStringLiteral("/*PRG #8214*/ select 1 from korva_ven.produto p, korva_pcp.grupo g, "
                                "korva_pcp.familia f, korva_pcp.familia_materia_prima mp, korva_mat.material m, "
                                "korva_ven.produto pmp "
                                "where p.sequencial_produto = :sequencial_produto and p.id_grupo = g.id_grupo "
                                "and g.id_familia = f.id_familia and f.id_familia = mp.id_familia "
                                "and mp.codigo_material = m.codigo_material "
                                "and m.codigo_material = pmp.codigo_material"));
        q.setParam(QStringLiteral("sequencial_produto"), e.sequencialProduto);
        q.open();
        if (q.isEmpty())
            FalhaValidacao(QStringLiteral("Rendimento ativado!!!") + quebra + QStringLiteral("Produto ") +
                               e.codigoProduto.trimmed() +
                               QStringLiteral(" não possui \"parâmetro de rendimento\" cadastrado.") + quebra +
                               QStringLiteral("Processo abortado!"),
                           25);
    } catch (const Error& err) {
        qCDebug(lcLabels) << "yield parameter not read:" << err.message();
    }
}

// 21. The traced reception must still have the weight (its read errors end the job).
void TGeraEtiquetaTesteira::ValidarSaldoRastreio() {
    const TEtiqueta& e = etiqueta;
    const bool retorno = e.etiquetaRetornoMateriaPrima;
    // The caller has already made sure the id is neither empty nor null. There is no try block
    // here, so a read error leaves ValidarEtiqueta before the remaining rules run.
    const TRastreioOrigem r = BuscarRastreioOrigem(e.idRastreioOrigem.toDouble());
    // Taking exactly what is left is allowed: with a balance of 180, a box of 180 passes and one
    // of 180.5 falls short. A return is measured by its own weight, not by pesoLiquido.
    const bool falta = retorno ? r.saldoProduzir < e.pesoRetornoMateriaPrima
                               : static_cast<double>(e.pesoLiquido) > r.saldoProduzir;
    // The balance is a sum of weights, so a shortfall refuses the label only for products measured
    // in kg, in upper or lower case.
    if (falta && r.unidadeMedida.toUpper() == QLatin1String("KG"))
        FalhaValidacao(QStringLiteral("Atenção! Saldo a produzir insuficiente! Quantidade recepcionada: ") +
                           formatFloat(QStringLiteral("#####0.00"), r.pesoRecepcionado) +
                           QStringLiteral(" Kg, Quantidade Produzida ") +
                           formatFloat(QStringLiteral("#####0.00"), r.pesoProduzido) +
                           QStringLiteral(" Kg. Ordem de Recebimento ") + floatToStr(r.idOrdemRecebimento) +
                           QStringLiteral(" de ") + dateToStr(r.dataRecebimento) +
                           QStringLiteral(" ID. Rastreio: ") + floatToStr(r.idRastreioOrigem),
                       18);
}

// 23. A return needs raw material left to return.
void TGeraEtiquetaTesteira::ValidarSaldoRetorno() {
    const TEtiqueta& e = etiqueta;
    try {
        db::Query q(dataBaseNameThread);
        q.setSql(sqlSaldoRetorno);
        q.setParam(QStringLiteral("ID_TABELA_PCP"), comoReal(e.idTabelaPcp));
        q.setParam(QStringLiteral("SEQUENCIAL_PRODUTO"), e.sequencialProduto);
        q.open();
        if (!q.isEmpty()) {
            // The query returns just the production order with the largest balance, and balances
            // are not added across orders. With 30 and 50 left on two orders, a return of 60
            // fails.
            const double saldo = q.fieldByName(QStringLiteral("saldo_retorno")).asFloat();
            // The message gives the shortfall, not the balance: returning 60 with 50 left asks for
            // 10.000 kg more.
            if (saldo - e.pesoRetornoMateriaPrima < 0)
                FalhaValidacao(QStringLiteral("Atenção! Não há saldo para realizar o Retorno de Estoque. Para esta "
                                              "operação é necessário que exista ao menos ") +
                                   formatFloat(QStringLiteral("#,##0.000"), e.pesoRetornoMateriaPrima - saldo) +
                                   QStringLiteral("Kg lançados na Entrada da Produção !"),
                               25);
        }
    } catch (const Error& err) {
        qCDebug(lcLabels) << "return balance not read:" << err.message();
    }
}

} // namespace korva
