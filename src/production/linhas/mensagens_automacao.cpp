/*
 * Hands the production cycle its next controller message, one function per controller. Both wait
 * loops drain a queue of DadosRecebidos inside alterar, filter repeats against vControleValor, and
 * call esperarChegada when nothing qualifies. The outcome is split: text is returned, while
 * errors, semCaixa and the reply's connection are written to c.cx, so a caller must look at both.
 */
#include "mensagens_automacao.h"

#include "production/ciclo/ciclo.h"
#include "production/ciclo/erros_producao.h"


namespace korva {

std::optional<QString> TomarMensagemAplipack(Ciclo& c) {
    std::optional<MensagemRecebida> mensagem;
    std::uint64_t vista = 0;
    while (!mensagem) {
        if (c.parar()) return std::nullopt;
        mensagem = c.janela.dados().alterar([](DadosRecebidos::Campos& d) -> std::optional<MensagemRecebida> {
            while (auto m = d.vRetornossClientAutomatizacao.tomar()) {
                m->texto = m->texto.trimmed();
                // Returned before the comparison, so vControleValor keeps the last real message:
                // A, dropped bytes, A still filters the second A.
                if (m->descartada) return m;
                if (m->texto.isEmpty() || m->texto == d.vControleValor) continue;
                d.vControleValor = m->texto;
                return m;
            }
            return std::nullopt;
        });
        if (!mensagem) c.janela.dados().esperarChegada(vista);
    }
    if (mensagem->descartada) {
        c.cx.vERRO = erroDescartada(*mensagem);
        c.cx.semCaixa = true;
        return QString();
    }
    c.log(QStringLiteral("Retorno PLC: ") + mensagem->texto);
    return mensagem->texto;
}

// Matches anywhere in the text, and the first test that hits wins: "ERRO2 ERRO1" gives ERROR_0024.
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
        bool descartada = false;
        bool reenviada = false; // the last record again, on a new connection: its reply was lost
    };
    std::optional<Tomada> tomada;
    std::uint64_t vista = 0;
    while (!tomada) {
        if (c.parar()) return {};
        tomada = c.janela.dados().alterar([](DadosRecebidos::Campos& d) -> std::optional<Tomada> {
            while (auto m = d.vRetornossServerAutomatizacao.tomar()) {
                // Connection 0 is what makes LinhaTorfresma::responder send nothing.
                if (m->descartada) return Tomada{{}, erroDescartada(*m), 0, true};
                const QString t = m->texto.trimmed();
                Tomada r{t, erroDoControladorTorfresma(t), m->conexao};
                if (!r.erro.isEmpty()) {
                    // An error report is taken once per arrival, even the same report again.
                    d.vControleValor = t;
                    // The report replaces the stored record, so the same record arriving after it
                    // passes this filter and is judged against FStringAnterior below.
                    d.conexaoControleValor = m->conexao;
                    return r;
                }
                if (t.isEmpty()) continue;
                // A controller that reconnected sends its unanswered record again: it gets its reply.
                r.reenviada = t == d.vControleValor && m->conexao != d.conexaoControleValor;
                // With A taken on connection 7, another A on 7 is skipped; A on 8 is taken as
                // resent, and 8 is stored, so a further A on 8 is skipped.
                if (t == d.vControleValor && !r.reenviada) continue;
                d.vControleValor = t;
                d.conexaoControleValor = m->conexao;
                return r;
            }
            return std::nullopt;
        });
        if (!tomada) c.janela.dados().esperarChegada(vista);
    }

    // Bytes that formed no message get their record and no reply: there is nothing to answer.
    c.cx.conexaoMensagem = tomada->conexao;
    if (tomada->descartada) {
        c.cx.vERRO = tomada->erro;
        c.cx.semCaixa = true;
        return {};
    }
    // Unlike dropped bytes, a report leaves semCaixa alone and its text goes on as a candidate
    // record.
    if (!tomada->erro.isEmpty()) c.cx.vERRO = tomada->erro;
    const QString registro =
        tomada->mensagem != c.estado.FStringAnterior || tomada->reenviada ? tomada->mensagem : QString();
    c.log(QStringLiteral("FStringAnterior   = ") + c.estado.FStringAnterior);
    c.log(QStringLiteral("String Lida Atual = ") + tomada->mensagem);
    return registro;
}

QString erroDescartada(const MensagemRecebida& m) {
    // The count must be substituted before the text: a Torfresma record holds "%" followed by
    // digits, which a later arg() would take for a placeholder.
    if (m.perdidas > 0)
        return erros::erro0019(QStringLiteral("%1 mensagens além do limite da fila, a primeira: %2")
                                   .arg(m.perdidas)
                                   .arg(m.texto));
    return erros::erro0019(m.texto);
}

} // namespace korva
