// The box record from the PLC: the Asuan branch of GetValue, over the channels of CanalPLC.
#include "canais_plc.h"

#include "production/ciclo/ciclo.h"
#include "production/ciclo/erros_producao.h"

#include "platform/logging.h"

#include <thread>

namespace korva {

namespace {

using namespace std::chrono_literals;

constexpr auto kPausaSemCaixa = 20ms;  // an idle line polls DTR at this pace
constexpr auto kPausaRepetido = 500ms; // a box already taken still offered: 34 requests a look
constexpr auto kPausaEmFalha = 1000ms; // and retries a lost link at this one
constexpr auto kIntervaloVerificacaoDSR = 1000ms;

} // namespace

void CanalPLC::pausar(Ciclo& c, std::chrono::milliseconds tempo) {
    const auto fim = std::chrono::steady_clock::now() + tempo;
    while (!c.parar() && std::chrono::steady_clock::now() < fim)
        std::this_thread::sleep_for(
            std::min<std::chrono::steady_clock::duration>(10ms, fim - std::chrono::steady_clock::now()));
}

// One error record per outage: the first failure sets the box's error, later ones only wait.
void CanalPLC::falhaDoLink(Ciclo& c, const QString& erro) {
    {
        std::lock_guard l(m_);
        if (!emFalha_) {
            emFalha_ = true;
            c.cx.vERRO = erro;
            qCWarning(lcPlc) << "PLC link lost:" << erro;
            janela_.estadoLigacao(ligacoes::PLC, EstadoLigacao::Reconectando);
        }
    }
    pausar(c, kPausaEmFalha);
}

// After an outage the PLC may have lost DSR (a restart clears it): raise it again when the line was
// ready for a box.
void CanalPLC::linkVoltou() {
    emFalha_ = false;
    qCInfo(lcPlc) << "PLC link back";
    janela_.estadoLigacao(ligacoes::PLC, EstadoLigacao::Ligado);
    if (fase_ == Fase::Pronto && !parando_) {
        enfileirar(kCanalDSR, QStringLiteral("1"));
        if (enviarPendentes()) log(QStringLiteral("DSR: ") + TagWrite + QStringLiteral(" = 1"));
    }
}

// While idle and ready, DSR is read back about every second, so a PLC that restarted without the
// link noticing still sees the line ready.
void CanalPLC::verificarDSR() {
    if (fase_ != Fase::Pronto || parando_ || !pendentes_.empty()) return;
    const auto agora = std::chrono::steady_clock::now();
    if (agora < proximaVerificacaoDSR_) return;
    proximaVerificacaoDSR_ = agora + kIntervaloVerificacaoDSR;
    QString dsr;
    if (lerCanal(kCanalDSR, dsr) && dsr != QLatin1String("1")) {
        qCInfo(lcPlc) << "DSR found" << dsr << "while ready: raised again";
        escreverCanal(kCanalDSR, QStringLiteral("1"));
    }
}

QString CanalPLC::lerRegistro(Ciclo& c) {
    if (c.parar() || parando_) return {};
    std::unique_lock l(m_);
    if (myconnectionhandle == -1) {
        l.unlock();
        pausar(c, kPausaEmFalha);
        return {};
    }

    // Handshake writes the PLC has not taken yet go first, in their order.
    if (!enviarPendentes()) {
        l.unlock();
        falhaDoLink(c, erros::ERROR_9996);
        return {};
    }

    c.log(QStringLiteral("Info: Aguardando DTR = 1 para inciar leitura da tag's \"GetValue myitemdata99\""));
    QString d = QStringLiteral("0");
    if (!lerCanal(kCanalDTR, d)) {
        l.unlock();
        falhaDoLink(c, erros::ERROR_9996);
        return {};
    }
    c.log(QStringLiteral("Valor DTR = ") + d);
    if (emFalha_) linkVoltou();
    if (d != QLatin1String("1")) {
        verificarDSR();
        l.unlock();
        pausar(c, kPausaSemCaixa);
        return {};
    }

    c.log(QStringLiteral("Try Balança DATA"));
    QString registro;
    for (int k = 0; k <= QtdeTagLeitura; ++k) {
        QString t;
        if (!lerCanal(k, t)) {
            l.unlock();
            falhaDoLink(c, erros::ERROR_9997);
            return {};
        }
        if (!t.isEmpty()) {
            bool ok = false;
            const uint codigo = t.toUInt(&ok);
            if (!ok || codigo > 0xFFFF) {
                qCWarning(lcPlc) << "data item" << k << "holds" << t << "which is no character code";
                l.unlock();
                falhaDoLink(c, erros::ERROR_9997);
                return {};
            }
            // A register at 0 is an empty item: it adds no character, so a record may be shorter.
            if (codigo != 0) registro += QChar(char16_t(codigo));
        }
        c.log(QStringLiteral("\"GetValue myitemdata%1\" : valor retornado %2").arg(k).arg(t));
    }
    c.log(QStringLiteral("String Lida Atual = ") + registro);
    c.log(QStringLiteral("FStringAnterior = ") + c.estado.FStringAnterior);

    bool repetido = false;
    if (registro == c.estado.FStringAnterior || registro == ultimoRegistro_) {
        // The same box is still offered. Once the line is ready again with nothing left to send, the
        // PLC missed the acknowledgement (or restarted): reset DTR again, without a second entry.
        if (fase_ == Fase::Pronto && pendentes_.empty() && !parando_) {
            qCInfo(lcPlc) << "box already taken still offered: DTR reset again";
            if (escreverCanal(kCanalDTR, QStringLiteral("0")))
                log(QStringLiteral("DTR: ") + TagRead + QStringLiteral(" = 0"));
        }
        registro.clear();
        repetido = true;
    }
    c.log(QStringLiteral("Valor Retorno Balanca: ") + registro);
    if (!registro.isEmpty()) {
        ultimoRegistro_ = registro;
        fase_ = Fase::Processando;
    }
    l.unlock();
    // Every look that brings no box pauses, whatever the handshake's state: DTR 1 over empty items, or
    // a box whose acknowledgement the PLC has not applied, must not turn into a flood of requests.
    if (registro.isEmpty()) pausar(c, repetido ? kPausaRepetido : kPausaSemCaixa);
    return registro;
}

} // namespace korva
