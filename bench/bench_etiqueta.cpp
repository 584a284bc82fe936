// Box label jobs end to end through the rig's CUPS raw queue, the confirmation pause at 0: jobs per
// second, p50/p99 per job, statements per job, and where a job's time goes (lock wait, layout query,
// filling, CUPS accept).
// Needs the test rig: KORVA_TEST_PG (plant database) and CUPS_SERVER with the raw queue
// (tests/rig/start-plantdb.sh and start-cups.sh).
#include "labels/U_GeraEtiquetaProducao.h"
#include "labels/cache_etiqueta.h"
#include "platform/cups_printer.h"
#include "platform/db/database.h"
#include "test_plant.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono;
using namespace std::chrono_literals;

double ms(nanoseconds d) {
    return duration<double, std::milli>(d).count();
}

void TrabalhoEtiquetaCups(benchmark::State& state) {
    korva::test::TestPlant plant;
    korva::pq::Conn conexao = plant.connect();
    PGconn* handle = conexao.get();
    korva::db::Database db(QStringLiteral("Data_Base"));
    db.adoptHandle(handle);
    qputenv("ClientName", "ESTACAO01");
    korva::cups::setCurrentPrinter(QString());
    korva::definirPausaConfirmacao(0ms);
    korva::pq::exec(handle, "select pkg_korva.set_empresa(1)");
    // One boxed Contra-filé, printed from the demo plant's ZPL layout (203 dpi).
    plant.exec(R"(insert into korva_pcp.lote_entrada (id_lote_entrada, numero_caixa, data_producao, sequencial_produto,
                      peso, quantidade, tara_total, data_validade, id_tabela_pcp, id_item_tabela_pcp)
                  values (1, '000001234001', korva.sysdate(), 1, 19.4, 12, 0.6, korva.sysdate() + interval '30 day',
                          101, 1011))");

    korva::TEtiqueta e;
    e.imprimeTesteira = true;
    e.qtdEtiquetas = 1;
    e.numeroCaixa = QStringLiteral("000001234001");
    e.idLoteEntrada = 1;
    e.qtdPC = 12;
    e.idLinhaProducao = 1;
    e.idLayoutImpressao = 1;
    e.portaImpressora = QStringLiteral("GENERIC");
    e.cache = std::make_shared<korva::CacheEtiqueta>(); // one run's, as the line's box labels share it

    std::vector<double> porTrabalho;
    korva::TemposEtiqueta soma;
    db.resetStatementStats();
    for (auto _ : state) {
        const auto inicio = steady_clock::now();
        auto job = korva::TGeraEtiquetaTesteira::CriarEtq(e, false);
        // Polled without the caller's 10 ms sleep, so only the job's own time is measured.
        while (!job->processoTerminado()) std::this_thread::yield();
        porTrabalho.push_back(ms(steady_clock::now() - inicio));
        if (!job->resultado().impressa) {
            state.SkipWithError(job->resultado().motivo.toStdString().c_str());
            break;
        }
        const korva::TemposEtiqueta& t = job->tempos();
        soma.esperaTrava += t.esperaTrava;
        soma.consultaLayout += t.consultaLayout;
        soma.preenchimento += t.preenchimento;
        soma.envio += t.envio;
    }
    if (!porTrabalho.empty()) {
        std::sort(porTrabalho.begin(), porTrabalho.end());
        const auto quantil = [&](double q) {
            return porTrabalho[std::min(porTrabalho.size() - 1, static_cast<size_t>(q * porTrabalho.size()))];
        };
        const double n = static_cast<double>(porTrabalho.size());
        state.counters["p50_ms"] = quantil(0.50);
        state.counters["p99_ms"] = quantil(0.99);
        state.counters["lock_wait_ms"] = ms(soma.esperaTrava) / n;
        state.counters["layout_query_ms"] = ms(soma.consultaLayout) / n;
        state.counters["filling_ms"] = ms(soma.preenchimento) / n;
        state.counters["cups_accept_ms"] = ms(soma.envio) / n;
        state.counters["statements_per_job"] = static_cast<double>(db.statementStats().count) / n;
        state.counters["jobs_per_s"] =
            benchmark::Counter(static_cast<double>(porTrabalho.size()), benchmark::Counter::kIsRate);
    }
    db.detachHandle();
}
BENCHMARK(TrabalhoEtiquetaCups)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

} // namespace

BENCHMARK_MAIN();
