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

} // namespace

void IniciarPesagem(Ciclo& c, Instante desde) {
    // A scale that fell silent must not hand the previous box's weight or half frame to this one.
    c.leitura->objBalanca = criarBalanca(c.leitura->parametroPeriferico);
    c.leitura->inicioPesagem = desde;
}

void JanelaPesagem(Ciclo& c, QString& registro) {
    LeituraLinha& l = *c.leitura;
    PesagemAtiva ativa(l.pesagemAtiva);
    c.janela.definirStatus(QStringLiteral("Lendo Peso..."));

    const bool tcp = l.parametroPeriferico.balancaComunicacao == QLatin1String("I");
    const Instante desde = l.inicioPesagem;
    // The window opened when the pre-label came, so a box that waited for its turn has had part or all
    // of it; what the scale sent meanwhile is kept with its arrival time. A zero window is one reading,
    // at once.
    const Instante fim = l.vLimite > 0 ? desde + std::chrono::milliseconds(l.vLimite)
                                       : std::max(desde, std::chrono::steady_clock::now());
    QString peso;
    std::uint64_t lida = 0;
    for (;;) {
        const bool ultima = std::chrono::steady_clock::now() >= fim;
        const auto novas = c.janela.dados().alterar([&](DadosRecebidos::Campos& d) {
            return (tcp ? d.vRetornossClientBalanca : d.vRetornoComPortBalanca).entre(desde, fim, lida);
        });
        // As the scale's last text is read on each turn: the newest reading of the batch counts (a TCP
        // scale's chunks all go through the frame assembly first).
        QString texto;
        for (const LeituraBalanca& leitura : novas) {
            lida = leitura.sequencia;
            if (tcp) {
                l.objBalanca.setUltimaLeituraBalanca(DateTime::now());
                QString quadro;
                l.objBalanca.geraStringLeitura(leitura.texto, quadro);
                if (!quadro.isEmpty()) texto = quadro;
            } else if (!leitura.texto.trimmed().isEmpty()) {
                texto = leitura.texto.trimmed();
            }
        }
        if (!texto.isEmpty()) peso = LeituraGenerica(c, texto);
        if (ultima) break;
        std::this_thread::sleep_for(kIntervaloLeitura);
    }

    const auto quilos = peso.isEmpty() ? std::nullopt : tryStrToFloat(peso);
    if (!quilos)
        c.cx.vERRO = erros::ERROR_0002;
    else
        registro += gramasDoPeso(*quilos) + QLatin1Char('g');
}

} // namespace korva
