/*
 * Prints the label of a box that was entered but has no printed mark, outside any running line. It
 * finds the entry's success record, replays the recorded device text through VerificarCaixa as a
 * resend, checks that this leads back to the same entry, and prints with the entry's own dates.
 * The result holds whether it succeeded and, if not, the message to show.
 */
#include "reimpressao_caixa.h"

#include "ciclo.h"
#include "erros_producao.h"
#include "etiqueta_caixa.h"
#include "turno.h"

#include "platform/db/query.h"
#include "platform/db/transaction.h"
#include "platform/logging.h"
#include "production/linhas/tipo_linha.h"

namespace korva {

namespace {

// No line runs here: nothing to show, answer or queue.
class SemJanela : public JanelaLinha {
public:
    void definirStatus(const QString&) override {}
    void monitoragem(const QString& linha) override { qCDebug(lcCycle) << "reprint:" << linha; }
    void atualizarGrade() override {}
    void marcarErroThread(bool) override {}
    bool impressaoErro(int, double, const QString&, const Registro&) override { return false; }
    DadosRecebidos& dados() override { return dados_; }

private:
    // Held here because dados() must return a reference that outlives the call.
    DadosRecebidos dados_;
};

} // namespace

ResultadoReimpressao ReimprimirEtiquetaCaixa(const ContextoLinha& contexto, double idLoteEntrada) {
    // A copy, because the conveyor fields are filled in below and the caller's context must stay
    // as it was.
    ContextoLinha ctx = contexto;
    ctx.vEsteira = ctx.linhaSelecionada.texto(QStringLiteral("FORNECEDOR_ESTEIRA_AUTOMAT"));
    fornecedorDaLinha(ctx);

    db::Query q;
    // The message text must match the one GravarProducaoCaixa writes with the entry, otherwise no
    // box is found. Cancelled entries are left out.
    q.setSql(QStringLiteral(
        "select pa.string_plc, le.data_producao, le.data_validade,"
        "       (select count(*) from korva_pcp.etiqueta_caixa_impressa e"
        "         where e.id_lote_entrada = le.id_lote_entrada) as etiquetada"
        "  from korva_pcp.producao_automatica pa"
        "  join korva_pcp.lote_entrada le on le.id_lote_entrada = pa.id_lote_entrada"
        " where pa.id_lote_entrada = :id_lote_entrada and pa.mensagem_erro = 'Gerado Lote Entrada'"
        "   and coalesce(le.cancelado, 0) = 0"
        " order by pa.id_producao_automatica limit 1"));
    q.setParam(QStringLiteral("id_lote_entrada"), idLoteEntrada);
    q.open();
    if (q.isEmpty()) return {false, QStringLiteral("Caixa sem entrada de produção.")};
    // An entry already marked as labelled counts as success and prints nothing, so asking twice
    // gives no second label.
    if (q.fieldByName(QStringLiteral("ETIQUETADA")).asFloat() > 0) return {true, QString()};
    const Registro entrada = Registro::daLinhaAtual(q);

    SemJanela janela;
    TCaixa cx;
    EstadoLinha estado;
    Ciclo c{ctx, cx, estado, janela};
    cx.FRetorno = entrada.texto(QStringLiteral("STRING_PLC"));
    {
        // Read as a resend of its record would be: under the pre-label's lock, writing nothing.
        db::Transaction tr;
        VerificarCaixa(c);
        // Ends the transaction before printing, so a slow printer does not keep it open.
        tr.commit();
    }
    // A replay that ends without an error but on another entry is refused too, otherwise the label
    // would belong to a different box.
    if (cx.vERRO == erros::ERROR_0005 || (cx.vERRO.isEmpty() && cx.vIdLoteEntrada != idLoteEntrada))
        return {false, QStringLiteral("A etiqueta desta caixa só é reimpressa na estação e na linha que a "
                                      "produziram.")};
    if (!cx.vERRO.isEmpty()) return {false, cx.vERRO};
    // The label carries the dates the box was entered with, not today's.
    if (!entrada.nulo(QStringLiteral("DATA_PRODUCAO")))
        cx.data_producao = entrada.valor(QStringLiteral("DATA_PRODUCAO"));
    if (!entrada.nulo(QStringLiteral("DATA_VALIDADE")))
        cx.data_Validade = entrada.valor(QStringLiteral("DATA_VALIDADE"));
    cx.segundaVia = true;
    ImprimirEtiqueta(c, 1, cx.numeroCaixaGerado);
    // The printer's own reason: during an outage its message is not shown again.
    if (!cx.vERRO.isEmpty()) return {false, cx.motivoEtiqueta.isEmpty() ? cx.vERRO : cx.motivoEtiqueta};
    qCInfo(lcCycle) << "label of entry" << idLoteEntrada << "reprinted, box" << cx.numeroCaixaGerado;
    return {true, QString()};
}

} // namespace korva
