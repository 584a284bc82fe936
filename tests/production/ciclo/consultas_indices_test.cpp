#include "regras_caixa_fixture.h"

#include "production/ciclo/consultas_regras.h"

#include "plano_consulta.h"

#include <QRegularExpression>

using namespace korva;

// Every per-box statement of the box rules finds its rows through an index: with sequential scans
// priced out, a table the statement would still scan whole has no index for it.
TEST_F(RegrasCaixa, EveryPerBoxStatementUsesAnIndex) {
    pq::Conn conexao = plant.connect();
    PGconn* c = conexao.get();
    pq::exec(c, "set enable_seqscan = off");
    const QRegularExpression varredura(QStringLiteral(
        "Seq Scan on "
        "(pre_etiqueta|lote_separacao|lote_entrada|producao_automatica|tabela_pcp|item_tabela_pcp|"
        "historico_horas_tabela_pcp|clausula_in_dados|produto)\\b"));
    for (const consultas::ConsultaNomeada& consulta : consultas::consultasPorCaixa()) {
        SCOPED_TRACE(consulta.nome);
        const test::PlanoConsulta plano = test::explicarConsulta(c, consulta.sql, [](const QString& n) {
            if (n.startsWith(QLatin1String("data")) || n.contains(QLatin1String("_data")))
                return QStringLiteral("public.trunc(korva.sysdate())");
            if (n == QLatin1String("ordens")) return QStringLiteral("'{4}'");
            if (n == QLatin1String("codigo_produto")) return QStringLiteral("'1004'");
            if (n == QLatin1String("origem") || n == QLatin1String("amostra")) return QStringLiteral("'P'");
            return QStringLiteral("'4'");
        });
        ASSERT_TRUE(plano.ok) << plano.texto.toStdString();
        EXPECT_FALSE(varredura.match(plano.texto).hasMatch()) << plano.texto.toStdString();
    }
}
