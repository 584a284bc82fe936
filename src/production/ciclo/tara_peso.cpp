/*
 * Works out a box's tare, then turns its gross weight into the weight to be stored, checking
 * pieces and weight on the way. CalcularTara reads the product's detail record and leaves the
 * total in cx.p_tara; AplicarRegrasPeso later subtracts that total from cx.Peso_Gravar, so the
 * detail and tare must be in place first. Both work on the box inside Ciclo: a broken rule is
 * reported through cx.vERRO, while a piece text that is no number throws.
 */
#include "tara_peso.h"

#include "consultas_regras.h"
#include "erros_producao.h"

#include "platform/errors.h"
#include "platform/format.h"

namespace korva {

double numeroDoRegistro(const QString& texto) {
    const std::optional<double> n = tryStrToFloat(texto.trimmed());
    if (!n) throw Error(QStringLiteral("'%1' is not a valid floating point value").arg(texto));
    return *n;
}

Variant pecasDaTara(const QString& pecas) {
    // Without a piece count the packaging's own count applies; never the previous box's.
    if (pecas.isEmpty() || pecas == QLatin1String("0")) return Variant::null();
    const std::optional<double> n = tryStrToFloat(pecas.trimmed());
    return n ? Variant(*n) : Variant::null();
}

void CalcularTara(Ciclo& c) {
    TCaixa& cx = c.cx;
    // Cleared before the empty-detail return, so a box without detail has a tare of 0.
    cx.p_pesoCarretilha = cx.p_pesoGancheira = cx.peso_embalagem_externa = cx.tara_embalagem = 0;
    cx.taraAgregada = cx.peso_embalagem_agregado = cx.p_tara = 0;
    double deducao = 0;
    const Registro& d = cx.detalhe;
    if (d.vazio()) return;

    // The tare was read with the detail, for these pieces; a piece text that is no number ends the run here.
    if (!cx.FPecas.isEmpty() && cx.FPecas != QLatin1String("0")) numeroDoRegistro(cx.FPecas);
    cx.vUtilizaEmbalagemPlastica = d.numero(QStringLiteral("UTILIZA_EMBALAGEM_PLASTICA"));
    cx.peso_embalagem_externa = d.numero(QStringLiteral("PESO_EMBALAGEM"));
    cx.tara_embalagem = d.numero(QStringLiteral("TARA_EMBALAGEM"));
    // With a plastic bag the tare drops by the outer packaging's weight less the bag's: outer 0.5,
    // bag 0.1 and a total of 0.6 give 0.6 - 0.4 = 0.2.
    if (cx.vUtilizaEmbalagemPlastica == 1) {
        cx.peso_embalagem_agregado = d.numero(QStringLiteral("PESO_EMBALAGEM_PLASTICA"));
        cx.taraAgregada = cx.peso_embalagem_externa;
        deducao = cx.peso_embalagem_externa - cx.peso_embalagem_agregado;
    }
    const double prg = d.numero(QStringLiteral("TARA_EMBALAGEM_PRG"));
    cx.p_tara = (prg > 0 ? prg : d.numero(QStringLiteral("TARA_TOTAL"))) - deducao;

    if (d.texto(QStringLiteral("TIPO_CLASSIFICACAO")) == QLatin1String("CCO")) {
        // The line parameter is the fallback; a detail value above 0 replaces it, and the hanger
        // below follows the same rule.
        cx.p_pesoCarretilha = c.ctx.parametros.numero(QStringLiteral("TARA_CARRETILHA"));
        if (d.numero(QStringLiteral("TARA_CARRETILHA")) > 0)
            cx.p_pesoCarretilha = d.numero(QStringLiteral("TARA_CARRETILHA"));
        if (d.numero(QStringLiteral("UTILIZA_GANCHEIRA")) == 1) {
            cx.p_pesoGancheira = c.ctx.parametros.numero(QStringLiteral("TARA_GANCHEIRA"));
            if (d.numero(QStringLiteral("TARA_GANCHEIRA")) > 0)
                cx.p_pesoGancheira = d.numero(QStringLiteral("TARA_GANCHEIRA"));
        }
    }
    cx.p_tara = cx.p_tara + cx.p_pesoCarretilha + cx.p_pesoGancheira;
}

double SugerePesoPadrao(const QString& codigoProduto) {
    try {
        return consultas::PesoLiquidoProduto(codigoProduto).numero(QStringLiteral("PESO_LIQUIDO"));
    } catch (const std::exception&) {
        return 0; // a suggestion only: the operator types the weight otherwise
    }
}

void AplicarRegrasPeso(Ciclo& c) {
    TCaixa& cx = c.cx;
    if (!cx.vERRO.isEmpty()) return;
    const Registro& d = cx.detalhe;

    // An item without a maximum (0) rejects every box that has pieces.
    const double pecas = numeroDoRegistro(cx.FPecas);
    if (pecas < cx.peca_minima) {
        cx.vERRO = erros::ERROR_0011;
        return;
    }
    if (pecas > cx.peca_maxima) {
        cx.vERRO = erros::ERROR_0012;
        return;
    }

    // Must happen once per box, since a second pass would take the tare off again. A box refused
    // for its pieces returns earlier and keeps its gross weight.
    cx.Peso_Gravar = cx.Peso_Gravar - cx.p_tara;

    if (d.numero(QStringLiteral("PERMITE_PESO_PADRAO")) == 1 &&
        d.texto(QStringLiteral("TIPO_PESO_PADRAO")) == QLatin1String("V")) {
        const double padrao = d.numero(QStringLiteral("PESO_LIQUIDO"));
        cx.vPesoPadraoReal = cx.Peso_Gravar;
        cx.pesopadraoMinimo = padrao - d.numero(QStringLiteral("VARIACAO_PESO_PADRAO_MINIMO"));
        cx.pesopadraoMaximo = padrao + d.numero(QStringLiteral("VARIACAO_PESO_PADRAO_MAXIMO"));
        // Both limits are inclusive: standard 10 with variations 0.2 and 0.3 accepts 9.8 to 10.3,
        // so 10.25 is stored as 10 and 10.4 gets ERROR_0015, with Peso_Gravar still the net
        // weight.
        if (cx.Peso_Gravar < cx.pesopadraoMinimo || cx.Peso_Gravar > cx.pesopadraoMaximo) {
            cx.vERRO = erros::ERROR_0015;
            return;
        }
        cx.Peso_Gravar = padrao;
    } else {
        // Limits derived from the product's gross weight are still compared with the net weight.
        if (cx.Peso_Gravar < cx.peso_minimo) {
            cx.vERRO = erros::ERROR_0008;
            return;
        }
        if (cx.Peso_Gravar > cx.peso_maximo) {
            cx.vERRO = erros::ERROR_0009;
            return;
        }
    }

    const QString codigo = cx.FCodigoProduto.trimmed();
    if (cx.utilizaControlePC && !codigo.isEmpty()) {
        const double restante =
            consultas::QuantidadePcRestante(d.valor(QStringLiteral("ID_ITEM_TABELA_PCP")), codigo);
        // A box that uses up exactly what remains passes: with 12 left, 12 pieces are accepted and
        // 13 are refused.
        if (pecas > restante) cx.vERRO = erros::ERROR_0017;
    }
}

} // namespace korva
