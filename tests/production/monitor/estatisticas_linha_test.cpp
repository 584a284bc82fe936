#include "production/monitor/estatisticas_linha.h"

#include "platform/format.h"
#include "printers.h"

#include <gtest/gtest.h>

namespace korva {
namespace {

using namespace std::chrono_literals;

TEST(EstatisticasLinha, ContaPorMinutoAceitasERejeicoesPrincipais) {
    FormatSettings::global().decimalSeparator = QLatin1Char(',');
    EstatisticasLinha e;
    const auto t0 = EstatisticasLinha::Relogio::time_point{} + 1h;
    e.iniciar(t0);
    struct {
        int segundos;
        const char* erro;
        double peso, ms;
    } caixas[] = {
        {10, "", 14.4, 30},
        {20, "ERROR_0008: Peso abaixo do permitido", 4.4, 12},
        {30, "", 15.1, 25},
        {40, "ERROR_0008: Peso abaixo do permitido", 4.0, 11},
        {90, "ERROR_0005: Código com etiqueta de caixa gerada (Caixa já utilizada)", 0, 9},
        {100, "", 14.9, 28},
    };
    for (const auto& c : caixas)
        e.registrar(QString::fromUtf8(c.erro), c.peso, c.ms, t0 + std::chrono::seconds(c.segundos));
    const auto agora = t0 + 120s;
    EXPECT_EQ(e.aceitas(), 3);
    EXPECT_EQ(e.rejeitadas(), 3);
    EXPECT_EQ(e.principaisRejeicoes(), QStringLiteral("0008×2 0005×1"));
    EXPECT_DOUBLE_EQ(e.ultimoPesoLiquido(), 14.9); // the last accepted box's
    EXPECT_DOUBLE_EQ(e.caixasPorMinutoDesdeInicio(agora), 3.0);
    EXPECT_DOUBLE_EQ(e.caixasPorMinutoUltimoMinuto(agora), 2.0); // boxes at 90 s and 100 s
    const EstatisticasLinha::Faixa f = e.faixa(agora);
    EXPECT_EQ(f.caixasMinuto, QStringLiteral("2,0 / 3,0"));
    EXPECT_EQ(f.aceitas, QStringLiteral("3"));
    EXPECT_EQ(f.rejeitadas, QStringLiteral("3: 0008×2 0005×1"));
    EXPECT_EQ(f.ultimoLiquido, QStringLiteral("14,900 kg"));
    EXPECT_EQ(f.tempoProprio, QStringLiteral("28 ms"));
    e.iniciar(agora);
    EXPECT_EQ(e.aceitas() + e.rejeitadas(), 0);
}

// Nothing is shown before the first box, and in the first minute the boxes are counted, not extrapolated
// to a rate: one box after 2 s is "1 em 2 s", never "30,0".
TEST(EstatisticasLinha, EmBrancoAteAPrimeiraCaixaEContadaNoPrimeiroMinuto) {
    FormatSettings::global().decimalSeparator = QLatin1Char(',');
    EstatisticasLinha e;
    const auto t0 = EstatisticasLinha::Relogio::time_point{} + 1h;
    e.iniciar(t0);
    const EstatisticasLinha::Faixa vazia = e.faixa(t0 + 5s);
    for (const QString& texto :
         {vazia.caixasMinuto, vazia.aceitas, vazia.rejeitadas, vazia.ultimoLiquido, vazia.tempoProprio})
        EXPECT_TRUE(texto.isEmpty()) << texto.toStdString();

    e.registrar(QStringLiteral("ERROR_0008: Peso abaixo do permitido"), 4.0, 12, t0 + 2s);
    EstatisticasLinha::Faixa f = e.faixa(t0 + 2s);
    EXPECT_EQ(f.caixasMinuto, QStringLiteral("1 em 2 s"));
    EXPECT_EQ(f.aceitas, QStringLiteral("0"));
    EXPECT_EQ(f.rejeitadas, QStringLiteral("1: 0008×1"));
    EXPECT_EQ(f.ultimoLiquido, QString()) << "no accepted box has a net weight yet";
    EXPECT_EQ(f.tempoProprio, QStringLiteral("12 ms"));

    e.registrar(QString(), 14.0, 10, t0 + 4s);
    f = e.faixa(t0 + 59s);
    EXPECT_EQ(f.caixasMinuto, QStringLiteral("2 em 59 s"));
    EXPECT_EQ(f.ultimoLiquido, QStringLiteral("14,000 kg"));
    EXPECT_EQ(f.rejeitadas, QStringLiteral("1: 0008×1"));
    EXPECT_EQ(e.faixa(t0 + 60s).caixasMinuto, QStringLiteral("2,0 / 2,0")); // a minute run: rates
    EXPECT_EQ(e.faixa(t0 + 90s).caixasMinuto, QStringLiteral("0,0 / 1,3")); // both older than a minute
}

// A box whose label failed is in stock: counted apart from the rejected ones, and accepted once its label
// is reprinted. A box of another run, or one reprinted twice, moves nothing.
TEST(EstatisticasLinha, SemEtiquetaContadaAParteEAceitaAposReimpressao) {
    EstatisticasLinha e;
    const auto t0 = EstatisticasLinha::Relogio::time_point{} + 1h;
    e.iniciar(t0);
    const QString semEtiqueta = QStringLiteral("ERROR_9992: Erro na impressão da etiqueta testeira");
    e.registrar(semEtiqueta, 14.0, 10, t0 + 1s, 41);
    e.registrar(semEtiqueta, 14.0, 10, t0 + 2s, 42);
    e.registrar(semEtiqueta, 0, 10, t0 + 3s, 0); // no entry: the label step failed before it
    EstatisticasLinha::Faixa f = e.faixa(t0 + 4s);
    EXPECT_EQ(f.semEtiqueta, QStringLiteral("2"));
    EXPECT_EQ(f.aceitas, QStringLiteral("0"));
    EXPECT_EQ(f.rejeitadas, QStringLiteral("1: 9992×1"));
    EXPECT_EQ(e.caixas(), 3);

    EXPECT_TRUE(e.etiquetaReimpressa(41));
    EXPECT_FALSE(e.etiquetaReimpressa(41));
    EXPECT_FALSE(e.etiquetaReimpressa(7));
    f = e.faixa(t0 + 5s);
    EXPECT_EQ(f.semEtiqueta, QStringLiteral("1"));
    EXPECT_EQ(f.aceitas, QStringLiteral("1"));
    EXPECT_EQ(e.caixas(), 3);
}

} // namespace
} // namespace korva
