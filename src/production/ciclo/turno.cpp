#include "turno.h"

#include "ciclo.h"
#include "consultas_aquisicao.h"
#include "consultas_registros.h"
#include "erros_producao.h"
#include "etiqueta_caixa.h"
#include "get_value.h"
#include "lotes_amostras.h"
#include "ordem_produto.h"
#include "reconexao.h"
#include "registros_producao.h"
#include "tara_peso.h"
#include "verificacoes_pre_etiqueta.h"

#include "labels/U_GeraEtiquetaProducao.h"
#include "platform/db/database.h"
#include "platform/db/query.h"
#include "platform/db/transaction.h"
#include "platform/logging.h"
#include "plugin/rotinas_banco.h"
#include "production/linhas/tipo_linha.h"

#include <algorithm>
#include <chrono>
#include <optional>
#include <utility>

namespace korva {

namespace {

void guardarRegistroAnterior(Ciclo& c) {
    if (c.tipoLinha().guardaRegistroAnterior()) c.estado.FStringAnterior = c.cx.FRetorno;
}

// The box is over: the line hears its outcome and is waited on again.
void responderEAguardar(Ciclo& c) {
    c.tipoLinha().responder(c.cx);
    c.janela.definirStatus(c.tipoLinha().aguardando());
}

// Operacao, v_origem and Origem from the line's process type; an unknown type keeps the last origin.
void definirOrigem(Ciclo& c) {
    EstadoLinha& e = c.estado;
    e.Operacao = c.cx.linha.texto(QStringLiteral("TIPO_PROCESSO"));
    e.v_origem = e.Operacao;
    if (e.v_origem == QLatin1String("D"))
        e.Origem = QStringLiteral("P");
    else if (QStringList{"E", "M", "I", "T"}.contains(e.v_origem))
        e.Origem = e.v_origem;
    if (e.utiliza_rendimento.isEmptyOrNull()) {
        const Variant v = LerConfiguracao(QStringLiteral("utiliza_rendimento"));
        e.utiliza_rendimento = v.isEmptyOrNull() ? Variant(0) : v;
    }
}

void definirAlmoxarifado(Ciclo& c) {
    const double doProcesso = c.ctx.processo.numero(QStringLiteral("CODIGO_ALMOXARIFADO"));
    if (doProcesso > 0)
        c.cx.codigo_almoxarifado = doProcesso;
    else if (c.cx.linha.nulo(QStringLiteral("CODIGO_ALMOXARIFADO_PRODUCAO")))
        c.cx.codigo_almoxarifado = c.cx.ordem.numero(QStringLiteral("CODIGO_ALMOXARIFADO"));
    else
        c.cx.codigo_almoxarifado = c.cx.linha.numero(QStringLiteral("CODIGO_ALMOXARIFADO_PRODUCAO"));
}

// A box in stock whose label was never printed gets its entry's label: the order, item and weights it
// was entered with. What names the box (the record's fields, its pre-label, line and sample hold) was
// checked again; the rules that only guard a new entry (an open order and item, the weight and piece
// limits, the pieces left, the lot) are not: they passed when it was entered, and may fail now because
// of that very entry (its item closed by it).
void carregarDaEntrada(Ciclo& c) {
    TCaixa& cx = c.cx;
    cx.ordem = cx.entrada;
    CarregarDetalhesProduto(c, cx.FCodigoProduto);
    if (!cx.vERRO.isEmpty()) return;
    cx.Peso_Gravar = cx.entrada.numero(QStringLiteral("PESO"));
    cx.vPesoPadraoReal = cx.entrada.numero(QStringLiteral("PESO_PADRAO_REAL"));
}

} // namespace

// The box's checks and rules in their order; the first failure sets vERRO and skips the rest.
void VerificarCaixa(Ciclo& c) {
    VerificacoesPreEtiqueta(c);
    if (!c.cx.vERRO.isEmpty() || c.cx.reenvio == TCaixa::Reenvio::Etiquetada) return;
    definirOrigem(c);
    if (c.cx.reenvio == TCaixa::Reenvio::SemEtiqueta) {
        carregarDaEntrada(c);
        return;
    }
    CarregarProduto(c, c.cx.FCodigoProduto);
    if (!c.cx.vERRO.isEmpty()) return;
    definirAlmoxarifado(c);
    AplicarRegrasPeso(c);
    if (!c.cx.vERRO.isEmpty()) return;
    SepararLoteAmostras(c);
}

namespace {

// Tells the window the box is done, with our own time on it since its record came: the confirmation
// pause of each label printed for it is the operator's, not ours.
void concluir(Ciclo& c, std::chrono::steady_clock::time_point inicio, int etiquetas) {
    double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - inicio).count();
    ms -= etiquetas * double(pausaConfirmacao().count());
    c.janela.caixaConcluida(c.cx.vERRO, c.cx.Peso_Gravar, std::max(ms, 0.0), c.cx.vIdLoteEntrada);
}

db::Database& banco() {
    db::Database* d = db::Database::find(QStringLiteral("Data_Base"));
    if (!d) throw Error(QStringLiteral("Conexão Data_Base não encontrada"));
    return *d;
}

// The box's checks and writes in one transaction: a box is never half-written, and a re-read of its
// pre-label finds either all of it or nothing. The transaction holds the connection until it ends: the
// label job's statements come after. The box's last write goes with the COMMIT, in one round trip.
// `emDuvida`: the connection was lost with the COMMIT sent. `chaveErro`: the key of the box's error
// record, kept so a record written again stays one.
void gravarCaixa(Ciclo& c, double& chaveErro, bool& emDuvida) {
    TCaixa& cx = c.cx;
    db::Transaction tr(banco());
    try {
        VerificarCaixa(c);
        if (!cx.vERRO.isEmpty())
            GravarRegistroErroEConfirmar(c, tr, chaveErro);
        else if (cx.reenvio == TCaixa::Reenvio::Nao)
            GravarProducaoCaixa(c, &tr);
        else
            tr.commit();
        markTime("committed");
    } catch (...) {
        emDuvida = tr.inDoubt();
        throw;
    }
}

// A commit in doubt is looked up, never guessed: the keys the transaction drew name its rows, and a
// row with that key, pre-label and text is this box's. (A transaction id would not do after a
// failover: one the standby never saw is handed out again by the promoted server.)
bool caixaGravada(Ciclo& c, double idRegistroErro) {
    TCaixa& cx = c.cx;
    const bool aceita = cx.vERRO.isEmpty();
    const double chave = aceita ? cx.vIdLoteEntrada : idRegistroErro;
    if (aceita && chave <= 0) {
        // The entry's reply was lost with the COMMIT's: this record's entry made here by this run, which
        // had none before its lock, is this box's.
        const Registro e = consultas::entradaDoReenvio(cx.FNumeroCaixa.toDouble(), cx.FRetorno, c.ctx.estacao,
                                                       double(c.ctx.idLinhaSelecionada));
        cx.vIdLoteEntrada = e.numero(QStringLiteral("ID_LOTE_ENTRADA"));
        return !e.vazio();
    }
    if (chave <= 0) return false;
    db::Query q;
    q.setSql(aceita ? QStringLiteral("select count(*) as n from korva_pcp.producao_automatica"
                                     " where id_lote_entrada = :chave and id_pre_etiqueta = :pre")
                    : QStringLiteral("select count(*) as n from korva_pcp.producao_automatica"
                                     " where id_producao_automatica = :chave and mensagem_erro = :mensagem"));
    q.setParam(QStringLiteral("chave"), chave);
    if (aceita)
        q.setParam(QStringLiteral("pre"), cx.FNumeroCaixa.toDouble());
    else
        q.setParam(QStringLiteral("mensagem"), cx.vERRO.left(4000));
    q.open();
    return q.fieldByName(QStringLiteral("N")).asFloat() > 0;
}

// Writes the box, riding through a lost database: a transaction rolled back runs again from the record
// already taken (the controller is not asked again, nor answered twice); one in doubt is looked up.
// Returns the key of the box's error record, 0 when it was accepted.
double gravarCaixaComReconexao(Ciclo& c, double& chaveErro) {
    const TCaixa tomada = c.cx;
    Reconexao reconexao(c);
    for (;;) {
        bool emDuvida = false;
        try {
            gravarCaixa(c, chaveErro, emDuvida);
            return c.cx.vERRO.isEmpty() ? 0 : chaveErro;
        } catch (const DatabaseError& e) {
            const TCaixa escrita = c.cx;
            c.cx.vIdLoteEntrada = 0; // the entry is not known to be there: no record may name it
            if (!Reconexao::aguardavel(e) || !reconexao.aguardar(e)) throw;
            if (emDuvida) {
                c.cx = escrita;
                const bool gravada = comReconexao(c, [&] { return caixaGravada(c, chaveErro); });
                qCInfo(lcCycle) << "commit in doubt found" << (gravada ? "committed" : "rolled back");
                c.log(gravada ? QStringLiteral("Transação confirmada após reconexão")
                              : QStringLiteral("Transação desfeita; caixa processada novamente"));
                if (gravada) return c.cx.vERRO.isEmpty() ? 0 : chaveErro;
            }
            c.cx = tomada;
        }
    }
}

// An error record outside a transaction: its key is drawn first, so a write whose reply was lost is
// sent again under that key and stays one record.
double gravarRegistroErroComReconexao(Ciclo& c, double& chaveErro) {
    if (chaveErro <= 0) chaveErro = comReconexao(c, [] { return consultas::ProximoIdRegistro(); });
    return comReconexao(c, [&] { return GravarRegistroErro(c, VarianteRegistro::Ciclo, chaveErro); });
}

// The box taken, to its end. `retomada`: a box a previous run took and ended inside; its controller
// connection and the PLC's handshake went with that run.
void turno(Ciclo& c, double& chaveErro, bool retomada) {
    TCaixa& cx = c.cx;
    const auto inicio = std::chrono::steady_clock::now();
    if (!cx.FRetorno.isEmpty()) markTime("taken");
    double idRegistroErro = 0;

    if (!cx.FRetorno.isEmpty()) {
        c.log(QStringLiteral("Valor Retorno GetValue(PLC) valido: ") + cx.FRetorno);
        // A retaken box is not acknowledged again (the PLC may be offering its next box), nor kept as the
        // record taken last (its controller sends it again, to hear its reply; a PLC offering it again
        // finds its entry).
        if (!retomada) {
            c.janela.definirStatus(c.tipoLinha().processando());
            guardarRegistroAnterior(c);
        }

        idRegistroErro = gravarCaixaComReconexao(c, chaveErro);

        if (cx.vERRO.isEmpty() && cx.reenvio == TCaixa::Reenvio::Etiquetada) {
            // Its reply was lost: the same reply again, no second entry or label.
            responderEAguardar(c);
            concluir(c, inicio, 0);
            return;
        }
        if (cx.vERRO.isEmpty()) {
            ImprimirEtiqueta(c, 1, cx.numeroCaixaGerado);
            markTime("labelled");
            // One reply per message, once the box's outcome is final: a box whose label failed hears
            // only its 400.
            if (cx.vERRO.isEmpty()) {
                responderEAguardar(c);
                c.janela.atualizarGrade();
                concluir(c, inicio, 1);
                return;
            }
            idRegistroErro = gravarRegistroErroComReconexao(c, chaveErro);
        }
    } else if (cx.vERRO.isEmpty()) {
        return; // no new box
    } else {
        idRegistroErro = gravarRegistroErroComReconexao(c, chaveErro);
    }

    if (!retomada) guardarRegistroAnterior(c);
    int etiquetas = 0;
    if (c.estado.vImprimiEtiquetaErro == 1 && !cx.semCaixa &&
        c.janela.impressaoErro(1, cx.idioma_padrao, QString::number(qint64(idRegistroErro)), cx.linha))
        ++etiquetas;
    responderEAguardar(c);
    c.janela.atualizarGrade();
    concluir(c, inicio, etiquetas);
}

} // namespace

void executarTurno(Ciclo& c) {
    TCaixa& cx = c.cx;
    // The reader's queued pre-labels and the scale's stamped packet outlive the turn: the weighing
    // keeps only what came since its pre-label.
    cx = TCaixa{};
    const std::optional<CaixaPendente> retomada = std::exchange(c.estado.pendente, std::nullopt);
    double chaveErro = retomada ? retomada->idRegistroErro : 0;
    std::optional<TCaixa> tomada;
    try {
        if (retomada && retomada->mensagem) c.tipoLinha().retomarMensagem(*retomada->mensagem);
        if (retomada && retomada->caixa) {
            cx = *retomada->caixa;
            // Its connection ended with the run that took it: the controller sends the record again
            // and hears its reply then, once.
            cx.conexaoMensagem = 0;
            c.log(QStringLiteral("Caixa retomada da execução anterior: ") + cx.FRetorno);
        } else {
            // A kind that looks its record up in the database keeps what it took until the lookup is done.
            cx.FRetorno = comReconexao(c, [&] {
                cx = TCaixa{};
                return GetValue(c);
            });
        }
        tomada = cx;
        turno(c, chaveErro, retomada && retomada->caixa);
    } catch (const ParadaNaEspera&) {
        CaixaPendente p;
        p.mensagem = c.tipoLinha().tomarMensagemPendente();
        if (!p.mensagem && tomada && (!tomada->FRetorno.isEmpty() || !tomada->vERRO.isEmpty()))
            p.caixa = tomada;
        p.idRegistroErro = chaveErro;
        if (p.mensagem || p.caixa) c.estado.pendente = std::move(p);
        throw;
    }
}

} // namespace korva
