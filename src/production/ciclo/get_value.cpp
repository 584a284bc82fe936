#include "get_value.h"

#include "campos_registro.h"
#include "ciclo.h"
#include "consultas_aquisicao.h"
#include "erros_producao.h"
#include "production/linhas/janela_pesagem.h"
#include "production/linhas/leitura_linha.h"
#include "production/linhas/mensagens_automacao.h"

#include "platform/errors.h"
#include "platform/number_text.h"


namespace korva {

namespace {

const QString kRegistroZerado = QString(29, QLatin1Char('0')) + QLatin1Char('g');
constexpr qsizetype kTamanhoPreEtiqueta = 25;

// The pre-label's line, when it is one this station may run: keeps the row and its error-label flag.
bool abrirLinha(Ciclo& c) {
    c.cx.linha = consultas::linhaProducao(c.cx.vLinhaProducao);
    if (c.cx.linha.vazio()) return false;
    c.estado.vImprimiEtiquetaErro = int(c.cx.linha.inteiro(QStringLiteral("IMPRIME_ETIQUETA_ERRO")));
    return true;
}

QString registroDaMensagemAplipack(Ciclo& c) {
    const auto mensagem = TomarMensagemAplipack(c);
    if (!mensagem || mensagem->isEmpty()) return {}; // stopping, or bytes that formed no message
    if (mensagem->contains(QLatin1String("NO LEIDO"))) {
        c.cx.vERRO = erros::ERROR_0023;
        return {};
    }
    return RegistroAplipack(c, *mensagem);
}

// The next pre-label packet in arrival order; one read while the previous box was being finished
// waited in the queue with its arrival time.
std::optional<MensagemRecebida> textoDoLeitor(Ciclo& c) {
    std::uint64_t vista = 0;
    for (;;) {
        if (c.parar()) return std::nullopt;
        auto m = c.janela.dados().alterar([](DadosRecebidos::Campos& d) -> std::optional<MensagemRecebida> {
            while (auto p = d.vRetornoComPortLeitor.tomar()) {
                p->texto = p->texto.trimmed();
                if (!p->texto.isEmpty()) return p;
            }
            return std::nullopt;
        });
        if (m) return m;
        c.janela.dados().esperarChegada(vista);
    }
}

QString registroDoLeitorSerial(Ciclo& c) {
    LeituraLinha& l = *c.leitura;
    struct LimparPortas {
        LeituraLinha& l;
        ~LimparPortas() {
            if (l.limparBuffersPortas) l.limparBuffersPortas();
        }
    } limpar{l};

    const auto pacote = textoDoLeitor(c);
    if (!pacote) return {};
    const QString& texto = pacote->texto;
    if (pacote->descartada) {
        c.cx.vERRO = erroDescartada(*pacote);
        return kRegistroZerado;
    }
    if (texto.size() != kTamanhoPreEtiqueta) {
        c.cx.vERRO = erros::erro0019(texto);
        return kRegistroZerado;
    }

    IniciarPesagem(c, pacote->chegada);
    QString registro = texto;
    const QString numero = registro.mid(9, 10);
    if (numero.isEmpty() || numero == QLatin1String("0000000000")) {
        c.cx.vERRO = erros::ERROR_0001;
        return registro;
    }
    const Registro pre = consultas::preEtiquetaPorNumero(numeroDoCampo(numero));
    if (pre.vazio()) {
        c.cx.vERRO = erros::ERROR_0004;
        return registro;
    }
    c.cx.vLinhaProducao = int(pre.inteiro(QStringLiteral("ID_LINHA_PRODUCAO")));
    if (!abrirLinha(c)) {
        c.cx.vERRO = erros::ERROR_0014;
        return registro;
    }
    l.vLimite = int(c.cx.linha.inteiro(QStringLiteral("TIMEOUT_PESAGEM")));
    JanelaPesagem(c, registro);
    return registro;
}

} // namespace

QString RegistroAplipack(Ciclo& c, const QString& mensagem) {
    const QString id = mensagem.mid(2, 7);
    // The controller writes kilograms with a point; the record carries grams.
    QString campoPeso = mensagem.mid(20, 5);
    campoPeso.replace(QLatin1Char('.'), QLatin1Char(','));
    const auto quilos = parseNumber(campoPeso.trimmed(), QLatin1Char(','));
    if (!quilos) throw Error(QStringLiteral("'%1' is not a valid floating point value").arg(campoPeso));
    const QString peso = gramasDoPeso(*quilos);

    if (id.isEmpty() || id == QLatin1String("000000")) c.cx.vERRO = erros::ERROR_0001;
    if (peso.isEmpty() || peso == QLatin1String("00000") || peso == QLatin1String("000000"))
        c.cx.vERRO = erros::ERROR_0002;

    QString numero;
    if (c.cx.vERRO.isEmpty()) {
        const Registro pre = consultas::preEtiquetaPorIdAlfa(id);
        if (pre.vazio()) {
            c.cx.vERRO = erros::ERROR_0004;
        } else {
            numero = pre.texto(QStringLiteral("ID_PRE_ETIQUETA"));
            c.cx.vLinhaProducao = int(pre.inteiro(QStringLiteral("ID_LINHA_PRODUCAO")));
        }
    }
    if (c.cx.vERRO.isEmpty() && !abrirLinha(c)) c.cx.vERRO = erros::ERROR_0014;
    if (!c.cx.vERRO.isEmpty()) return {};

    return CompletarZeros(campoSemZeros(mensagem.mid(10, 6)), 9) + CompletarZeros(numero, 10) +
           QStringLiteral("R1") + mensagem.mid(16, 3) + QLatin1Char('%') + peso + QLatin1Char('g');
}

QString GetValue(Ciclo& c) {
    c.cx.vERRO.clear();
    c.log(QStringLiteral("Inicio GetValue"));
    switch (c.ctx.fornecedor) {
    case Fornecedor::Aplipack:
        return registroDaMensagemAplipack(c);
    case Fornecedor::Torfresma:
        return TomarMensagemTorfresma(c);
    case Fornecedor::Asuan:
        return c.leitura->lerPLC ? c.leitura->lerPLC(c) : QString();
    case Fornecedor::Serial:
        break;
    }
    return registroDoLeitorSerial(c);
}

} // namespace korva
