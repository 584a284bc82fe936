// The production entry of a label copy: created, linked to slaughter lots and a shelf slot, and
// cancelled again when a later step of the copy fails.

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

// 0 means none for these keys and quantities.
Variant realOuNulo(double v) {
    // Zero reaches the column as SQL null: a pesoPadraoReal of 0 is stored as null, 12.5 as 12.5.
    return v == 0 ? Variant::null() : Variant(v);
}

// A date parameter: the day only.
Variant dia(const Variant& v) {
    // Dropping the time matters in MarcarClassificacaoFinal, where the value is cast to a
    // timestamp and compared for equality: 14:30 on a day becomes that day at 00:00.
    return v.isEmptyOrNull() ? Variant::null() : Variant(v.toDateTime().date());
}

} // namespace

// Writes the entry first and then what hangs on it: the replaced entry is retired, the internal
// labels are linked, the automatic production row is added. Statements commit one by one, so a
// failure halfway leaves the earlier ones in the database; lancamentos_ remembers what
// CancelarEtiqueta has to reverse. Does nothing while validouEtq is false.
void TGeraEtiquetaTesteira::GerarLoteEntrada() {
    if (!validouEtq) return;
    TEtiqueta& e = etiqueta;
    try {
        // The key is drawn before the insert because the later statements here, AtualizarLoteAbate
        // and CancelarEtiqueta refer to the entry by it.
        e.idLoteEntradaGerado = ProximoValorSequence(QStringLiteral("korva_pcp.sq_lote_entrada"));

        db::Query q(dataBaseNameThread);
        // The server cuts the time from the production, expiry and print dates with trunc; the
        // slaughter and freezing dates are cut by dia before they are bound.
        q.setSql(QStringLiteral(
            "/*PRG #8214*/ insert into korva_pcp.lote_entrada (id_lote_entrada, numero_caixa, data_producao, "
            "sequencial_produto, peso, tipo_movimento, especie_movimento, id_parametro_lote, data_validade, "
            "quantidade, tipo_embalagem, tara_total, reimpressao, producao, reprocessamento, tara_embalagem, "
            "tara_caixa, id_tabela_pcp, id_idioma, id_item_tabela_pcp, data_impressa, data_abate, id_lote_anterior, "
            "data_congelamento, sexo, codigo_sif, id_local_producao, id_linha_producao, id_ordem_venda, id_pallet, "
            "nome_terminal, peso_padrao_real, ID_PROCESSO, AGRUPARPROCESSO, UTILIZA_PROCESSO_PRODUCAO, QTDE_VARA, "
            "ID_RECIPIENTE_INDUSTRIAL, TARA_TOTAL_VARA, PESO_RECIPIENTE, ID_RECEPCAO_ORIGEM, ID_RASTREIO_ORIGEM) "
            "values (:id_lote_entrada, :numero_caixa, trunc(cast(:data_producao as timestamp)), :sequencial_produto, "
            ":peso, :tipo_movimento, :especie_movimento, :id_parametro_lote, "
            "trunc(cast(:data_validade as timestamp)), :quantidade, :tipo_embalagem, :tara_total, :reimpressao, "
            ":producao, :reprocessamento, :tara_embalagem, :tara_caixa, :id_tabela_pcp, :id_idioma, "
            ":id_item_tabela_pcp, trunc(cast(:data_impressa as timestamp)), :data_abate, :id_lote_anterior, "
            ":data_congelamento, :sexo, :codigo_sif, :id_local_producao, :id_linha_producao, :id_ordem_venda, "
            ":id_pallet, :nome_terminal, :peso_padrao_real, :ID_PROCESSO, :AGRUPARPROCESSO, "
            ":UTILIZA_PROCESSO_PRODUCAO, :QTDE_VARA, :ID_RECIPIENTE_INDUSTRIAL, :TARA_TOTAL_VARA, :PESO_RECIPIENTE, "
            ":ID_RECEPCAO_ORIGEM, :ID_RASTREIO_ORIGEM)"));
        const auto p = [&q](const char* nome, const Variant& v) { q.setParam(QString::fromLatin1(nome), v); };
        // An origin key counts as absent when it is null, empty or 0: 0 is stored as null, 731 as
        // 731.
        const auto origem = [](const Variant& v) {
            return v.isEmptyOrNull() || v.toDouble() == 0 ? Variant::null() : Variant(v.toDouble());
        };
        p("id_lote_entrada", e.idLoteEntradaGerado);
        p("numero_caixa", e.numeroCaixa);
        p("data_producao", e.dataProducao);
        p("sequencial_produto", e.sequencialProduto);
        p("peso", static_cast<double>(e.pesoLiquido));
        p("tipo_movimento", e.tipoMovimento);
        p("especie_movimento", e.especieMovimento);
        p("id_parametro_lote", e.idParametroLote);
        p("data_validade", e.dataValidade);
        p("quantidade", e.qtdPC);
        p("tipo_embalagem", comoReal(e.tipoEmbalagem));
        p("tara_total", static_cast<double>(e.tara));
        p("reimpressao", e.reimpressao);
        p("producao", e.producao);
        p("reprocessamento", e.reprocessamento);
        p("tara_embalagem", static_cast<double>(e.taraEmbalagem));
        p("tara_caixa", static_cast<double>(e.taraCaixa));
        p("id_tabela_pcp", comoReal(e.idTabelaPcp));
        p("id_idioma", e.idIdioma.isUnassigned() ? Variant::null() : e.idIdioma);
        p("id_item_tabela_pcp", comoReal(e.idItemTabelaPcp));
        p("data_impressa", e.dataImpressa);
        p("data_abate", dia(e.dataAbate));
        p("id_lote_anterior", comoReal(e.idLoteAnteriorRep));
        p("data_congelamento", dia(e.dataCongelamento));
        p("sexo", e.sexo.isEmptyOrNull() ? Variant::null() : Variant(e.sexo.toString()));
        p("codigo_sif", e.codigoSif);
        p("id_local_producao", comoReal(e.idLocalProducao));
        p("id_linha_producao", static_cast<double>(e.idLinhaProducao));
        p("id_ordem_venda", comoReal(e.idOrdemVenda));
        p("id_pallet", comoReal(e.idPallet));
        p("nome_terminal", e.nomeTerminal);
        p("peso_padrao_real", realOuNulo(e.pesoPadraoReal));
        p("ID_PROCESSO", realOuNulo(e.idProcesso));
        p("AGRUPARPROCESSO", e.agruparProcesso);
        p("UTILIZA_PROCESSO_PRODUCAO", e.utilizaProcessoProducao ? 1 : 0);
        p("QTDE_VARA", e.qtdeVara);
        p("ID_RECIPIENTE_INDUSTRIAL", realOuNulo(e.idRecipienteIndustrial));
        p("TARA_TOTAL_VARA", e.taraTotalVara);
        p("PESO_RECIPIENTE", e.pesoRecipiente);
        p("ID_RECEPCAO_ORIGEM", origem(e.idRecepcaoOrigem));
        p("ID_RASTREIO_ORIGEM", origem(e.idRastreioOrigem));
        q.execSql();
        // Set after execSql has returned: if the insert throws, no entry exists and
        // CancelarEtiqueta must not ask the server to cancel one.
        lancamentos_.loteGerado = true;

        // The box replaces an earlier entry: that one leaves the stock.
        if (e.reprocessamento == 1) {
            // The old entry is retired only if it still joins to a product and a material. Without
            // such a row the reprocessing call is skipped and reprocessado is not set, so a
            // cancellation does not try to restore it.
            db::Query existe(dataBaseNameThread);
            existe.setSql(QStringLiteral("/*PRG #8214*/ select 1 from korva_pcp.lote_entrada l "
                                         "join korva_ven.produto p on p.sequencial_produto = l.sequencial_produto "
                                         "join korva_mat.material m on m.codigo_material = p.codigo_material "
                                         "where l.id_lote_entrada = :id_lote_entrada"));
            existe.setParam(QStringLiteral("id_lote_entrada"), comoReal(e.idLoteAnteriorRep));
            existe.open();
            if (!existe.isEmpty()) {
                db::Query r(dataBaseNameThread);
                r.setSql(QStringLiteral(
                    "/*PRG #8214*/ select pkg_lote_entrada.reprocessar_lote_entrada(:id_lote_entrada)"));
                r.setParam(QStringLiteral("id_lote_entrada"), comoReal(e.idLoteAnteriorRep));
                r.execSql();
                lancamentos_.reprocessado = true;
            }
        }

        if (e.Q_EtiquetaInterna && e.Q_EtiquetaInterna->active()) {
            db::Query& internas = *e.Q_EtiquetaInterna;
            // Starts from the first row, whatever position the query was left in, and points each
            // internal label at the new entry by its ID.
            for (internas.first(); !internas.eof(); internas.next()) {
                db::Query u(dataBaseNameThread);
                u.setSql(QStringLiteral("/*PRG #8214*/ update KORVA_PCP.ETIQUETA_INTERNA "
                                        "set ID_LOTE_ENTRADA = :ID_LOTE_ENTRADA "
                                        "where ID_ETIQUETA_INTERNA = :ID_ETIQUETA_INTERNA"));
                u.setParam(QStringLiteral("ID_LOTE_ENTRADA"), e.idLoteEntradaGerado);
                u.setParam(QStringLiteral("ID_ETIQUETA_INTERNA"),
                           internas.fieldByName(QStringLiteral("ID")).asFloat());
                u.execSql();
            }
            internas.close();
            internas.open();
        }

        if (e.geraProducaoAutomatica) {
            db::Query s(dataBaseNameThread);
            s.setSql(QStringLiteral("/*PRG #8214*/ select nextval('korva_pcp.sq_producao_automatica') "
                                    "id_producao_automatica from dual"));
            s.open();
            // Joins reading, piece count and weight times 1000 with percent signs: reading ABC, 7
            // pieces and a net weight of 12.5 give ABC%07%12500g. The piece count has at least two
            // digits.
            const QString stringPlc = e.PreEtiquetasLeitura + QStringLiteral("%") +
                                      formatFloat(QStringLiteral("00"), e.PreEtiquetaQtdePecas) + QStringLiteral("%") +
                                      floatToStr(static_cast<double>(e.pesoLiquido) * 1000) + QStringLiteral("g");
            db::Query a(dataBaseNameThread);
            a.setSql(QStringLiteral(
                "/*PRG #8214*/ insert into korva_pcp.producao_automatica (id_producao_automatica, "
                "id_linha_producao, id_pre_etiqueta, id_lote_entrada, data_producao, data_criacao, usuario_criacao, "
                "string_plc, mensagem_erro, id_tabela_pcp, origem_automatica) values (:id_producao_automatica, "
                ":id_linha_producao, :id_pre_etiqueta, :id_lote_entrada, :data_producao, korva.sysdate(), "
                "session_user, :string_plc, 'Gerado Lote Entrada (Saída de Produção)', :id_tabela_pcp, 0)"));
            a.setParam(QStringLiteral("id_producao_automatica"), s.field(0).asFloat());
            a.setParam(QStringLiteral("id_linha_producao"), static_cast<double>(e.idLinhaProducao));
            a.setParam(QStringLiteral("id_pre_etiqueta"), e.PreEtiquetaID);
            a.setParam(QStringLiteral("id_lote_entrada"), e.idLoteEntradaGerado);
            a.setParam(QStringLiteral("data_producao"), e.dataProducao);
            a.setParam(QStringLiteral("string_plc"), stringPlc);
            a.setParam(QStringLiteral("id_tabela_pcp"), comoReal(e.idTabelaPcp));
            a.execSql();
        }
    } catch (const Error& err) {
        // The message is shown first, so the operator sees the cause even if a cancelling
        // statement then throws. Falhou receives the same text, and the 05- prefix in the
        // cancellation reason tells this step from the others, such as 06- for the slaughter lots
        // and 01- for the shelf slot.
        const QString texto = QStringLiteral("Problemas ao gerar Etiqueta Testeira! ") + quebra + err.message();
        Mostrar(texto, 12);
        Falhou(texto);
        CancelarEtiqueta(QStringLiteral("05-") + texto);
        throw FimDoTrabalho{};
    }
}

// Links the new entry to the label's slaughter lots with one server call and one sequence key per
// lot, so three lots make three calls and an empty list makes none. It binds idLoteEntradaGerado,
// so GerarLoteEntrada has to run first.
void TGeraEtiquetaTesteira::AtualizarLoteAbate() {
    if (!validouEtq) return;
    // Taken out before the loop, so the label's list is empty even when a call throws halfway;
    // clear is needed because a moved-from vector has no guaranteed content.
    std::vector<TLoteAbate> lotes = std::move(etiqueta.listaLoteAbate);
    etiqueta.listaLoteAbate.clear(); // a later copy finds no list
    try {
        for (const TLoteAbate& lote : lotes) {
            const double id = ProximoValorSequence(QStringLiteral("KORVA_PCP.SQ_LOTE_ENTRADA_LOTE_ABATE"));
            db::Query q(dataBaseNameThread);
            q.setSql(QStringLiteral("/*PRG #8214*/ select korva_pcp.atualizar_lote_entrada_lote_abate("
                                    ":quantidade_peca, :id_lote_entrada_lote_abate, :id_lote_entrada, :id_lote_abate)"));
            q.setParam(QStringLiteral("quantidade_peca"), comoReal(lote.quantidadePeca));
            q.setParam(QStringLiteral("id_lote_entrada_lote_abate"), id);
            q.setParam(QStringLiteral("id_lote_entrada"), comoReal(etiqueta.idLoteEntradaGerado));
            q.setParam(QStringLiteral("id_lote_abate"), comoReal(lote.idLoteAbate));
            q.execSql();
        }
    } catch (const Error& err) {
        const QString texto = QStringLiteral("Problemas ao gerar Etiqueta Testeira! ") + quebra + err.message();
        Mostrar(texto, 12);
        Falhou(texto);
        CancelarEtiqueta(QStringLiteral("06-") + texto);
        throw FimDoTrabalho{};
    }
}

// Asks the server for a shelf slot for this box and product. Unlike the two steps above, a
// database error shows no message here and does not end the job with FimDoTrabalho: the copy is
// cancelled with reason 01- and the caller gets false.
bool TGeraEtiquetaTesteira::AtualizarPrateleira() {
    try {
        db::Query q(dataBaseNameThread);
        q.setSql(QStringLiteral("/*PRG #8214*/ select korva_pcp.atualizar_prateleira(:tipo_prateleira, "
                                ":sequencial_produto, :numero_caixa)"));
        q.setParam(QStringLiteral("tipo_prateleira"), etiqueta.tipoPrateleira);
        q.setParam(QStringLiteral("sequencial_produto"), etiqueta.sequencialProduto);
        q.setParam(QStringLiteral("numero_caixa"), etiqueta.numeroCaixa);
        q.execSql();
        // CancelarEtiqueta frees the slot only when this is set, so it follows the successful
        // call.
        lancamentos_.prateleira = true;
        return true;
    } catch (const Error& err) {
        qCDebug(lcLabels) << "shelf slot not allocated:" << err.message();
        CancelarEtiqueta(QStringLiteral("01-") + err.message());
        return false;
    }
}

// Marks the slaughter record as printed, once ImprimirCampos has registered the layout's use.
// Errors are not caught here; ImprimirCampos deletes its label file and passes them on.
void TGeraEtiquetaTesteira::MarcarClassificacaoFinal() {
    db::Query q(dataBaseNameThread);
    // A second copy goes through a server function. A first one sets IMPRIMIU directly and
    // compares the first four characters of CRACHA, so 12345 and 12349 of the same day and company
    // are both marked.
    if (etiqueta.seta2ViaImpressa)
        q.setSql(QStringLiteral("/*PRG #8214*/ select korva_pec.marcar_segunda_via_registro_abate(:CRACHA, "
                                "cast(:DATA_ABATE as timestamp), :CODIGO_EMPRESA)"));
    else
        q.setSql(QStringLiteral("/*PRG #8214*/ update KORVA_PEC.REGISTRO_ABATE set IMPRIMIU = 1 "
                                "where substr(CRACHA, 1, 4) = substr(cast(:CRACHA as text), 1, 4) "
                                "and DATA_ABATE = cast(:DATA_ABATE as timestamp) "
                                "and CODIGO_EMPRESA = :CODIGO_EMPRESA"));
    // Both statement texts use these three parameter names, so one set of bindings serves either.
    q.setParam(QStringLiteral("CRACHA"), etiqueta.cracha);
    q.setParam(QStringLiteral("DATA_ABATE"), dia(etiqueta.dataAbate));
    q.setParam(QStringLiteral("CODIGO_EMPRESA"), comoReal(etiqueta.codigoEmpresa));
    q.execSql();
}

// Undoes the copy's database work once, sending motivo to the server with the cancelled entry. The
// first reason wins: after a 03- cancellation in ImprimirCampos a further call returns at once.
// With no flag set in lancamentos_ no statement runs.
void TGeraEtiquetaTesteira::CancelarEtiqueta(const QString& motivo) {
    if (cancelada_) return;
    // Set before the statements, so a failure among them does not lead to a second round of
    // undoing.
    cancelada_ = true;
    qCDebug(lcLabels) << "label cancelled:" << motivo;
    // Only what this copy did is undone: an entry it created, the slot it took, the entry it retired.
    if (etiqueta.atualizaPrateleira && lancamentos_.prateleira) {
        db::Query q(dataBaseNameThread);
        q.setSql(QStringLiteral("/*PRG #8214*/ update korva_pcp.item_prateleira set id_lote_entrada = null "
                                "where id_lote_entrada = :id_lote_entrada"));
        q.setParam(QStringLiteral("id_lote_entrada"), comoReal(etiqueta.idLoteEntradaGerado));
        q.execSql();
    }
    // Both conditions are needed: geraLoteEntrada says the label is meant to create an entry,
    // loteGerado that this copy really did.
    if (etiqueta.geraLoteEntrada && lancamentos_.loteGerado) {
        db::Query q(dataBaseNameThread);
        q.setSql(QStringLiteral("/*PRG #8214*/ select pkg_lote_entrada.cancelar_lote_entrada(:motivo, "
                                ":id_lote_entrada)"));
        q.setParam(QStringLiteral("motivo"), motivo);
        q.setParam(QStringLiteral("id_lote_entrada"), comoReal(etiqueta.idLoteEntradaGerado));
        q.execSql();
    }
    // Restored last, after the replacement has been cancelled, so the old entry does not come back
    // while the new one still stands. The key bound is that of the earlier entry, not the one
    // generated here.
    if (etiqueta.reprocessamento == 1 && lancamentos_.reprocessado) {
        db::Query q(dataBaseNameThread);
        q.setSql(QStringLiteral("/*PRG #8214*/ select pkg_lote_entrada.restaurar_lote_reprocessado("
                                ":id_lote_anterior)"));
        q.setParam(QStringLiteral("id_lote_anterior"), comoReal(etiqueta.idLoteAnteriorRep));
        q.execSql();
    }
    // Each statement commits on its own (automatic commit): no closing commit needed.
}

// Sets or clears the second-copy mark by box number, so entries sharing the number change
// together. With impressa true it also logs the reprint with its reason and workstation; with
// false it stops after setting the mark to 0.
void TGeraEtiquetaTesteira::MarcarSegundaVia(bool impressa) {
    db::Query q(dataBaseNameThread);
    q.setSql(QStringLiteral("/*PRG #8214*/ update korva_pcp.lote_entrada set segunda_via = %1 "
                            "where numero_caixa = :numero_caixa")
                 .arg(impressa ? 1 : 0));
    q.setParam(QStringLiteral("numero_caixa"), etiqueta.numeroCaixa);
    q.execSql();
    if (!impressa) return;
    db::Query i(dataBaseNameThread);
    i.setSql(QStringLiteral("/*PRG #8214*/ insert into KORVA_PCP.SEGUNDA_VIA "
                            "(ID_LOTE_ENTRADA, ID_MOTIVO_SEGUNDA_VIA, ESTACAO) "
                            "values (:ID_LOTE_ENTRADA, :ID_MOTIVO_SEGUNDA_VIA, :ESTACAO)"));
    // This is idLoteEntrada, the entry whose label is printed again, and not idLoteEntradaGerado,
    // which GerarLoteEntrada fills for a new entry.
    i.setParam(QStringLiteral("ID_LOTE_ENTRADA"), comoReal(etiqueta.idLoteEntrada));
    i.setParam(QStringLiteral("ID_MOTIVO_SEGUNDA_VIA"), comoReal(etiqueta.idMotivoSegundaVia));
    i.setParam(QStringLiteral("ESTACAO"), etiqueta.nomeTerminal);
    i.execSql();
}

} // namespace korva
