// The label parameter set: the values a layout's statement may ask for, by name.

#include "labels/U_GeraEtiquetaProducao.h"
#include "labels/etiqueta_zpl.h"
#include "labels/valores_etiqueta.h"
#include "plugin/rotinas_banco.h"

#include <cmath>

namespace korva {

// Builds the list without computing the costly values: each entry holds a function that
// ImprimirModelo calls only if the statement names the parameter. Some of these functions capture
// this, so the list must not outlive the object, and they read etiqueta when called, not when the
// list is built.
std::vector<TGeraEtiquetaTesteira::ParametroEtiqueta> TGeraEtiquetaTesteira::ParametrosEtiqueta(bool modelo) {
    using namespace tipo_dados;
    const TEtiqueta& e = etiqueta;
    const bool interna = e.etiquetaInterna;
    // The company of the line; a field layout falls back on the record's company also when the line
    // has none.
    const auto empresaDaLinha = [this, modelo]() -> Variant {
        // Without a line there is nothing to look up, so the record's own company is used for both
        // kinds of layout.
        if (etiqueta.idLinhaProducao == 0) return comoReal(etiqueta.codigoEmpresa);
        const double linha = static_cast<double>(etiqueta.idLinhaProducao);
        const Variant v = cache_->valor(QStringLiteral("empresa da linha ") + QString::number(linha, 'f', 0), [linha] {
            return BuscarValorCampo(QStringLiteral("KORVA_PCP.LINHA_PRODUCAO"), QStringLiteral("CODIGO_EMPRESA"),
                                    QStringLiteral("ID_LINHA_PRODUCAO"), linha);
        });
        if (v.isEmptyOrNull() || v.toString().isEmpty())
            return modelo ? Variant::null() : comoReal(etiqueta.codigoEmpresa);
        return comoReal(v);
    };
    const auto maquina = [this] {
        return cache_->valor(QStringLiteral("maquina"), [] {
            // Both sides of the comparison are in upper case, so the station matches however its
            // name was typed. The result becomes text to agree with the parameter's declared type.
            return Variant(BuscarValorCampo(QStringLiteral("KORVA_PCP.PARAMETRO_BALANCA"),
                                            QStringLiteral("ID_PARAMETRO_BALANCA"), QStringLiteral("upper(ESTACAO)"),
                                            NomeEstacao().toUpper())
                               .toString());
        });
    };
    // These helpers copy the value into the returned function, so a later change to etiqueta does
    // not reach entries made with them.
    const auto vReal = [](double v) { return [v] { return Variant(v); }; };
    const auto vTexto = [](const QString& v) { return [v] { return Variant(v); }; };
    const auto vData = [](DateTime d) { return [d] { return Variant(d); }; };
    const auto vVariante = [](const Variant& v) { return [v] { return comoReal(v); }; };

    std::vector<ParametroEtiqueta> p = {
        {QStringLiteral("ID_LOTE_ENTRADA"), real, vVariante(e.idLoteEntrada)},
        {QStringLiteral("NUMERO_CAIXA"), texto, vTexto(e.numeroCaixa)},
        {QStringLiteral("ID_IDIOMA"), real, vVariante(e.idIdioma)},
        {QStringLiteral("MAQUINA"), texto, maquina},
        {QStringLiteral("DATA_IMPRESSA"), dataHora, vData(e.dataImpressa)},
        {QStringLiteral("DATA_PRODUCAO"), dataHora, vData(e.dataProducao)},
    };
    // Carries the same production date as DATA_PRODUCAO, under a second name that only templates
    // are offered.
    if (modelo) p.push_back({QStringLiteral("DATA"), dataHora, vData(e.dataProducao)});
    // The whole part counts days and the fraction is the time of day. A field layout gets
    // midnight, 45000.75 becoming 45000, while a template keeps the time.
    const DateTime validade = modelo ? e.dataValidade : DateTime(std::floor(e.dataValidade.days));
    p.insert(p.end(), {
        {QStringLiteral("PESO"), real, vReal(static_cast<double>(e.pesoLiquido))},
        {QStringLiteral("NUMERO_LOTE"), real, vReal(e.numeroLote)},
        {QStringLiteral("DATA_VALIDADE"), dataHora, vData(validade)},
        {QStringLiteral("QUANTIDADE"), real, vReal(e.qtdPC)},
        {QStringLiteral("CODIGO_PRODUTO"), texto, vTexto(e.codigoProduto)},
        {QStringLiteral("TARA_CAIXA"), real, vReal(static_cast<double>(e.taraCaixa))},
        {QStringLiteral("TARA_EMBALAGEM"), real, vReal(static_cast<double>(e.taraEmbalagem))},
        {QStringLiteral("PESO_BRUTO"), real, vReal(static_cast<double>(e.pesoBruto))},
        {QStringLiteral("PESO_LIQUIDO"), real, vReal(static_cast<double>(e.pesoLiquido))},
        {QStringLiteral("SEQUENCIAL_PRODUTO"), real, vReal(e.sequencialProduto)},
        {QStringLiteral("CODIGO_EMPRESA"), real, empresaDaLinha},
    });
    // Left out for an internal template because the block at the end adds EMPRESA as text holding
    // the product code. ImprimirModelo keeps the first entry of a name, so adding it here too
    // would make the company win.
    if (!(modelo && interna)) p.push_back({QStringLiteral("EMPRESA"), real, empresaDaLinha});
    p.insert(p.end(), {
        {QStringLiteral("CLIENTE"), real, vVariante(e.codigoCliente)},
        {QStringLiteral("CODIGO_FABRICA"), texto, vTexto(e.codigoFabricaCodBar)},
        {QStringLiteral("PRODUTO_SIMILAR"), texto, vTexto(e.codigoProdutoSimilar.toString())},
        {QStringLiteral("SEQUENCIAL_PRODUTO_SIMILAR"), real, vVariante(e.sequencialProdutoSimilar)},
        {QStringLiteral("ID_CARCACA_PESAGEM"), real, vVariante(e.idCarcacaPesagem)},
        {QStringLiteral("CRACHA"), texto, vTexto(e.cracha)},
        {QStringLiteral("DATA_ABATE"), dataHora, [v = e.dataAbate] { return v; }},
        {QStringLiteral("EMPRESA_CONECTADA"), real, [this] { return comoReal(EmpresaConectada()); }},
        {QStringLiteral("ID_PALLET"), real, vVariante(e.idPallet)},
        {QStringLiteral("ID_GANCHEIRA"), real, vVariante(e.idGancheira)},
        {QStringLiteral("BANDA"), inteiro, [b = e.banda] { return Variant(b); }},
    });
    if (modelo) {
        p.insert(p.end(), {
            {QStringLiteral("RASTREABILIDADE"), texto, vTexto(e.rastreabilidade)},
            {QStringLiteral("ID_TABELA_PCP"), real, vVariante(e.idTabelaPcp)},
            {QStringLiteral("ID_ITEM_TABELA_PCP"), real, vVariante(e.idItemTabelaPcp)},
        });
        if (interna) {
            // Copied once, so both names below give the same count even if the member changes
            // before the values are asked for.
            const int n = quantidadeEtiquetasInternas;
            p.insert(p.end(), {
                {QStringLiteral("REPRESENTANTE"), inteiro, [n] { return Variant(n); }},
                {QStringLiteral("QUANTIDADE_ETIQUETAS"), inteiro, [n] { return Variant(n); }},
                {QStringLiteral("EMPRESA"), texto, vTexto(e.codigoProduto)},
                {QStringLiteral("CODIGO_BARRA"), texto, vTexto(e.codigoBarrasEtiquetaInterna)},
            });
        }
    }
    return p;
}

} // namespace korva
