#include "turno.h"

#include "ciclo.h"
#include "erros_producao.h"
#include "etiqueta_caixa.h"
#include "get_value.h"
#include "lotes_amostras.h"
#include "ordem_produto.h"
#include "registros_producao.h"
#include "tara_peso.h"
#include "verificacoes_pre_etiqueta.h"

#include "platform/db/database.h"
#include "platform/db/transaction.h"
#include "platform/logging.h"
#include "labels/U_GeraEtiquetaProducao.h"
#include "production/linhas/tipo_linha.h"
#include "plugin/rotinas_banco.h"

#include <algorithm>
#include <chrono>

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

// The box's checks and rules in their order; the first failure sets vERRO and skips the rest.
void verificarCaixa(Ciclo& c) {
    VerificacoesPreEtiqueta(c);
    if (!c.cx.vERRO.isEmpty()) return;
    definirOrigem(c);
    CarregarProduto(c, c.cx.FCodigoProduto);
    if (!c.cx.vERRO.isEmpty()) return;
    definirAlmoxarifado(c);
    AplicarRegrasPeso(c);
    if (!c.cx.vERRO.isEmpty()) return;
    SepararLoteAmostras(c);
}

// Tells the window the box is done, with our own time on it since its record came: the confirmation
// pause of each label printed for it is the operator's, not ours.
void concluir(Ciclo& c, std::chrono::steady_clock::time_point inicio, int etiquetas) {
    double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - inicio).count();
    ms -= etiquetas * double(pausaConfirmacao().count());
    c.janela.caixaConcluida(c.cx.vERRO, c.cx.Peso_Gravar, std::max(ms, 0.0));
}

db::Database& banco() {
    db::Database* d = db::Database::find(QStringLiteral("Data_Base"));
    if (!d) throw Error(QStringLiteral("Conexão Data_Base não encontrada"));
    return *d;
}

} // namespace

void executarTurno(Ciclo& c) {
    TCaixa& cx = c.cx;
    // The reader's queued pre-labels and the scale's stamped packet outlive the turn: the weighing
    // keeps only what came since its pre-label.
    cx = TCaixa{};
    cx.FRetorno = GetValue(c);
    const auto inicio = std::chrono::steady_clock::now();
    if (!cx.FRetorno.isEmpty()) markTime("taken");
    double idRegistroErro = 0;

    if (!cx.FRetorno.isEmpty()) {
        c.log(QStringLiteral("Valor Retorno GetValue(PLC) valido: ") + cx.FRetorno);
        c.janela.definirStatus(c.tipoLinha().processando());
        guardarRegistroAnterior(c);

        // A box's lot and pre-label writes, entry, item closing and record commit together, so a box is
        // never half-written: a re-read of its pre-label finds either all of it or nothing.
        // The transaction holds the connection until it ends: the label job's statements must come after.
        {
            db::Transaction tr(banco());
            verificarCaixa(c);
            if (cx.vERRO.isEmpty())
                GravarProducaoCaixa(c);
            else
                idRegistroErro = GravarRegistroErro(c, VarianteRegistro::Ciclo);
            try {
                tr.commit();
                markTime("committed");
            } catch (...) {
                cx.vIdLoteEntrada = 0; // the entry did not happen: no record may name it
                throw;
            }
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
            idRegistroErro = GravarRegistroErro(c, VarianteRegistro::Ciclo);
        }
    } else if (cx.vERRO.isEmpty()) {
        return; // no new box
    } else {
        idRegistroErro = GravarRegistroErro(c, VarianteRegistro::Ciclo);
    }

    guardarRegistroAnterior(c);
    int etiquetas = 0;
    if (c.estado.vImprimiEtiquetaErro == 1 && !cx.semCaixa &&
        c.janela.impressaoErro(1, cx.idioma_padrao, QString::number(qint64(idRegistroErro)), cx.linha))
        ++etiquetas;
    responderEAguardar(c);
    c.janela.atualizarGrade();
    concluir(c, inicio, etiquetas);
}

} // namespace korva
