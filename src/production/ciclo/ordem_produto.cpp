/*
 * Finds the production order for a box, reads the product's detail for that order, and fills cx
 * with what is derived from it: weight and piece limits, dates, validity, tare and piece control.
 * The order search comes first because the detail is read by the order and item keys left in
 * cx.ordem. A box that cannot go on gets a code in cx.vERRO, while a product with no detail row
 * throws. The plant clock is kept in cx, so the order search and the dates work from the same
 * production day.
 */
#include "ordem_produto.h"

#include "constantes_execucao.h"
#include "consultas_regras.h"
#include "erros_producao.h"
#include "tara_peso.h"

#include "platform/errors.h"

namespace korva {

namespace {

// The company of the window's line; a window running every line has none, and then the pre-label's
// line decides.
double empresaDaLinha(const Ciclo& c) {
    const double e = c.ctx.linhaSelecionada.numero(QStringLiteral("CODIGO_EMPRESA"));
    return e > 0 ? e : c.cx.codigoEmpresaLinha;
}

// A zero key counts as no order, just like a null one. An empty record is also "no order", since a
// missing field reads as null.
bool semOrdem(const Registro& r) {
    return r.nulo(QStringLiteral("ID_TABELA_PCP")) || r.numero(QStringLiteral("ID_TABELA_PCP")) == 0;
}

DateTime maisDias(DateTime d, double dias) {
    return DateTime(d.days + dias);
}

} // namespace

consultas::Relogio relogioDaCaixa(Ciclo& c) {
    TCaixa& cx = c.cx;
    // An empty cx.agora means the clock has not been read for this box. The three fields are
    // filled together, so a box handled across midnight or the day's start keeps one moment
    // throughout.
    if (!cx.agora) {
        const consultas::Relogio r = consultas::RelogioPlanta(empresaDaLinha(c));
        cx.agora = r.agora;
        cx.horaTransacao = r.horaTransacao;
        cx.horaInicioDia = r.horaInicioDia;
    }
    return {*cx.agora, cx.horaTransacao, cx.horaInicioDia};
}

DateTime diaDeProducao(DateTime agora, const QString& horaTransacao, const QString& horaInicioDia) {
    DateTime dia = agora.date();
    // Comparing texts gives the right order only while hours have two digits. With a start of
    // "05:00", a box at "04:30" on the 10th belongs to the 9th, and one at exactly "05:00" to the
    // 10th. An empty start keeps the calendar date.
    if (!horaInicioDia.isEmpty() && horaTransacao < horaInicioDia) dia = DateTime(dia.days - 1);
    return dia;
}

void BuscarOrdemProducao(Ciclo& c, const QString& codigoProduto) {
    // An "RE" line keeps whatever cx.ordem already holds, and CarregarDetalhesProduto then works
    // from that order.
    if (c.estado.Operacao == QLatin1String("RE")) return;
    TCaixa& cx = c.cx;
    const consultas::Relogio relogio = relogioDaCaixa(c);
    consultas::BuscaDaOrdem busca;
    busca.usaPadrao = cx.linha.texto(QStringLiteral("TIPO_PROCESSO")) != QLatin1String("I");
    busca.codigoPadrao = codigoProduto.isEmpty() ? QStringLiteral("0") : codigoProduto;
    busca.codigoProduto = codigoProduto;
    busca.codigoOrdem = cx.FCodigoProduto;
    busca.idLinhaProducao = cx.vLinhaProducao;
    busca.codigoEmpresa = empresaDaLinha(c);
    busca.data = diaDeProducao(relogio.agora, relogio.horaTransacao, relogio.horaInicioDia);
    busca.idProcesso = c.ctx.processo.numero(QStringLiteral("ID_PROCESSO"));
    busca.permiteSelecionarOp = cx.linha.numero(QStringLiteral("PERMITE_SELECIONAR_OP")) == 1;
    // The search is kept in the line's state before it runs. CarregarDetalhesProduto adds the
    // product, order, item and origin to the same previsao, so both halves must describe the same
    // box.
    c.estado.previsao.busca = busca;
    cx.ordem = consultas::BuscaOrdem(busca);

    // Empty parts are dropped: "12,,15" gives two orders, and an empty text gives an empty list
    // rather than one blank entry.
    cx.ordens = cx.ordem.texto(QStringLiteral("BUSCA_ORDENS")).split(QLatin1Char(','), Qt::SkipEmptyParts);
    if (!cx.ordem.vazio()) {
        cx.generica = cx.ordem.numero(QStringLiteral("BUSCA_GENERICA"));
        cx.data_etiqueta_informada_op = !cx.ordem.nulo(QStringLiteral("BUSCA_DATA_ETIQUETA"));
    }
    if (semOrdem(cx.ordem)) cx.vERRO = erros::ERROR_0006;
}

void CalcularDatas(Ciclo& c) {
    TCaixa& cx = c.cx;
    cx.tipo_movimento = c.ctx.parametros.numero(QStringLiteral("PRODUCAO"));
    const consultas::Relogio relogio = relogioDaCaixa(c);
    DateTime producao = diaDeProducao(relogio.agora, relogio.horaTransacao, relogio.horaInicioDia);
    const Registro& d = cx.detalhe;
    // A production date in the detail wins over the day worked out from the clock.
    if (!d.nulo(QStringLiteral("DATA_PRODUCAO")))
        producao = d.valor(QStringLiteral("DATA_PRODUCAO")).toDateTime();
    cx.data_producao = Variant(producao);
    // The fallback here is the clock's moment, not the production day, so before the plant's day
    // starts the two fall on different dates.
    cx.data_abate =
        d.nulo(QStringLiteral("DATA_ABATE")) ? Variant(relogio.agora) : d.valor(QStringLiteral("DATA_ABATE"));
    // The printed date takes the first one present: the label date, the detail's production date,
    // then the computed production day.
    if (!d.nulo(QStringLiteral("DATA_ETIQUETA")))
        cx.data_impressa = d.valor(QStringLiteral("DATA_ETIQUETA"));
    else if (!d.nulo(QStringLiteral("DATA_PRODUCAO")))
        cx.data_impressa = d.valor(QStringLiteral("DATA_PRODUCAO"));
    else
        cx.data_impressa = Variant(producao);
    // The same date as cx.data_producao, kept as a DateTime because the validity is counted from
    // it.
    cx.p_data = producao;
}

// No check is needed between the two calls: when the search finds no order, cx.ordem has no key
// and the second call stops with the same ERROR_0006.
void CarregarProduto(Ciclo& c, const QString& codigoProduto) {
    BuscarOrdemProducao(c, codigoProduto);
    CarregarDetalhesProduto(c, codigoProduto);
}

void CarregarDetalhesProduto(Ciclo& c, const QString& codigoProduto) {
    TCaixa& cx = c.cx;
    const EstadoLinha& estado = c.estado;
    // Cleared before the first return, so a box without an order cannot go on with the detail of
    // an earlier product.
    cx.detalhe = Registro();
    if (semOrdem(cx.ordem)) {
        cx.vERRO = erros::ERROR_0006;
        return;
    }
    cx.numero_op = cx.ordem.texto(QStringLiteral("ID_TABELA_PCP"));
    c.estado.previsao.codigoProduto = codigoProduto;
    c.estado.previsao.ordem = cx.ordem.valor(QStringLiteral("ID_TABELA_PCP"));
    c.estado.previsao.item = cx.ordem.valor(QStringLiteral("ID_ITEM_TABELA_PCP"));
    c.estado.previsao.origem = estado.Origem;
    cx.detalhe = consultas::DetalhesProduto(cx.ordem.valor(QStringLiteral("ID_TABELA_PCP")),
                                            cx.ordem.valor(QStringLiteral("ID_ITEM_TABELA_PCP")),
                                            codigoProduto, estado.Origem, pecasDaTara(cx.FPecas));
    const Registro& d = cx.detalhe;
    // Without the product there is nothing to weigh the box against nor to record it as: the run ends
    // rather than write an entry for an empty product.
    if (d.vazio())
        throw Error(QStringLiteral("Produto %1 sem cadastro para a origem \"%2\" (O.P %3).")
                        .arg(codigoProduto, estado.Origem, cx.numero_op));

    // A box already entered is labelled on its item even once that closed (it may have closed it).
    if (d.texto(QStringLiteral("SITUACAO_ITEM")) == QLatin1String("C") &&
        cx.reenvio == TCaixa::Reenvio::Nao) {
        cx.vERRO = erros::ERROR_0016;
        return;
    }
    cx.vIdProcesso = d.numero(QStringLiteral("ID_PROCESSO_ITEM"));
    cx.idioma_padrao = d.numero(QStringLiteral("ID_IDIOMA"));
    cx.FSequencialProduto = d.texto(QStringLiteral("SEQUENCIAL_PRODUTO"));

    if (estado.Operacao != QLatin1String("RE") && estado.v_origem != QLatin1String("T") &&
        !d.nulo(QStringLiteral("ID_PARAMETRO_LOTE"))) {
        cx.parametro_lote = d.numero(QStringLiteral("ID_PARAMETRO_LOTE"));
        cx.operacao_lote = d.texto(QStringLiteral("OPERACAO_LOTE"));
        cx.numero_lote = d.texto(QStringLiteral("NUMERO_LOTE"));
    }
    const double pesoBruto = d.numero(QStringLiteral("PESO_BRUTO"));
    const double limiteMaximo = d.numero(QStringLiteral("LIMITE_MAXIMO_PESO"));
    const double limiteMinimo = d.numero(QStringLiteral("LIMITE_MINIMO_PESO"));
    // Each limit falls back on its own. A gross weight of 20 with no limits set accepts 14 to 34;
    // with only a maximum of 25 set, it accepts 14 to 25.
    cx.peso_maximo = limiteMaximo > 0 ? limiteMaximo : pesoBruto * 1.7;
    cx.peso_minimo = limiteMinimo > 0 ? limiteMinimo : pesoBruto * 0.7;
    cx.peca_minima = d.numero(QStringLiteral("QTD_MINIMA_PECAS"));
    cx.peca_maxima = d.numero(QStringLiteral("QTD_MAXIMA_PECAS"));

    // Must run before the validity below, which adds its days to cx.p_data.
    CalcularDatas(c);

    const double diasValidade = d.numero(QStringLiteral("DIAS_VALIDADE"));
    // Here the detail's days are used even when they are zero, which makes the validity equal the
    // production date. Otherwise a fixed validity date comes first, then the detail's days when
    // above zero, and last the days read for the product itself. For example, 30 days from 10
    // March give 9 April.
    if (estado.Operacao == QLatin1String("RE") || estado.Origem == QLatin1String("T"))
        cx.data_Validade = Variant(maisDias(cx.p_data, diasValidade));
    else if (!d.nulo(QStringLiteral("DATA_VALIDADE")))
        cx.data_Validade = d.valor(QStringLiteral("DATA_VALIDADE"));
    else if (diasValidade > 0)
        cx.data_Validade = Variant(maisDias(cx.p_data, diasValidade));
    else
        cx.data_Validade =
            Variant(maisDias(cx.p_data, consultas::DiasValidadeProduto(codigoProduto).toDouble()));
    cx.sexo = d.texto(QStringLiteral("SEXO"));

    CalcularTara(c);

    // Stays false for any OPERACAO other than "P".
    cx.utilizaControlePC = false;
    if (d.texto(QStringLiteral("OPERACAO")) == QLatin1String("P")) {
        // Without a sales order, the domestic default destination decides.
        const double controle = d.nulo(QStringLiteral("ID_ORDEM_VENDA"))
                                    ? controlePecaDestinoPadrao(c)
                                    : d.numero(QStringLiteral("UTILIZA_CONTROLE_PECA"));
        // Both conditions are needed: a product that asks for piece control still goes without it
        // when the line's switch turns it off.
        cx.utilizaControlePC = controle == 1 &&
                               cx.linha.numero(QStringLiteral("DESATIVAR_CONTROLE_PC_PRODUZ")) == 0;
    }
}

} // namespace korva
