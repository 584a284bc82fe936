// The PLC link of an Asuan line against the PLC simulator: the handshake round trip, one box cycle
// without the label pause (at 0 and 1 ms of PLC latency), requests per box, and the idle line's
// request rate and CPU.
#include "plc/canais_plc.h"
#include "production/ciclo/ciclo.h"

#include "janela_gravadora.h"
#include "simulador_plc.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include <sys/resource.h>

namespace korva {
namespace {

using namespace std::chrono_literals;

struct Linha {
    explicit Linha(int latenciaMs) {
        if (latenciaMs > 0) sim.enviar("!latency " + std::to_string(latenciaMs));
        canal.TagServer = QString::fromStdString(sim.servidor());
        canal.TagIdent = QStringLiteral("HR99");
        canal.TagRead = QStringLiteral("HR100");
        canal.TagWrite = QStringLiteral("HR98");
        pronta = canal.prepararComTags(1, QStringLiteral(KORVA_BIN_DIR)).isEmpty();
        ctx.fornecedor = Fornecedor::Asuan;
        canal.aguardando();
    }
    std::string caixa(long n) const {
        char pre[24];
        std::snprintf(pre, sizeof pre, "%010ld", n);
        return std::string("000001001") + pre + "R1005%012345g";
    }
    // One box as the cycle turns it, without the records and the label.
    bool umaCaixa(long n) {
        sim.enviar(caixa(n));
        for (;;) {
            cx = TCaixa{};
            const QString r = canal.lerRegistro(c);
            if (!cx.vERRO.isEmpty()) return false;
            if (r.isEmpty()) continue;
            estado.FStringAnterior = r;
            canal.sincronizar();
            canal.aguardando();
            return true;
        }
    }

    test::SimuladorPLC sim;
    test::JanelaGravadora janela;
    CanalPLC canal{janela};
    ContextoLinha ctx;
    TCaixa cx;
    EstadoLinha estado;
    std::atomic<bool> parar{false};
    Ciclo c{ctx, cx, estado, janela, nullptr, &parar};
    bool pronta = false;
};

void CicloDeCaixa(benchmark::State& state) {
    Linha linha(int(state.range(0)));
    if (!linha.pronta) {
        state.SkipWithError("PLC link not ready");
        return;
    }
    long n = 0;
    const auto antes = linha.sim.requisicoes().size();
    for (auto _ : state)
        if (!linha.umaCaixa(++n)) state.SkipWithError("link failure");
    std::this_thread::sleep_for(50ms); // the log catches up
    state.counters["requests_per_box"] = double(linha.sim.requisicoes().size() - antes) / double(n);
}
BENCHMARK(CicloDeCaixa)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

// The handshake alone: DSR 1 until DTR 1 is seen, then DSR 0 and DTR 0 written.
void RoundTripDoHandshake(benchmark::State& state) {
    Linha linha(int(state.range(0)));
    if (!linha.pronta) {
        state.SkipWithError("PLC link not ready");
        return;
    }
    long n = 0;
    for (auto _ : state) {
        state.PauseTiming();
        linha.canal.sincronizar();
        linha.sim.enviar(linha.caixa(++n));
        std::this_thread::sleep_for(5ms);
        state.ResumeTiming();
        linha.canal.aguardando();
        QString r;
        while (r.isEmpty())
            r = linha.canal.lerRegistro(linha.c);
        linha.estado.FStringAnterior = r;
        linha.canal.sincronizar();
    }
}
BENCHMARK(RoundTripDoHandshake)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

// An idle line for two seconds: requests per second to the PLC and the share of a core it uses. With
// argument 1 the PLC does not apply the acknowledgement: the box taken stays offered (DTR stays 1).
void LinhaOciosa(benchmark::State& state) {
    Linha linha(0);
    if (state.range(0) == 1) {
        linha.sim.enviar("!ignore 99 600000");
        if (!linha.umaCaixa(1)) state.SkipWithError("link failure");
    }
    for (auto _ : state) {
        const auto antes = linha.sim.requisicoes().size();
        rusage r0{}, r1{};
        getrusage(RUSAGE_SELF, &r0);
        const auto t0 = std::chrono::steady_clock::now();
        while (std::chrono::steady_clock::now() - t0 < 2s)
            linha.canal.lerRegistro(linha.c);
        getrusage(RUSAGE_SELF, &r1);
        const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        const auto cpu = [](const rusage& r) {
            return double(r.ru_utime.tv_sec + r.ru_stime.tv_sec) + double(r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1e6;
        };
        std::this_thread::sleep_for(50ms);
        state.counters["requests_per_s"] = double(linha.sim.requisicoes().size() - antes) / s;
        state.counters["cpu_percent_of_core"] = 100.0 * (cpu(r1) - cpu(r0)) / s;
    }
}
BENCHMARK(LinhaOciosa)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace
} // namespace korva

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
