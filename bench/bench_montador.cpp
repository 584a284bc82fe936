// What a controller's message costs the UI thread between the socket's read and the queue: the bytes
// decoded from the code page and the stream reassembled, per message, in the shapes peers send.
#include "production/linhas/montador_mensagens.h"

#include "platform/cp1252.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

using korva::MontadorMensagens;
using Gramatica = MontadorMensagens::Gramatica;

const QByteArray kRegistro = "0000010013000000001R1005%15000g";
const QByteArray kAplipack = "01A200001 001001005 15.00";

// Each message in `leituras` reads; items are messages taken.
void Montar(benchmark::State& state, Gramatica g, const std::vector<QByteArray>& leituras, int mensagens) {
    MontadorMensagens m(g);
    const auto agora = MontadorMensagens::Relogio::now();
    qsizetype tomadas = 0;
    for (auto _ : state) {
        for (const QByteArray& l : leituras)
            tomadas += m.receber(korva::cp1252::decode(l), agora).size();
    }
    if (tomadas != qsizetype(state.iterations()) * mensagens) state.SkipWithError("messages lost");
    state.SetItemsProcessed(state.iterations() * mensagens);
}

std::vector<QByteArray> porByte(const QByteArray& b) {
    std::vector<QByteArray> r;
    for (char c : b)
        r.emplace_back(1, c);
    return r;
}

void TorfresmaInteiro(benchmark::State& s) {
    Montar(s, Gramatica::Torfresma, {kRegistro + "\r\n"}, 1);
}
void TorfresmaUmBytePorLeitura(benchmark::State& s) {
    Montar(s, Gramatica::Torfresma, porByte(kRegistro + "\r\n"), 1);
}
void TorfresmaDezPorLeitura(benchmark::State& s) {
    QByteArray dez;
    for (int i = 0; i < 10; ++i)
        dez += kRegistro;
    Montar(s, Gramatica::Torfresma, {dez}, 10);
}
// Ten digits and control characters before each record: one thrown-away burst and the record.
void TorfresmaComLixoAntes(benchmark::State& s) {
    Montar(s, Gramatica::Torfresma, {"0123456789\x01\x02" + kRegistro}, 2);
}
void AplipackInteiro(benchmark::State& s) {
    Montar(s, Gramatica::Aplipack, {kAplipack + "\r\n"}, 1);
}
void AplipackUmBytePorLeitura(benchmark::State& s) {
    Montar(s, Gramatica::Aplipack, porByte(kAplipack + "\r\n"), 1);
}
void AplipackDezPorLeitura(benchmark::State& s) {
    QByteArray dez;
    for (int i = 0; i < 10; ++i)
        dez += kAplipack + "XYZ";
    Montar(s, Gramatica::Aplipack, {dez}, 10);
}

BENCHMARK(TorfresmaInteiro);
BENCHMARK(TorfresmaUmBytePorLeitura);
BENCHMARK(TorfresmaDezPorLeitura);
BENCHMARK(TorfresmaComLixoAntes);
BENCHMARK(AplipackInteiro);
BENCHMARK(AplipackUmBytePorLeitura);
BENCHMARK(AplipackDezPorLeitura);

// A flood: 64 KiB reads of bytes that form no message; items are bytes.
void TorfresmaInundacao(benchmark::State& state) {
    MontadorMensagens m(Gramatica::Torfresma);
    const QByteArray bloco(64 * 1024, char(state.range(0)));
    const auto agora = MontadorMensagens::Relogio::now();
    for (auto _ : state)
        benchmark::DoNotOptimize(m.receber(korva::cp1252::decode(bloco), agora));
    state.SetBytesProcessed(state.iterations() * bloco.size());
}
BENCHMARK(TorfresmaInundacao)->Arg('x')->Arg('7');

} // namespace

BENCHMARK_MAIN();
