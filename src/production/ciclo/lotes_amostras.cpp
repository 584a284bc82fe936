#include "lotes_amostras.h"

#include "consultas_regras.h"
#include "erros_producao.h"
#include "ordem_produto.h"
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

// What the lot step reads before it decides: the order's destination, the product's current lot of the
// production day (locked, with the lots of the product and day), its samples, and its figures.
struct LoteDaCaixa {
    Registro destino, lote, estatistica;
    double chaveAtual = 0, qtdAmostras = 0, media = 0;
    bool porOp = false;
};

// The figures are the current lot's own: its weight, boxes, sequences and samples count every order
// that feeds it and every box of it made after midnight. A destination that separates lots per order
// counts the order's boxes alone, so another order's lot is never joined. The day's first box has no
// lot to read.
LoteDaCaixa lerLote(const Registro& destino, const Variant& produto, double op, DateTime dia) {
    LoteDaCaixa l;
    l.destino = destino;
    l.porOp = destino.numero(QStringLiteral("CONTROLE_LOTE_POR_OP")) == 1;
    l.lote = consultas::LoteAtualBloqueado(produto, dia);
    l.chaveAtual = l.lote.numero(QStringLiteral("ID_LOTE_SEPARACAO"));
    if (l.chaveAtual == 0) return l;
    l.estatistica = consultas::EstatisticaLote(l.chaveAtual, l.porOp ? op : 0);
    l.qtdAmostras = l.estatistica.numero(QStringLiteral("QTD_AMOSTRAS"));
    l.media = l.estatistica.numero(QStringLiteral("MEDIA_PESO_LIQUIDO"));
    return l;
}

// A box starts a lot when the current one cannot take its weight and has all its samples, or when the
// line stopped longer than the destination allows. A stop time left empty reads 0: every box then
// starts a lot.
bool iniciaLote(const LoteDaCaixa& l, double liquido, DateTime agora) {
    const double totalLiquido = l.estatistica.numero(QStringLiteral("TOTAL_PESO_LIQUIDO"));
    const double parada = agora.days - l.estatistica.valor(QStringLiteral("DATA_CRIACAO")).toDateTime().days;
    return (totalLiquido + liquido > l.lote.numero(QStringLiteral("PESO_LIMITE_LOTE")) &&
            l.lote.numero(QStringLiteral("TOTAL_AMOSTRAS")) <= l.qtdAmostras) ||
           parada > l.destino.numero(QStringLiteral("TEMPO_PARADA_LOTE"));
}

// Closes the current lot and opens the day's next one with this box in it; the box is its first.
// Returns the new lot's row.
Registro abrirLote(Ciclo& c, const LoteDaCaixa& l, const Variant& produto, DateTime dia, double liquido) {
    TCaixa& cx = c.cx;
    if (l.chaveAtual != 0) consultas::FecharLote(l.chaveAtual);
    consultas::NovoLote n;
    n.codigoEmpresa = cx.codigoEmpresaLinha;
    n.dataLote = dia;
    n.sequencialProduto = produto;
    n.pesoLimiteLote = l.porOp ? l.destino.numero(QStringLiteral("QUANTIDADE_PRODUZIR"))
                               : l.destino.numero(QStringLiteral("QTDE_MAXIMA_KG_LOTE"));
    n.pesoProduzido = liquido;
    n.totalAmostras = l.destino.numero(QStringLiteral("COLETA_PRIMEIRA_CAIXA_LOTE")) +
                      l.destino.numero(QStringLiteral("COLETA_ULTIMA_CAIXA_LOTE")) +
                      l.destino.numero(QStringLiteral("QTDE_CAIXA_COLETA_LOTE"));
    Registro novo;
    consultas::InserirLoteSeparacao(n, QStringLiteral("Data_Base"), &novo);
    cx.sequenciaEtiqueta = 1;
    return novo;
}

// Adds the box to the current lot, which it fills when the lot could not take one more average box.
void acrescentarAoLote(Ciclo& c, const LoteDaCaixa& l, double liquido) {
    TCaixa& cx = c.cx;
    cx.sequenciaEtiqueta = l.estatistica.numero(QStringLiteral("ULTIMA_SEQUENCIA")) + 1;
    const double totalLiquido = l.estatistica.numero(QStringLiteral("TOTAL_PESO_LIQUIDO"));
    const bool cheio = totalLiquido + liquido + l.media > l.lote.numero(QStringLiteral("PESO_LIMITE_LOTE"));
    consultas::AdicionarAoLote(l.chaveAtual, liquido, cheio ? QStringLiteral("F") : QStringLiteral("A"));
}

// Whether the destination collects this box as a sample: the lot's first box, its last, or one box
// every lot limit / collections. A destination that collects but none of those ways gives ERROR_0018.
bool coletarAmostra(Ciclo& c, const Registro& destino, const Registro& lote, double media, double automaticas) {
    const double limite = lote.numero(QStringLiteral("PESO_LIMITE_LOTE"));
    const double produzido = lote.numero(QStringLiteral("PESO_PRODUZIDO"));
    const double primeira = destino.numero(QStringLiteral("COLETA_PRIMEIRA_CAIXA_LOTE"));
    if (primeira == 1 && c.cx.sequenciaEtiqueta == 1) return true;
    if (destino.numero(QStringLiteral("COLETA_ULTIMA_CAIXA_LOTE")) == 1 &&
        (produzido + media == limite || produzido + media >= destino.numero(QStringLiteral("QUANTIDADE_PRODUZIR"))))
        return true;
    if (destino.numero(QStringLiteral("COLETA_ALEATORIA_CAIXA_LOTE")) == 1) {
        const double n = arredondar(destino.numero(QStringLiteral("QTDE_CAIXA_COLETA_LOTE")));
        // No collections per lot means no random sample (and no division by zero).
        if (n == 0) return false;
        double passo = arredondar(limite / n);
        const double k = automaticas - primeira + 1;
        if (k > 1) passo = k * passo;
        return arredondar(produzido) >= passo;
    }
    c.cx.vERRO = erros::ERROR_0018;
    return false;
}

} // namespace

void SepararLoteAmostras(Ciclo& c) {
    TCaixa& cx = c.cx;
    if (!cx.vERRO.isEmpty()) return;
    const double op = cx.numero_op.toDouble();
    const Variant produto(cx.FSequencialProduto);
    const DateTime dia = cx.data_producao.toDateTime();
    const double liquido = cx.Peso_Gravar;

    const Registro destino = consultas::DestinoOP(cx.detalhe);
    if (destino.vazio() || destino.numero(QStringLiteral("UTILIZA_SEPARACAO_LOTE")) != 1) return;

    const LoteDaCaixa l = lerLote(destino, produto, op, dia);
    if (l.porOp) {
        cx.vERRO = controleOrdem(c, destino, l.lote, l.estatistica, op, liquido, l.media);
        if (!cx.vERRO.isEmpty()) return;
    }

    const DateTime agora = relogioDaCaixa(c).agora;
    Registro lote = l.lote;
    double automaticas = 0, amostrasDoLote = 0;
    if (iniciaLote(l, liquido, agora)) {
        lote = abrirLote(c, l, produto, dia, liquido);
        // The new lot has no sample yet: its own count, not the closed lot's, decides the last box.
        amostrasDoLote = 0;
    } else {
        acrescentarAoLote(c, l, liquido);
        automaticas = l.estatistica.numero(QStringLiteral("TOTAL_AMOSTRA_AUTOMATICA"));
        amostrasDoLote = l.qtdAmostras;
    }
    const double chave = lote.numero(QStringLiteral("ID_LOTE_SEPARACAO"));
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

    const Registro anterior = consultas::EstatisticaPreEtiqueta(a.idPreEtiqueta, dia);
    a.amostra = QStringLiteral("N");
    a.amostraAutomatica = anterior.valor(QStringLiteral("AMOSTRA_AUTOMATICA"));
    a.dataSeparacaoAmostra = anterior.valor(QStringLiteral("DATA_SEPARACAO_AMOSTRA"));
    a.userSeparacaoAmostra = anterior.valor(QStringLiteral("USER_SEPARACAO_AMOSTRA"));
    if (destino.numero(QStringLiteral("UTILIZA_COLETA_LOTE")) == 1 &&
        coletarAmostra(c, destino, lote, l.media, automaticas)) {
        a.amostra = QStringLiteral("S");
        a.amostraAutomatica = Variant(1);
        a.dataSeparacaoAmostra = Variant(agora);
        a.userSeparacaoAmostra = Variant(UsuarioBanco());
        cx.vERRO = erros::ERROR_0020;
    }
    cx.amostra = a.amostra;

    // The box closes its lot when the lot has its samples, the order its quantity, or the lot its limit.
    const double limite = lote.numero(QStringLiteral("PESO_LIMITE_LOTE"));
    const double produzido = lote.numero(QStringLiteral("PESO_PRODUZIDO"));
    const double liquidoAnterior = anterior.numero(QStringLiteral("TOTAL_PESO_LIQUIDO"));
    a.ultimaEtiquetaLote = (lote.numero(QStringLiteral("TOTAL_AMOSTRAS")) <= amostrasDoLote ||
                            produzido + l.media >= destino.numero(QStringLiteral("QUANTIDADE_PRODUZIR")) ||
                            liquidoAnterior + liquido > limite)
                               ? 1
                               : 0;
    cx.ultimaEtiquetaLote = a.ultimaEtiquetaLote;
    consultas::AlterarPreEtiqueta(a);
}

} // namespace korva
