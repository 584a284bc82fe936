// The box rules per box (order and product, tare and weights, lots and samples) on a plant database,
// each box inside a transaction that is rolled back so every box meets the same plant. The plant is
// KORVA_BENCH_PG (a libpq connection string; e.g. a clone loaded with plantdb/generate-history.sql),
// else a clone of the demo plant from the test cluster (KORVA_TEST_PG). Before measuring it prints
// the plan of every per-box statement as the planner chooses it on that plant.
#include "production/ciclo/ciclo.h"
#include "production/ciclo/consultas_regras.h"
#include "production/ciclo/lotes_amostras.h"
#include "production/ciclo/ordem_produto.h"
#include "production/ciclo/tara_peso.h"

#include "plano_consulta.h"
#include "platform/db/database.h"
#include "platform/db/query.h"
#include "test_plant.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

using namespace korva;

namespace {

// Times the rules a box goes through, run in order on one box record against a live database, with
// a window that swallows whatever the rules report. The benchmark reads its line, parameters and
// database from globals, so main must connect, set up the Database and load both rows before it
// runs anything. The queries name no connection, so they too depend on that Database being in
// place.
class JanelaMuda : public JanelaLinha {
public:
    void definirStatus(const QString&) override {}
    void monitoragem(const QString&) override {}
    void atualizarGrade() override {}
    void marcarErroThread(bool) override {}
    bool impressaoErro(int, double, const QString&, const Registro&) override { return true; }
    DadosRecebidos& dados() override { return dados_; }

private:
    DadosRecebidos dados_;
};

// Each of these rests on the one before: the clone, the connection to it, the Database using that
// connection. demo stays null when KORVA_BENCH_PG names the plant.
std::unique_ptr<test::TestPlant> demo;
korva::pq::Conn conexaoPlanta;
PGconn* conexao = nullptr;
std::unique_ptr<db::Database> banco;
ContextoLinha ctx;

Registro linhaDe(const QString& sql) {
    db::Query q;
    q.setSql(sql);
    q.open();
    return Registro::daLinhaAtual(q);
}

// Goes through db::Query so that begin and rollback run on the same Database as the rules, and are
// counted with their statements.
void executar(const char* sql) {
    db::Query q;
    q.setSql(QString::fromUtf8(sql));
    q.execSql();
}

void imprimirPlanos(PGconn* c) {
    for (const consultas::ConsultaNomeada& consulta : consultas::consultasPorCaixa()) {
        // The callback supplies an SQL literal for each parameter name, and the first match wins.
        // The values are those of the lots case, product 1004 with order 201, so the plans
        // correspond to the benchmark's argument 1; a name not listed gets '4'.
        const test::PlanoConsulta plano = test::explicarConsulta(c, consulta.sql, [](const QString& n) {
            if (n.startsWith(QLatin1String("data")) || n.contains(QLatin1String("_data")))
                return QStringLiteral("public.trunc(korva.sysdate())");
            if (n == QLatin1String("ordens")) return QStringLiteral("'{201}'");
            if (n == QLatin1String("codigo_produto")) return QStringLiteral("'1004'");
            if (n == QLatin1String("origem") || n == QLatin1String("amostra")) return QStringLiteral("'P'");
            if (n == QLatin1String("id_tabela_pcp") || n == QLatin1String("ordem_producao"))
                return QStringLiteral("'201'");
            if (n == QLatin1String("id_pre_etiqueta")) return QStringLiteral("'4000000031'");
            if (n == QLatin1String("id_lote_separacao")) return QStringLiteral("'900006000'");
            return QStringLiteral("'4'");
        });
        std::printf("-- %s\n", consulta.nome);
        for (const QString& linha : plano.texto.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
            std::printf("   %s\n", qPrintable(linha));
    }
    // Pushes the plans out before measuring starts, even when stdout is a pipe and fully buffered.
    std::fflush(stdout);
}

void BM_RegrasCaixa(benchmark::State& state) {
    const bool lotes = state.range(0) == 1;
    // 1001 has the default order 104 (no lots); 1004 order 201, whose destination separates lots.
    const QString produto = lotes ? QStringLiteral("1004") : QStringLiteral("1001");
    const QString preEtiqueta = lotes ? QStringLiteral("4000000031") : QStringLiteral("4000000001");
    JanelaMuda janela;
    EstadoLinha estado;
    estado.Operacao = estado.v_origem = QStringLiteral("D");
    estado.Origem = QStringLiteral("P");
    TCaixa cx;
    Ciclo ciclo{ctx, cx, estado, janela};
    // Drops the statements counted during setup or an earlier run of this function, since the
    // counter below divides the total by this run's iterations alone.
    banco->resetStatementStats();
    for (auto _ : state) {
        executar("begin");
        // The cycle is built once and works on this same object, so it is refilled in place. A
        // fresh value also clears the previous box's vERRO, which is tested below.
        cx = TCaixa{};
        cx.FCodigoProduto = produto;
        cx.FNumeroCaixa = preEtiqueta;
        cx.FPecas = QStringLiteral("05");
        cx.Peso_Gravar = 20.6;
        cx.vLinhaProducao = 4;
        cx.codigoEmpresaLinha = 1;
        cx.linha = ctx.linhaSelecionada;
        CarregarProduto(ciclo, produto);
        AplicarRegrasPeso(ciclo);
        SepararLoteAmostras(ciclo);
        // Comes before the error test, so that leaving the loop on an error does not leave a
        // transaction open on the shared connection.
        executar("rollback");
        // A box picked as a sample is a normal outcome here. It is recognised by its whole text,
        // so rewording that message in the rules would make this benchmark stop with an error.
        if (!cx.vERRO.isEmpty() && cx.vERRO != QLatin1String("ERROR_0020: Caixa selecionada para amostra.")) {
            state.SkipWithError(cx.vERRO.toUtf8().constData());
            break;
        }
    }
    // Each box's statements, its begin and rollback included.
    state.counters["statements"] =
        benchmark::Counter(double(banco->statementStats().count), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_RegrasCaixa)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    std::string conninfo;
    // A variable that is set but empty counts as unset and leads to the demo clone.
    if (const char* p = std::getenv("KORVA_BENCH_PG"); p && *p) {
        conninfo = p;
    } else {
        demo = std::make_unique<test::TestPlant>();
        conninfo = demo->conninfo();
    }
    // libpq hands back a connection object even when connecting fails, and the error text is read
    // from it, so the status has to be tested.
    conexaoPlanta.reset(PQconnectdb(conninfo.c_str()));
    conexao = conexaoPlanta.get();
    if (PQstatus(conexao) != CONNECTION_OK) {
        std::fprintf(stderr, "%s", PQerrorMessage(conexao));
        return 1;
    }
    banco = std::make_unique<db::Database>(QStringLiteral("Data_Base"));
    banco->adoptHandle(conexao);
    ctx.idLinhaSelecionada = 4;
    ctx.linhaSelecionada =
        linhaDe(QStringLiteral("select * from korva_pcp.linha_producao where id_linha_producao = 4"));
    ctx.parametros = linhaDe(QStringLiteral("select * from korva_pcp.parametros where codigo_empresa = 1"));
    imprimirPlanos(conexao);
    benchmark::RunSpecifiedBenchmarks();
    // Taken down in reverse order of dependence, so that nothing is still connected to the clone
    // when it goes.
    banco.reset();
    conexaoPlanta.reset();
    demo.reset();
    return 0;
}
