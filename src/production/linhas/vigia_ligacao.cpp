/*
 * Keeps the window's link state in step with a serial port or a TCP client. A lost serial port
 * starts a timer here that retries open until it succeeds, whereas a TCP client does its own
 * retrying and only its signals are passed on. Both functions connect the signals before reporting
 * the present state.
 */
#include "vigia_ligacao.h"

#include "production/ciclo/janela_linha.h"

#include "platform/logging.h"
#include "platform/serial_port.h"
#include "platform/tcp_client.h"

#include <QTimer>

namespace korva {

namespace {

constexpr int kReabrirMs = 1000;

} // namespace

void vigiarPortaSerial(SerialPort* porta, JanelaLinha& janela, const Ligacao& ligacao, LinhaAtiva ativo) {
    if (!porta) return;
    JanelaLinha* j = &janela;
    // Parented to the port, so the timer and its retries end with it.
    auto* reabrir = new QTimer(porta);
    reabrir->setInterval(kReabrirMs);
    QObject::connect(reabrir, &QTimer::timeout, porta, [porta, reabrir, j, ligacao, ativo] {
        // A stop may come between two ticks; checking here keeps a stopped line from opening its
        // port again.
        if (!*ativo) {
            reabrir->stop();
            return;
        }
        try {
            porta->open();
        } catch (const SerialPortError& e) {
            qCDebug(lcSerial) << porta->port() << "not back yet:" << e.message();
            // The timer keeps running, so the next try comes a second later; the window already
            // shows Reconectando.
            return;
        }
        reabrir->stop();
        j->estadoLigacao(ligacao, EstadoLigacao::Ligado);
    });
    QObject::connect(porta, &SerialPort::deviceLost, porta, [reabrir, j, ligacao, ativo] {
        // After a stop, a loss neither changes the window nor starts the retries.
        if (!*ativo) return;
        j->estadoLigacao(ligacao, EstadoLigacao::Reconectando);
        reabrir->start();
    });
    // A port that did not open at the set-up (the operator was told) is tried again the same way.
    j->estadoLigacao(ligacao, porta->connected() ? EstadoLigacao::Ligado : EstadoLigacao::Reconectando);
    if (!porta->connected()) reabrir->start();
}

void vigiarClienteTcp(TcpClient* cliente, JanelaLinha& janela, const Ligacao& ligacao) {
    if (!cliente) return;
    JanelaLinha* j = &janela;
    // Set before the open below, so that attempt already runs with reconnection on.
    cliente->setReconnect(true);
    QObject::connect(cliente, &TcpClient::connectionLost, cliente,
                     [j, ligacao] { j->estadoLigacao(ligacao, EstadoLigacao::Reconectando); });
    QObject::connect(cliente, &TcpClient::reconnected, cliente,
                     [j, ligacao] { j->estadoLigacao(ligacao, EstadoLigacao::Ligado); });
    // A connection refused at the set-up was not retried yet: it is from now on.
    if (!cliente->active()) {
        try {
            cliente->open();
        } catch (const Error& e) {
            qCDebug(lcTcp) << "not reached again:" << e.message();
        }
    }
    j->estadoLigacao(ligacao, cliente->active() ? EstadoLigacao::Ligado : EstadoLigacao::Reconectando);
}

} // namespace korva
