#include "lotes_amostras.h"

#include "consultas_regras.h"
#include "erros_producao.h"
#include "tara_peso.h"

#include "plugin/rotinas_banco.h"

#include <cmath>

namespace korva {

namespace {

// Halves to the even neighbour, as the plant's rounding does.
double arredondar(double v) {
    return std::nearbyint(v);
}

// Order control: the order must not exceed what it may still separate, and the line's earlier
// active order of the product and destination must be finished first.
QString controleOrdem(Ciclo& c, const Registro& destino, const Registro& lote, const Registro& estatistica,
                      double op, double liquido, double media) {
    const TCaixa& cx = c.cx;
    if (lote.numero(QStringLiteral("ID_LOTE_SEPARACAO")) != 0 &&
        estatistica.numero(QStringLiteral("TOTAL_PESO_LIQUIDO")) + liquido >
            destino.numero(QStringLiteral("QUANTIDADE_PRODUZIR")))
        return erros::ERROR_0021;
    const std::vector<Registro> ativas = consultas::BuscaOPAtiva(
        Variant(cx.FSequencialProduto), cx.vLinhaProducao, destino.valor(QStringLiteral("ID_DESTINO_ABATE")),
        cx.data_producao.toDateTime());
    for (const Registro& r : ativas)
        if (r.numero(QStringLiteral("ID_TABELA_PCP")) == op &&
            r.numero(QStringLiteral("RESTANTE")) - liquido < 0)
            return erros::ERROR_0021;
    for (const Registro& r : ativas)
        if (r.numero(QStringLiteral("RESTANTE")) - media > 0 &&
            r.numero(QStringLiteral("PESO_LIQUIDO")) > 0 && r.numero(QStringLiteral("ID_TABELA_PCP")) != op)
            return erros::erro0022(r.texto(QStringLiteral("ID_TABELA_PCP")),
                                   r.numero(QStringLiteral("RESTANTE")));
    return {};
}

} // namespace

void SepararLoteAmostras(Ciclo& c) {
    TCaixa& cx = c.cx;
    if (!cx.vERRO.isEmpty()) return;
    const double op = cx.numero_op.toDouble();
    const Variant produto(cx.FSequencialProduto);
    const DateTime dia = cx.data_producao.toDateTime();
    const double liquido = cx.Peso_Gravar;

    const Registro destino = consultas::DestinoOP(Variant(op), produto);
    if (destino.vazio() || destino.numero(QStringLiteral("UTILIZA_SEPARACAO_LOTE")) != 1) return;

    consultas::BloquearLotes(produto, dia);
    Registro lote = consultas::LoteAtual(produto, dia);
    const double chaveAtual = lote.numero(QStringLiteral("ID_LOTE_SEPARACAO"));
    const double qtdAmostras = consultas::QtdAmostras(chaveAtual);
    const Registro estatistica = consultas::EstatisticaPreEtiqueta(produto, 0, op, dia);
    const double media = estatistica.numero(QStringLiteral("MEDIA_PESO_LIQUIDO"));
    const bool porOp = destino.numero(QStringLiteral("CONTROLE_LOTE_POR_OP")) == 1;

    if (porOp) {
        cx.vERRO = controleOrdem(c, destino, lote, estatistica, op, liquido, media);
        if (!cx.vERRO.isEmpty()) return;
    }

    const DateTime agora = DataHoraServidor();
    const double totalLiquido = estatistica.numero(QStringLiteral("TOTAL_PESO_LIQUIDO"));
    // A stop time left empty reads 0: every box then starts a lot.
    const double parada = agora.days - estatistica.valor(QStringLiteral("DATA_CRIACAO")).toDateTime().days;
    const bool novoLote = (totalLiquido + liquido > lote.numero(QStringLiteral("PESO_LIMITE_LOTE")) &&
                           lote.numero(QStringLiteral("TOTAL_AMOSTRAS")) <= qtdAmostras) ||
                          parada > destino.numero(QStringLiteral("TEMPO_PARADA_LOTE"));
    double chave = 0, automaticas = 0, amostrasDoLote = 0;
    if (novoLote) {
        if (chaveAtual != 0) consultas::FecharLote(chaveAtual);
        consultas::NovoLote n;
        n.idLoteSeparacao = ProximoValorSequence(QStringLiteral("KORVA_PCP.SQ_LOTE_SEPARACAO"));
        n.codigoEmpresa = cx.codigoEmpresaLinha;
        n.dataLote = dia;
        n.sequencialProduto = produto;
        n.pesoLimiteLote = porOp ? destino.numero(QStringLiteral("QUANTIDADE_PRODUZIR"))
                                 : destino.numero(QStringLiteral("QTDE_MAXIMA_KG_LOTE"));
        n.pesoProduzido = liquido;
        n.totalAmostras = destino.numero(QStringLiteral("COLETA_PRIMEIRA_CAIXA_LOTE")) +
                          destino.numero(QStringLiteral("COLETA_ULTIMA_CAIXA_LOTE")) +
                          destino.numero(QStringLiteral("QTDE_CAIXA_COLETA_LOTE"));
        consultas::InserirLoteSeparacao(n);
        chave = n.idLoteSeparacao;
        cx.sequenciaEtiqueta = 1;
        lote = consultas::LotePorChave(chave);
        // The new lot has no sample yet: its own count, not the closed lot's, decides the last box.
        amostrasDoLote = 0;
    } else {
        chave = chaveAtual;
        cx.sequenciaEtiqueta = estatistica.numero(QStringLiteral("ULTIMA_SEQUENCIA")) + 1;
        automaticas = estatistica.numero(QStringLiteral("TOTAL_AMOSTRA_AUTOMATICA"));
        const bool cheio = totalLiquido + liquido + media > lote.numero(QStringLiteral("PESO_LIMITE_LOTE"));
        consultas::AdicionarAoLote(chave, liquido, cheio ? QStringLiteral("F") : QStringLiteral("A"));
        amostrasDoLote = qtdAmostras;
    }
    cx.idLoteSeparacao = chave;

    consultas::AlteracaoPreEtiqueta a;
    a.idPreEtiqueta = cx.FNumeroCaixa.toDouble();
    a.pesoLiquido = liquido;
    a.tara = cx.p_tara;
    a.pecas = cx.FPecas.trimmed().isEmpty() ? Variant::null() : Variant(numeroDoRegistro(cx.FPecas));
    a.idLoteSeparacao = chave;
    a.dataCriacao = agora;
    a.sequenciaEtiqueta = cx.sequenciaEtiqueta;
    a.idTabelaPcp = Variant(op);

    const Registro anterior = consultas::EstatisticaPreEtiqueta(produto, a.idPreEtiqueta, 0, dia);
    a.amostra = QStringLiteral("N");
    a.amostraAutomatica = anterior.valor(QStringLiteral("AMOSTRA_AUTOMATICA"));
    a.dataSeparacaoAmostra = anterior.valor(QStringLiteral("DATA_SEPARACAO_AMOSTRA"));
    a.userSeparacaoAmostra = anterior.valor(QStringLiteral("USER_SEPARACAO_AMOSTRA"));

    const double limite = lote.numero(QStringLiteral("PESO_LIMITE_LOTE"));
    const double produzido = lote.numero(QStringLiteral("PESO_PRODUZIDO"));
    const double quantidadeProduzir = destino.numero(QStringLiteral("QUANTIDADE_PRODUZIR"));
    if (destino.numero(QStringLiteral("UTILIZA_COLETA_LOTE")) == 1) {
        const double primeira = destino.numero(QStringLiteral("COLETA_PRIMEIRA_CAIXA_LOTE"));
        bool marcar = false;
        if (primeira == 1 && cx.sequenciaEtiqueta == 1) {
            marcar = true;
        } else if (destino.numero(QStringLiteral("COLETA_ULTIMA_CAIXA_LOTE")) == 1 &&
                   (produzido + media == limite || produzido + media >= quantidadeProduzir)) {
            marcar = true;
        } else if (destino.numero(QStringLiteral("COLETA_ALEATORIA_CAIXA_LOTE")) == 1) {
            const double n = arredondar(destino.numero(QStringLiteral("QTDE_CAIXA_COLETA_LOTE")));
            // No collections per lot means no random sample (and no division by zero).
            if (n != 0) {
                double passo = arredondar(limite / n);
                const double k = automaticas - primeira + 1;
                if (k > 1) passo = k * passo;
                marcar = arredondar(produzido) >= passo;
            }
        } else {
            cx.vERRO = erros::ERROR_0018;
        }
        if (marcar) {
            a.amostra = QStringLiteral("S");
            a.amostraAutomatica = Variant(1);
            a.dataSeparacaoAmostra = Variant(agora);
            a.userSeparacaoAmostra = Variant(UsuarioBanco());
            cx.vERRO = erros::ERROR_0020;
        }
    }
    cx.amostra = a.amostra;

    const double liquidoAnterior = anterior.numero(QStringLiteral("TOTAL_PESO_LIQUIDO"));
    a.ultimaEtiquetaLote = (lote.numero(QStringLiteral("TOTAL_AMOSTRAS")) <= amostrasDoLote ||
                            produzido + media >= quantidadeProduzir || liquidoAnterior + liquido > limite)
                               ? 1
                               : 0;
    cx.ultimaEtiquetaLote = a.ultimaEtiquetaLote;
    consultas::AlterarPreEtiqueta(a);
}

} // namespace korva
