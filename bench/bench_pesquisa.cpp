// The record pickers over 100,000 products: time from Open to the first painted grid, and per search
// (statement, fetch and repaint). Needs the run's plant cluster: KORVA_TEST_PG, as the tests use.
#include "platform/db/database.h"
#include "search/C_PesquisaGlobal.h"
#include "test_plant.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QTableView>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <cstdlib>

using namespace korva;

namespace {

// Times the search dialog from inside its own modal loop, on a table that main fills before any
// benchmark runs. Open does not return until the dialog is rejected, so each benchmark first
// queues a zero-delay timer whose callback does the painting or searching and then rejects. The
// queries reach the plant through the Database that main sets up around its connection.
const QString produtos = QStringLiteral("select codigo_produto, descricao, peso_liquido, dias_validade, ativo "
                                        "from korva_ven.produto");

void AbrirCemMilLinhasAtePrimeiraPintura(benchmark::State& state) {
    for (auto _ : state) {
        TF_PesquisaGlobal2 d;
        QElapsedTimer relogio;
        double segundos = 0;
        int linhas = 0;
        // Runs once the modal loop is up: the dialog is shown, the grid painted here.
        QTimer::singleShot(0, &d, [&] {
            d.grab();
            // Read before the record count is asked for, so only opening and painting are in the
            // time.
            segundos = double(relogio.nsecsElapsed()) / 1e9;
            linhas = d.Query.recordCount();
            d.reject();
        });
        // Started after the dialog is built, which leaves its construction out.
        relogio.start();
        d.Open(produtos, 1, 2, 1, pgWordSearch);
        state.SetIterationTime(segundos);
        state.counters["linhas"] = linhas;
    }
}
BENCHMARK(AbrirCemMilLinhasAtePrimeiraPintura)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void PesquisarEmCemMilLinhas(benchmark::State& state) {
    // Of the rows main inserts, "teste 12" occurs in 1,111 descriptions (12, 120 to 129, 1200 to
    // 1299, 12000 to 12999) and "nada assim" in none.
    const QStringList textos{QStringLiteral("teste 12"), QStringLiteral("99"), QStringLiteral("produto"),
                             QStringLiteral("nada assim")};
    TF_PesquisaGlobal2 d;
    QTimer::singleShot(0, &d, [&] {
        int i = 0;
        // The measuring loop has to run in the callback, as control is inside Open until the
        // reject below.
        for (auto _ : state) {
            d.Word_Search->setText(textos[i++ % textos.size()]);
            d.Pesquisar();
            d.DBGrid1->grab();
        }
        d.reject();
    });
    d.Open(produtos, 1, 2, 1, pgWordSearch); // column DESCRICAO, "Contendo", upper case
}
BENCHMARK(PesquisarEmCemMilLinhas)->Unit(benchmark::kMillisecond)->Iterations(20);

} // namespace

int main(int argc, char** argv) {
    // Must come before QApplication, which picks its platform plugin when constructed.
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (!std::getenv("KORVA_TEST_PG")) {
        std::fprintf(stderr, "KORVA_TEST_PG is not set: start the plant (plantdb/start) and export it\n");
        return 1;
    }
    test::TestPlant plant;
    // Row g = 450 gets sequence 1450, code B450, ativo 0, weight 4.50 and 50 days of validity (450
    // % 400).
    plant.exec("insert into korva_ven.produto (sequencial_produto, codigo_produto, descricao, ativo, "
               "peso_liquido, dias_validade) "
               "select 1000 + g, 'B' || g, 'Produto de teste ' || g, g % 2, g / 100.0, g % 400 "
               "from generate_series(1, 100000) g");
    pq::Conn conexao = plant.connect();
    db::Database banco(QStringLiteral("Data_Base"));
    banco.adoptHandle(conexao.get());
    benchmark::RunSpecifiedBenchmarks();
    banco.detachHandle();
    benchmark::Shutdown();
    return 0;
}
