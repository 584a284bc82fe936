#include "mensagens_automacao.h"

#include "ciclo.h"
#include "erros_producao.h"

#include <chrono>
#include <thread>

namespace korva {

namespace {

constexpr auto kIntervaloEspera = std::chrono::milliseconds(2);

void aguardar() {
    std::this_thread::sleep_for(kIntervaloEspera);
}

} // namespace

std::optional<QString> TomarMensagemAplipack(Ciclo& c) {
    std::optional<QString> mensagem;
    while (!mensagem) {
        if (c.parar()) return std::nullopt;
        mensagem = c.janela.dados().alterar([](DadosRecebidos::Campos& d) -> std::optional<QString> {
            const QString t = d.vRetornossClientAutomatizacao.trimmed();
            if (t.isEmpty() || t == d.vControleValor) return std::nullopt;
            d.vControleValor = t;
            return t;
        });
        if (!mensagem) aguardar();
    }
    c.log(QStringLiteral("Retorno PLC: ") + *mensagem);
    return mensagem;
}

QString erroDoControladorTorfresma(const QString& texto) {
    if (texto.contains(QLatin1String("ERRO1"))) return erros::ERROR_0024;
    if (texto.contains(QLatin1String("ERRO2"))) return erros::ERROR_0025;
    if (texto.contains(QLatin1String("ERRO3"))) return erros::ERROR_0026;
    if (texto.contains(QLatin1String("ERRO4"))) return erros::ERROR_0027;
    return {};
}

QString TomarMensagemTorfresma(Ciclo& c) {
    struct Tomada {
        QString mensagem;
        QString erro;
        std::uint64_t conexao = 0;
    };
    std::optional<Tomada> tomada;
    while (!tomada) {
        if (c.parar()) return {};
        tomada = c.janela.dados().alterar([](DadosRecebidos::Campos& d) -> std::optional<Tomada> {
            const QString t = d.vRetornossServerAutomatizacao.trimmed();
            Tomada r{t, erroDoControladorTorfresma(t), d.conexaoServidor};
            if (!r.erro.isEmpty()) {
                // An error report is taken once per arrival, even the same report again.
                d.vRetornossServerAutomatizacao.clear();
                d.vControleValor = t;
                return r;
            }
            if (t.isEmpty() || t == d.vControleValor) return std::nullopt;
            d.vControleValor = t;
            return r;
        });
        if (!tomada) aguardar();
    }

    c.cx.conexaoMensagem = tomada->conexao;
    if (!tomada->erro.isEmpty()) c.cx.vERRO = tomada->erro;
    const QString registro = tomada->mensagem != c.estado.FStringAnterior ? tomada->mensagem : QString();
    c.log(QStringLiteral("FStringAnterior   = ") + c.estado.FStringAnterior);
    c.log(QStringLiteral("String Lida Atual = ") + tomada->mensagem);
    return registro;
}

} // namespace korva
