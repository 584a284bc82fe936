/*
 * Feeds the line statistics made-up boxes at fixed times and checks counts, rates, rejection
 * ranking and the status text, with no waiting.
 */
#include "production/estatisticas_linha.h"

#include "platform/format.h"
#include "printers.h"

#include <gtest/gtest.h>

namespace korva {
namespace {

using namespace std::chrono_literals;

TEST(EstatisticasLinha, ContaPorMinutoAceitasERejeicoesPrincipais) {
    // The decimal separator is global and the expected text has decimal commas, so it is set here
    // instead of relying on what another test left.
    FormatSettings::global().decimalSeparator = QLatin1Char(',');
    EstatisticasLinha e;
    // Times are counted from an invented start, one hour after the clock's zero, so the results do
    // not depend on when the test runs.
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
    // Rejected boxes count towards the rates as well: six boxes in 120 s make 3.0 a minute,
    // although three were accepted.
    const auto agora = t0 + 120s;
    EXPECT_EQ(e.aceitas(), 3);
    EXPECT_EQ(e.rejeitadas(), 3);
    EXPECT_EQ(e.principaisRejeicoes(), QStringLiteral("0008×2 0005×1"));
    EXPECT_DOUBLE_EQ(e.ultimoPesoLiquido(), 14.9); // the last accepted box's
    EXPECT_DOUBLE_EQ(e.caixasPorMinutoDesdeInicio(agora), 3.0);
    EXPECT_DOUBLE_EQ(e.caixasPorMinutoUltimoMinuto(agora), 2.0); // boxes at 90 s and 100 s
    EXPECT_EQ(e.texto(agora), QStringLiteral("Caixas/min: 2,0 (1 min) 3,0 (início) | Aceitas 3 | Rejeitadas 3: "
                                             "0008×2 0005×1 | Último líquido 14,900 kg | Tempo próprio 28 ms"));
    e.iniciar(agora);
    EXPECT_EQ(e.aceitas() + e.rejeitadas(), 0);
}

} // namespace
} // namespace korva
