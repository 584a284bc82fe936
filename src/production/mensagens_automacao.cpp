/*
 * Takes the next automation message out of the window's received data for a box cycle. Each
 * function loops until a message is taken or a stop is asked, sleeping in esperarChegada between
 * tries. vControleValor holds the text taken last and filters repeats; the Torfresma path also
 * recognises error reports and compares with the previous record.
 */
#include "mensagens_automacao.h"

#include "ciclo.h"
#include "erros_producao.h"


namespace korva {

std::optional<QString> TomarMensagemAplipack(Ciclo& c) {
    std::optional<QString> mensagem;
    std::uint64_t vista = 0;
    while (!mensagem) {
        if (c.parar()) return std::nullopt;
        mensagem = c.janela.dados().alterar([](DadosRecebidos::Campos& d) -> std::optional<QString> {
            const QString t = d.vRetornossClientAutomatizacao.trimmed();
            // Blank or already taken text keeps the loop waiting, so nullopt leaves this function
            // only on a stop.
            if (t.isEmpty() || t == d.vControleValor) return std::nullopt;
            d.vControleValor = t;
            return t;
        });
        if (!mensagem) c.janela.dados().esperarChegada(vista);
    }
    c.log(QStringLiteral("Retorno PLC: ") + *mensagem);
    return mensagem;
}

// The first match wins: a text holding both ERRO1 and ERRO2 gives ERROR_0024. An empty result
// means no error report.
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
    std::uint64_t vista = 0;
    while (!tomada) {
        if (c.parar()) return {};
        tomada = c.janela.dados().alterar([](DadosRecebidos::Campos& d) -> std::optional<Tomada> {
            const QString t = d.vRetornossServerAutomatizacao.trimmed();
            // The connection number is read together with the text, so the box keeps the
            // connection its message came with.
            Tomada r{t, erroDoControladorTorfresma(t), d.conexaoServidor};
            if (!r.erro.isEmpty()) {
                // An error report is taken once per arrival, even the same report again.
                d.vRetornossServerAutomatizacao.clear();
                // Replacing the control value lets an earlier message through again: after "A"
                // then "ERRO1", a new "A" passes the test below.
                d.vControleValor = t;
                return r;
            }
            if (t.isEmpty() || t == d.vControleValor) return std::nullopt;
            d.vControleValor = t;
            return r;
        });
        if (!tomada) c.janela.dados().esperarChegada(vista);
    }

    c.cx.conexaoMensagem = tomada->conexao;
    if (!tomada->erro.isEmpty()) c.cx.vERRO = tomada->erro;
    // A message equal to the previous record comes back empty, as a stop does; an error report
    // still leaves its code in vERRO.
    const QString registro = tomada->mensagem != c.estado.FStringAnterior ? tomada->mensagem : QString();
    c.log(QStringLiteral("FStringAnterior   = ") + c.estado.FStringAnterior);
    c.log(QStringLiteral("String Lida Atual = ") + tomada->mensagem);
    return registro;
}

} // namespace korva
