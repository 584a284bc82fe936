/*
 * Asks PostgreSQL for the plan of each per-box query and fails when the plan reads one of the
 * listed tables from end to end. Each query has its named parameters turned into positional ones,
 * is prepared on a single connection, and is then explained with sample values. Nothing is
 * executed, so the values need to fit the parameter types but need not match rows.
 */
#include "regras_caixa_fixture.h"

#include "production/consultas_regras.h"

#include <QRegularExpression>

using namespace korva;

// Every per-box statement of the box rules finds its rows through an index: with sequential scans
// priced out, a table the statement would still scan whole has no index for it.
TEST_F(RegrasCaixa, EveryPerBoxStatementUsesAnIndex) {
    pq::Conn conexao = plant.connect();
    PGconn* c = conexao.get();
    // The setting belongs to the session, so the statements below must run on this same
    // connection.
    pq::exec(c, "set enable_seqscan = off");
    // The closing \b keeps a name from matching a longer one: an underscore is a word character,
    // so "produto" does not match "produto_x".
    const QRegularExpression varredura(QStringLiteral(
        "Seq Scan on "
        "(pre_etiqueta|lote_separacao|lote_entrada|producao_automatica|tabela_pcp|item_tabela_pcp|"
        "historico_horas_tabela_pcp|clausula_in_dados|produto)\\b"));
    for (const consultas::ConsultaNomeada& consulta : consultas::consultasPorCaixa()) {
        SCOPED_TRACE(consulta.nome);
        const auto [texto, nomes] = db::convertNamedParams(consulta.sql);
        // The name q is used for each query, and a session refuses a second statement under a name
        // still in use.
        pq::exec(c, "deallocate all");
        const pq::Result preparo(PQprepare(c, "q", texto.toUtf8().constData(), 0, nullptr));
        ASSERT_EQ(PQresultStatus(preparo.get()), PGRES_COMMAND_OK) << PQresultErrorMessage(preparo.get());
        QStringList valores;
        for (const QString& nome : nomes) {
            const QString n = nome.toLower();
            if (n.startsWith(QLatin1String("data")))
                valores << QStringLiteral("public.trunc(korva.sysdate())");
            else if (n == QLatin1String("codigo_produto"))
                valores << QStringLiteral("'1004'");
            else if (n == QLatin1String("origem") || n == QLatin1String("amostra"))
                valores << QStringLiteral("'P'");
            else
                valores << QStringLiteral("'4'");
        }
        const QString explain = QStringLiteral("explain (costs off) execute q(%1)").arg(valores.join(", "));
        const pq::Result resultado = pq::exec(c, explain.toUtf8().constData());
        PGresult* r = resultado.get();
        ASSERT_EQ(PQresultStatus(r), PGRES_TUPLES_OK) << PQresultErrorMessage(r);
        QString plano;
        for (int i = 0; i < PQntuples(r); ++i)
            plano += QString::fromUtf8(PQgetvalue(r, i, 0)) + QLatin1Char('\n');
        EXPECT_FALSE(varredura.match(plano).hasMatch()) << plano.toStdString();
    }
}
