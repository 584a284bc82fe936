#include "janela_pesagem.h"

#include "production/ciclo/campos_registro.h"
#include "production/ciclo/ciclo.h"
#include "production/ciclo/erros_producao.h"
#include "leitura_generica.h"
#include "leitura_linha.h"

#include "platform/datetime.h"
#include "platform/format.h"

#include <chrono>
#include <thread>

namespace korva {

namespace {

constexpr auto kIntervaloLeitura = std::chrono::milliseconds(2);

struct PesagemAtiva {
    explicit PesagemAtiva(std::atomic<bool>& a) : ativa(a) { ativa = true; }
    ~PesagemAtiva() { ativa = false; }
    std::atomic<bool>& ativa;
};

// The TCP scale's text is consumed as it is read: each chunk enters the frame buffer once.
QString tomarTextoTcp(JanelaLinha& janela) {
    return janela.dados().alterar(
        [](DadosRecebidos::Campos& d) { return std::exchange(d.vRetornossClientBalanca, {}); });
}

} // namespace

void IniciarPesagem(Ciclo& c, Instante desde) {
    // A scale that fell silent must not hand the previous box's weight to this one.
    c.leitura->objBalanca = criarBalanca(c.leitura->parametroPeriferico);
    c.leitura->inicioPesagem = desde;
    c.janela.dados().alterar([desde](DadosRecebidos::Campos& d) {
        d.vRetornossClientBalanca.clear();
        if (d.chegadaBalanca < desde) d.vRetornoComPortBalanca.clear();
    });
}

void JanelaPesagem(Ciclo& c, QString& registro) {
    LeituraLinha& l = *c.leitura;
    PesagemAtiva ativa(l.pesagemAtiva);
    c.janela.definirStatus(QStringLiteral("Lendo Peso..."));

    const bool tcp = l.parametroPeriferico.balancaComunicacao == QLatin1String("I");
    // The window opened when the pre-label came; a box that waited for its turn has had part of it.
    const auto fim = l.inicioPesagem + std::chrono::milliseconds(std::max(0, l.vLimite));
    QString peso;
    for (;;) {
        if (tcp) {
            l.objBalanca.setUltimaLeituraBalanca(DateTime::now());
            QString quadro;
            l.objBalanca.geraStringLeitura(tomarTextoTcp(c.janela), quadro);
            if (!quadro.isEmpty()) peso = LeituraGenerica(c, quadro);
        } else {
            // A packet that came after the window had closed weighed whatever lay on the scale then.
            const QString pacote = c.janela.dados().alterar([fim](DadosRecebidos::Campos& d) {
                return d.chegadaBalanca <= fim ? d.vRetornoComPortBalanca.trimmed() : QString();
            });
            if (!pacote.isEmpty()) peso = LeituraGenerica(c, pacote);
        }
        if (std::chrono::steady_clock::now() >= fim) break;
        std::this_thread::sleep_for(kIntervaloLeitura);
    }

    const auto quilos = peso.isEmpty() ? std::nullopt : tryStrToFloat(peso);
    if (!quilos)
        c.cx.vERRO = erros::ERROR_0002;
    else
        registro += gramasDoPeso(*quilos) + QLatin1Char('g');
}

} // namespace korva
