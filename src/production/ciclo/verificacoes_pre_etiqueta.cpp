#include "verificacoes_pre_etiqueta.h"

#include "campos_registro.h"
#include "ciclo.h"
#include "constantes_execucao.h"
#include "consultas_aquisicao.h"
#include "erros_producao.h"
#include "leituras_antecipadas.h"

#include "platform/format.h"
#include "production/linhas/tipo_linha.h"
#include "weighing/Rotinas.h"

namespace korva {

namespace {

bool codigoProduto(Ciclo& c) {
    const QString campo = c.cx.FRetorno.mid(0, 9);
    c.cx.FCodigoProduto = campo.isEmpty() ? QString() : campoSemZeros(campo);
    if (c.cx.FCodigoProduto.isEmpty() || c.cx.FCodigoProduto == QLatin1String("0")) {
        c.cx.vERRO = erros::ERROR_0001;
        return false;
    }
    return true;
}

bool numeroPreEtiqueta(Ciclo& c) {
    c.cx.FNumeroCaixa = c.cx.FRetorno.mid(9, 10);
    if (c.cx.FNumeroCaixa.isEmpty() || c.cx.FNumeroCaixa == QLatin1String("0000000000")) {
        c.cx.vERRO = erros::ERROR_0001;
        return false;
    }
    return true;
}

// A record offered again to the line run that entered it, at that station, unchanged, is the same box:
// its entry stands. Another station's or line's entry, or another record on the pre-label, is a box used
// twice (ERROR_0005). A read without the weight is the same box only while its label is missing (the
// station died before printing it): once labelled, a second read may be a second box with a copied
// pre-label.
bool reenvio(Ciclo& c, double numero) {
    const Registro e =
        consultas::entradaDoReenvio(numero, c.cx.FRetorno, c.ctx.estacao, double(c.ctx.idLinhaSelecionada));
    if (e.vazio()) return false;
    if (e.numero(QStringLiteral("ETIQUETADA")) > 0 && !c.tipoLinha().registroTrazPeso()) return false;
    c.cx.vIdLoteEntrada = e.numero(QStringLiteral("ID_LOTE_ENTRADA"));
    c.cx.entrada = e;
    c.cx.numeroCaixaGerado = e.texto(QStringLiteral("NUMERO_CAIXA"));
    c.cx.reenvio = e.numero(QStringLiteral("ETIQUETADA")) > 0 ? TCaixa::Reenvio::Etiquetada
                                                              : TCaixa::Reenvio::SemEtiqueta;
    c.log(QStringLiteral("Caixa reenviada, entrada ") + e.texto(QStringLiteral("ID_LOTE_ENTRADA")) +
          (c.cx.reenvio == TCaixa::Reenvio::Etiquetada ? QStringLiteral(" com etiqueta impressa")
                                                       : QStringLiteral(" sem etiqueta impressa")));
    return true;
}

// The pre-label is locked first; what is read after the lock sees what the station that held it
// committed. `pre` keeps the pre-label and its line's company for the next step.
bool caixaNaoProduzida(Ciclo& c, Registro& pre) {
    const double numero = TextoParaNumero(c.cx.FNumeroCaixa, 0);
    const std::optional<double> chave = tryStrToFloat(c.cx.FNumeroCaixa);
    anteciparLeituras(c, numero, chave ? Variant(*chave) : Variant::null());
    consultas::bloquearPreEtiqueta(numero);
    pre = consultas::preEtiquetaDaCaixa(numero, chave ? Variant(*chave) : Variant::null(),
                                        c.ctx.linhaSelecionada.numero(QStringLiteral("CODIGO_EMPRESA")));
    // The box's one reading of the clock (see relogioDaCaixa).
    c.cx.agora = pre.valor(QStringLiteral("AGORA")).toDateTime();
    c.cx.horaTransacao = pre.texto(QStringLiteral("HORA_TRANSACAO"));
    c.cx.horaInicioDia = pre.texto(QStringLiteral("HORA_INICIO_DIA"));
    if (pre.numero(QStringLiteral("JA_PRODUZIDA")) == 1 && !reenvio(c, numero)) {
        c.cx.vERRO = erros::ERROR_0005;
        return false;
    }
    if (!chave) numeroDoCampo(c.cx.FNumeroCaixa); // a pre-label number that is no number ends the run
    return true;
}

bool preEtiquetaELinha(Ciclo& c, const Registro& pre) {
    if (pre.nulo(QStringLiteral("ID_PRE_ETIQUETA"))) {
        c.cx.vERRO = erros::ERROR_0004;
        return false;
    }
    c.cx.vLinhaProducao = int(pre.inteiro(QStringLiteral("ID_LINHA_PRODUCAO")));
    c.cx.codigoEmpresaLinha = int(pre.inteiro(QStringLiteral("CODIGO_EMPRESA")));
    c.cx.linha = linhaDaExecucao(c, c.cx.vLinhaProducao);
    if (c.cx.linha.vazio())
        c.cx.vERRO = erros::ERROR_0014;
    else
        c.estado.vImprimiEtiquetaErro = int(c.cx.linha.inteiro(QStringLiteral("IMPRIME_ETIQUETA_ERRO")));
    // A box chosen as a sample whose collection was not recorded is held back, line or not.
    if (pre.texto(QStringLiteral("AMOSTRA")) == QLatin1String("S") &&
        pre.nulo(QStringLiteral("DATA_COLETA_AMOSTRA")))
        c.cx.vERRO = erros::ERROR_0018;
    return c.cx.vERRO.isEmpty();
}

bool peso(Ciclo& c) {
    c.cx.FPeso = c.cx.FRetorno.mid(25);
    const qsizetype g = c.cx.FPeso.indexOf(QLatin1Char('g'));
    if (g >= 0) c.cx.FPeso.remove(g, 1);
    const auto gramas = tryStrToFloat(c.cx.FPeso);
    c.cx.Peso_Gravar = gramas ? *gramas / 1000 : 0;
    if (c.cx.Peso_Gravar <= 0) {
        c.cx.vERRO = erros::ERROR_0002;
        return false;
    }
    return true;
}

bool pecas(Ciclo& c) {
    c.cx.FPecas = c.cx.FRetorno.mid(22, 2);
    if (c.ctx.fornecedor == Fornecedor::Asuan &&
        (c.cx.FPecas.isEmpty() || c.cx.FPecas == QLatin1String("00"))) {
        c.cx.vERRO = erros::ERROR_0010;
        return false;
    }
    return true;
}

} // namespace

void VerificacoesPreEtiqueta(Ciclo& c) {
    if (!c.cx.vERRO.isEmpty()) return;
    Registro pre;
    codigoProduto(c) && numeroPreEtiqueta(c) && caixaNaoProduzida(c, pre) && preEtiquetaELinha(c, pre) &&
        peso(c) && pecas(c);
}

} // namespace korva
