/*
 * Turns the cycle's current box into a label job, waits for its end and leaves behind either a
 * printed mark or an error record. ImprimirEtiqueta gathers box, line state and settings into a
 * TEtiqueta, whose layout comes from the order item or from the product's material, and hands it
 * to a TGeraEtiquetaTesteira job. When the database was lost before a copy came out, the label is
 * built again after the reconnection; any other failure ends in cx.vERRO and cx.motivoEtiqueta.
 * The error label takes a shorter path, without box data, retry or record.
 */
#include "etiqueta_caixa.h"

#include "ciclo.h"
#include "constantes_execucao.h"
#include "consultas_registros.h"
#include "erros_producao.h"
#include "reconexao.h"
#include "registros_producao.h"

#include "labels/U_GeraEtiquetaProducao.h"
#include "labels/aviso_impressora.h"
#include "platform/db/database.h"
#include "platform/db/query.h"
#include "platform/errors.h"
#include "platform/logging.h"
#include "plugin/rotinas_banco.h"

#include <cmath>
#include <thread>

namespace korva {

namespace {

// Rounded to 3 decimals, halves away from zero.
double r3(double x) { return std::round(x * 1000.0) / 1000.0; }

// Waits for the job, as the line waits for its label: woken by its end (a 10 ms poll cost 5 ms a box).
ResultadoEtiqueta esperar(const std::shared_ptr<TGeraEtiquetaTesteira>& job) {
    // The second bounds one wait, not the job: the loop goes round until the job has ended, so
    // resultado() is read only after that.
    while (!job->esperarTermino(std::chrono::seconds(1))) {
    }
    return job->resultado();
}

// Filled anew on every attempt, so a retry also looks up its layout again. BuscarLayoutEtiqueta
// runs queries in here, which is why the caller keeps this call inside its try.
TEtiqueta etiquetaDaCaixa(Ciclo& c, int quantidade, const QString& numeroCaixa) {
    const TCaixa& cx = c.cx;
    const EstadoLinha& e = c.estado;
    const Registro& d = cx.detalhe;
    const Registro& par = c.ctx.parametros;
    TEtiqueta etq;
    etq.imprimeTesteira = true;
    etq.qtdEtiquetas = quantidade;
    etq.numeroCaixa = numeroCaixa;
    etq.imprimeCodigoFabricaCodBar = par.numero(QStringLiteral("IMPRIME_EMPRESA")) == 1;
    etq.codigoFabricaCodBar = cx.linha.texto(QStringLiteral("CODIGO_FABRICA"));
    etq.codigoCliente = etq.codigoProdutoSimilar = etq.sequencialProdutoSimilar = etq.idLocalProducao =
        etq.idLoteAnteriorRep = Variant::null();
    etq.dataProducao = cx.data_producao.toDateTime();
    etq.dataImpressa = cx.p_data;
    etq.OrdemProducaoGenerica = cx.generica == 0;
    etq.utilizaRendimento = e.utiliza_rendimento.toDouble() == 1;
    etq.origemProcessoLinha = e.v_origem;
    etq.operacaoProcessoTela = e.Operacao;
    // A lot that is empty or not a number goes to the label as 0 instead of stopping it.
    bool ok = false;
    const double lote = cx.numero_lote.toDouble(&ok);
    etq.numeroLote = ok ? lote : 0;
    etq.pesoLiquido = cx.Peso_Gravar;
    etq.pesoPadraoReal = cx.vPesoPadraoReal;
    // Only the added tare goes on top of the recorded weight: 20.0 with a taraAgregada of 0.5
    // gives 20.5. p_tara plays no part here.
    etq.pesoBruto = cx.Peso_Gravar + cx.taraAgregada;
    etq.qtdPcMinima = int(d.inteiro(QStringLiteral("QTD_MINIMA_PECAS")));
    etq.qtdPcMaxima = int(d.inteiro(QStringLiteral("QTD_MAXIMA_PECAS")));
    etq.unidadeMedidaProduto = d.texto(QStringLiteral("TIPO_UNIDADE_MEDIDA"));
    etq.idIdioma = cx.idioma_padrao;
    etq.idLayoutImpressao = BuscarLayoutEtiqueta(c);
    etq.portaImpressora = c.ctx.parametrosProducao.texto(QStringLiteral("PORTA_IMPRESSORA_1"));
    etq.pesoMinimo = cx.peso_minimo;
    etq.pesoMaximo = cx.peso_maximo;
    etq.codigoSif = par.texto(QStringLiteral("SIF"));
    etq.idParametroLote = cx.parametro_lote;
    etq.tipoEmbalagem = 1;
    etq.tipoMovimento = cx.tipo_movimento;
    // The lot operation decides the movement kind. For "RP" and "RC" the movement type set just
    // above is replaced only when the matching setting is filled; a null or empty setting keeps
    // the box's own type.
    if (cx.operacao_lote == QLatin1String("RP")) {
        etq.especieMovimento = QStringLiteral("REP");
        if (!par.nulo(QStringLiteral("REPROCESSAMENTO")) && !par.texto(QStringLiteral("REPROCESSAMENTO")).isEmpty())
            etq.tipoMovimento = par.numero(QStringLiteral("REPROCESSAMENTO"));
    } else if (cx.operacao_lote == QLatin1String("RC")) {
        etq.especieMovimento = QStringLiteral("RCL");
        if (!par.nulo(QStringLiteral("RECLASSIFICACAO")) && !par.texto(QStringLiteral("RECLASSIFICACAO")).isEmpty())
            etq.tipoMovimento = par.numero(QStringLiteral("RECLASSIFICACAO"));
    } else {
        etq.especieMovimento = cx.v_especieMovimento;
    }
    // Each term and each difference is rounded to 3 decimals, so binary remainders do not add up
    // along the chain. With p_tara 2.5, less 0.3, 0.2 and 0.1, the steps give 2.2, 2.0 and 1.9; a
    // taraAgregada of 0.4 then makes 2.3.
    etq.tara = r3(r3(r3(r3(cx.p_tara) - r3(cx.p_pesoCarretilha)) - r3(cx.p_pesoGancheira)) -
                  r3(cx.peso_embalagem_agregado)) +
               r3(cx.taraAgregada);
    etq.taraEmbalagem = cx.tara_embalagem;
    etq.taraCaixa = cx.peso_embalagem_externa;
    etq.idLinhaProducao = cx.vLinhaProducao;
    etq.dataValidade = cx.data_Validade.toDateTime();
    // Slaughter date, freezing date and sex go out only when both tests hold; an "RE" operation or
    // an origin "T" alone is enough to leave all three null.
    const bool comOrigem = e.Operacao != QLatin1String("RE") && e.Origem != QLatin1String("T");
    etq.dataAbate = comOrigem && !d.nulo(QStringLiteral("DATA_ABATE")) ? d.valor(QStringLiteral("DATA_ABATE"))
                                                                       : Variant::null();
    const double diasCongelamento = d.numero(QStringLiteral("DIAS_CONGELAMENTO"));
    // Counted from the printed date, not the production date: 30 days after p_data. Zero or
    // negative days give null rather than the printed date itself.
    etq.dataCongelamento =
        comOrigem && diasCongelamento > 0 ? Variant(DateTime(cx.p_data.days + diasCongelamento)) : Variant::null();
    etq.sexo = comOrigem ? d.valor(QStringLiteral("SEXO")) : Variant::null();
    // A detail row without one of these columns leaves that field as TEtiqueta built it.
    for (auto [campo, destino] : {std::pair{"ID_ORDEM_VENDA", &etq.idOrdemVenda},
                                  std::pair{"ID_TABELA_PCP", &etq.idTabelaPcp},
                                  std::pair{"ID_ITEM_TABELA_PCP", &etq.idItemTabelaPcp}})
        if (d.contem(QLatin1String(campo))) *destino = d.valor(QLatin1String(campo));
    etq.sequencialProduto = d.numero(QStringLiteral("SEQUENCIAL_PRODUTO"));
    etq.codigoProduto = d.texto(QStringLiteral("CODIGO_PRODUTO"));
    // Layouts that select the box by its entry and print its pieces need both.
    etq.idLoteEntrada = cx.vIdLoteEntrada;
    // Text that is blank or not a whole number counts as 0 pieces.
    etq.qtdPC = int(cx.FPecas.trimmed().toInt());
    etq.validaPcPrdRastreabilidade = cx.utilizaControlePC;
    etq.nomeTerminal = c.ctx.estacao;
    etq.idProcesso = c.ctx.processo.numero(QStringLiteral("ID_PROCESSO"));
    etq.agruparProcesso = c.ctx.processo.texto(QStringLiteral("AGRUPAR"));
    // Compared as a number, not as a yes/no flag: 1 gives false, 2 gives true.
    etq.utilizaProcessoProducao = c.ctx.processo.numero(QStringLiteral("POSSUI_PROCESSO_IRMAO")) > 1;
    etq.cache = cacheEtiquetas(c);
    // The operator's reprint of a box left without its label is recorded as its second copy.
    etq.seta2ViaImpressa = cx.segundaVia;
    // The notice is tied to the printer port, and impressoraVoltou must get the same port once a
    // label prints.
    etq.janela.MostrarMensagem = avisoUmaVezPorFalha(etq.portaImpressora);
    return etq;
}

} // namespace

// Both BuscarLayoutEtiqueta and the early reads build the query here, so text and parameters agree
// and the result read ahead can be taken. The reprocess layout needs the setting and an "RP"
// operation together.
db::Query consultaLayoutDoItem(const Ciclo& c, const Variant& codigoProduto, const Variant& idTabelaPcp) {
    const bool reprocesso = c.ctx.parametros.numero(QStringLiteral("INFORMAR_LAYOUT_REPROCESSO")) == 1 &&
                            c.estado.Operacao == QLatin1String("RP");
    db::Query ordem;
    // The left joins keep the item's row even when it has no layout, so a row can come back with a
    // null id_layout_exp.
    ordem.setSql(QStringLiteral(
        "select case when :layout_reprocesso = 'S' then i.id_layout_exp_reprocesso else i.id_layout_exp end"
        " id_layout_exp, i.id_idioma, i.id_layout_exp_reprocesso,"
        " case when :layout_reprocesso = 'S' then le.ativo else l.ativo end ativo"
        " from korva_pcp.item_tabela_pcp i"
        " join korva_ven.produto p on p.sequencial_produto = i.sequencial_produto"
        " left join korva_ven.layout_exp l on l.id_layout_exp = i.id_layout_exp"
        " left join korva_ven.layout_exp le on le.id_layout_exp = i.id_layout_exp_reprocesso"
        " where p.codigo_produto = :codigo_produto and i.id_tabela_pcp = :id_tabela_pcp"));
    ordem.setParam(QStringLiteral("layout_reprocesso"),
                   reprocesso ? QStringLiteral("S") : QStringLiteral("N"));
    ordem.setParam(QStringLiteral("codigo_produto"), codigoProduto);
    ordem.setParam(QStringLiteral("id_tabela_pcp"), idTabelaPcp);
    return ordem;
}

double BuscarLayoutEtiqueta(Ciclo& c) {
    const TCaixa& cx = c.cx;
    const EstadoLinha& e = c.estado;
    db::Query ordem;
    // An "RE" operation never opens the order query, and this flag keeps isEmpty() from being
    // asked of a query that did not run.
    bool ordemAberta = false;
    if (e.Operacao != QLatin1String("RE")) {
        ordem = consultaLayoutDoItem(c, cx.detalhe.valor(QStringLiteral("CODIGO_PRODUTO")),
                                     cx.ordem.valor(QStringLiteral("ID_TABELA_PCP")));
        ordem.open();
        ordemAberta = true;
    }
    // Finding the item's row settles the layout; ATIVO is tested only on the material's path
    // below.
    if (ordemAberta && !ordem.isEmpty()) return ordem.fieldByName(QStringLiteral("ID_LAYOUT_EXP")).asFloat();
    db::Query material;
    // Inner joins here: a product without a material, or a material without a layout, gives no row
    // and so 0.
    material.setSql(QStringLiteral(
        "SELECT M.ID_LAYOUT_EXP, L.ID_IDIOMA, L.ATIVO FROM KORVA_VEN.PRODUTO P"
        " JOIN KORVA_MAT.MATERIAL M ON M.CODIGO_MATERIAL = P.CODIGO_MATERIAL"
        " JOIN KORVA_VEN.LAYOUT_EXP L ON L.ID_LAYOUT_EXP = M.ID_LAYOUT_EXP WHERE P.CODIGO_PRODUTO = :CODIGO_PRODUTO"));
    material.setParam(QStringLiteral("CODIGO_PRODUTO"), cx.detalhe.valor(QStringLiteral("CODIGO_PRODUTO")));
    material.open();
    if (material.isEmpty()) return 0;
    if (material.fieldByName(QStringLiteral("ATIVO")).asFloat() == 0) return 0;
    return material.fieldByName(QStringLiteral("ID_LAYOUT_EXP")).asFloat();
}

// A label that fails does not throw: the method returns and the caller learns of it from cx.vERRO.
// A stop requested while the error record cannot be written leaves through ParadaNaEspera instead.
void ImprimirEtiqueta(Ciclo& c, int quantidade, const QString& numeroCaixa) {
    // A box without a product code gets neither a label nor an error.
    if (c.cx.FCodigoProduto.trimmed().isEmpty()) return;
    db::Database* banco = db::Database::find(QStringLiteral("Data_Base"));
    Reconexao reconexao(c);
    QString motivo;
    for (;;) {
        // Taken anew each round and compared after the attempt: 3 before and 4 after means the
        // connection fell meanwhile, so a retry makes sense. An unchanged count points to another
        // cause and ends the loop.
        const std::uint64_t perdas = banco ? banco->losses() : 0;
        int copias = 0;
        try {
            const TEtiqueta etq = etiquetaDaCaixa(c, quantidade, numeroCaixa);
            c.log(QStringLiteral("Inicio TGeraEtiquetaTesteira.CriarEtq(etq)"));
            const auto job = TGeraEtiquetaTesteira::CriarEtq(etq, false);
            c.log(QStringLiteral("Fim TGeraEtiquetaTesteira.CriarEtq(etq)"));
            const ResultadoEtiqueta r = esperar(job);
            const TemposEtiqueta& t = job->tempos();
            // Marked before the result is tested, so the times of a job that did not print are
            // kept too.
            for (auto [passo, d] : {std::pair{"label-lock", t.esperaTrava},
                                    {"label-layout", t.consultaLayout},
                                    {"label-fill", t.preenchimento},
                                    {"label-send", t.envio}})
                markTime(passo, std::chrono::duration_cast<std::chrono::microseconds>(d).count());
            // A label that did not print is never counted as printed: the box is an error of the line.
            if (r.impressa) {
                impressoraVoltou(etq.portaImpressora);
                comReconexao(c, [&] { MarcarEtiquetaImpressa(c); });
                return;
            }
            motivo = r.motivo;
            // With 1 of 2 copies out, another round would print the first one again, so any
            // printed copy rules out a retry.
            copias = r.copiasImpressas;
        } catch (const std::exception& e) {
            // The box is already in stock: a lost database is this step's failure too, never the run's.
            motivo = messageOf(e);
        }
        // A job that lost the database before it printed anything prints once the database is back.
        if (copias > 0 || !banco || banco->losses() == perdas ||
            !reconexao.aguardar(DatabaseError(motivo, QStringLiteral("08006"))))
            break;
    }
    // Reached only through the break, since a printed label has already returned.
    qCWarning(lcCycle) << "box label not printed:" << motivo;
    c.cx.vERRO = erros::ERROR_9992;
    c.cx.motivoEtiqueta = motivo;
    // Its record waits for the connection to come back, so the box never stays unlabelled unrecorded;
    // its key is drawn first, so a write whose reply was lost is not written twice.
    double chave = 0;
    for (;;) {
        try {
            // Zero means no key yet: a failed draw is repeated, but once it gave 57 every later
            // round writes with 57.
            if (chave <= 0) chave = consultas::ProximoIdRegistro();
            GravarRegistroErro(c, VarianteRegistro::Etiqueta, chave);
            return;
        } catch (const DatabaseError& e) {
            // Looked at only after a failed try, so the record gets at least one attempt even when
            // a stop is already requested. Exceptions other than DatabaseError leave the loop at
            // once.
            if (c.parar()) throw ParadaNaEspera{}; // the next run finds the entry and prints its label
            qCWarning(lcCycle) << "label failure record waits for the database:" << e.message();
            std::this_thread::sleep_for(std::chrono::seconds(1));
        }
    }
}

// True says that the job ended, not that paper came out: the printed flag only decides whether
// impressoraVoltou is called.
bool ImprimirEtiquetaErro(const ContextoLinha& ctx, const Registro& linhaProducao, int qtd, double idioma,
                          const QString& numeroCaixa) {
    try {
        TEtiqueta etq;
        etq.imprimeTesteira = true;
        etq.usaSpoolImpressora = true;
        etq.portaImpressora = ctx.parametrosProducao.texto(QStringLiteral("PORTA_IMPRESSORA_1")).trimmed();
        etq.idLayoutImpressao = linhaProducao.numero(QStringLiteral("ID_LAYOUT_PRE_ETQ_ERRO"));
        etq.idLayoutImpressaoSecundaria = 0;
        etq.codigoEmpresa = EmpresaAtual();
        // A caller without a language passes 0 and gets 14.
        etq.idIdioma = idioma != 0 ? idioma : 14.0;
        etq.qtdEtiquetas = qtd;
        etq.numeroCaixa = numeroCaixa;
        etq.dataBaseName = QStringLiteral("data_base");
        etq.nomeTerminal = ctx.estacao;
        etq.janela.MostrarMensagem = avisoUmaVezPorFalha(etq.portaImpressora);
        const auto job = TGeraEtiquetaTesteira::CriarEtq(etq, false);
        if (esperar(job).impressa) impressoraVoltou(etq.portaImpressora);
        return true;
    } catch (...) {
        // Whatever was thrown ends here, without a log line or a record; false is all the caller
        // learns.
        return false;
    }
}

} // namespace korva
