// Throughput of the scale reading parser: standard frames, and frame assembly of a TCP stream.
#include "weighing/U_RotinaBalanca.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

// Feeds one configured reader over and over and reports how fast it takes readings: whole frames
// handed straight to the parser, a stream cut across frame boundaries, and single frames assembled
// and then parsed. Each benchmark builds its reader once from the same settings and keeps it
// through its loop, so what the reader remembers of earlier readings is part of the cost measured.
korva::TBalanca padrao() {
    korva::TBalanca b;
    // Counted from 1, the positions fit the frames below: in "ST,001250kg" character 1 is the S
    // and characters 4 to 9 are 001250, or 1.250 with three decimals.
    b.setPosicaoCaracterEstabilizacao(1);
    b.setCaracterPesoEstavel(QStringLiteral("S"));
    b.setPosicaoInicioPeso(4);
    b.setTamanhoPeso(6);
    b.setCasasDecimaisPeso(3);
    b.setUtilizaEstabilizacaoBalanca(0);
    b.setQuantidadeVerificacoesPeso(3);
    b.setCaracterInicioString(2);
    return b;
}

void ProcessarStringPadrao(benchmark::State& state) {
    korva::TBalanca b = padrao();
    // A scale settling: the weight changes, then repeats.
    const std::vector<QString> quadros = {
        QStringLiteral("US,001180kg\r\n"), QStringLiteral("US,001240kg\r\n"),
        QStringLiteral("ST,001250kg\r\n"), QStringLiteral("ST,001250kg\r\n"),
        QStringLiteral("ST,001250kg\r\n"), QStringLiteral("ST,001250kg\r\n"),
        QStringLiteral("ST,001250kg\r\n"), QStringLiteral("ST,000000kg\r\n")};
    std::size_t i = 0;
    for (auto _ : state) {
        b.processarString(quadros[i++ % quadros.size()]);
        benchmark::DoNotOptimize(b.Peso());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(ProcessarStringPadrao);

void GeraStringLeituraFluxo(benchmark::State& state) {
    korva::TBalanca b = padrao();
    // The stream arrives in chunks that do not line up with the 25-character frames after STX.
    const QString quadro = QChar(2) + QStringLiteral("ST,001250kg              ");
    QString fluxo;
    for (int k = 0; k < 64; ++k)
        fluxo += quadro;
    std::vector<QString> pedacos;
    // 64 frames of 26 characters make 1664, cut into 97 chunks of 17 and one of 15. The last chunk
    // ends with a frame, so wrapping to the first one continues the stream cleanly.
    for (qsizetype p = 0; p < fluxo.size(); p += 17)
        pedacos.push_back(fluxo.mid(p, 17));
    QString leitura;
    std::int64_t quadrosSaidos = 0;
    std::size_t i = 0;
    for (auto _ : state) {
        leitura.clear();
        b.geraStringLeitura(pedacos[i++ % pedacos.size()], leitura);
        // Adds at most one per call, so the counter is calls that gave a frame, while the items
        // below are chunks.
        quadrosSaidos += !leitura.isEmpty();
        benchmark::DoNotOptimize(leitura);
    }
    state.counters["quadros/s"] = benchmark::Counter(double(quadrosSaidos), benchmark::Counter::kIsRate);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(GeraStringLeituraFluxo);

void GeraStringLeituraQuadroInteiro(benchmark::State& state) {
    korva::TBalanca b = padrao();
    const QString quadro = QChar(2) + QStringLiteral("ST,001250kg              ");
    QString leitura;
    for (auto _ : state) {
        b.geraStringLeitura(quadro, leitura);
        b.processarString(leitura);
        benchmark::DoNotOptimize(b.Peso());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(GeraStringLeituraQuadroInteiro);

} // namespace

BENCHMARK_MAIN();
