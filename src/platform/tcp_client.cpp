/*
 * Keeps one outgoing connection and, when asked to, renews it. open() checks the address, clears
 * the previous attempt and starts connecting; the outcome arrives through the socket's signals.
 * Each fall to the unconnected state calls retryLater(), which announces the loss once and starts
 * a single-shot timer, whose handler connects again. wanted_ separates a connection that failed
 * from one closed on purpose.
 */
#include "tcp_client.h"

#include "cp1252.h"
#include "errors.h"
#include "logging.h"

namespace korva {

TcpClient::TcpClient(QObject* parent) : QObject(parent) {
    // A peer that floods waits on TCP's own flow control instead of filling our memory.
    socket_.setReadBufferSize(kReadBufferSize);
    connect(&socket_, &QTcpSocket::readyRead, this, &TcpClient::dataReceived);
    connect(&socket_, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError e) {
        qCDebug(lcTcp) << host_ << port_ << "error" << e << socket_.errorString();
        emit errorOccurred(socket_.errorString());
    });
    connect(&socket_, &QTcpSocket::stateChanged, this, [this](QAbstractSocket::SocketState s) {
        qCDebug(lcTcp) << host_ << port_ << s;
        if (s == QAbstractSocket::UnconnectedState) retryLater();
    });
    connect(&socket_, &QTcpSocket::connected, this, [this] {
        retryMs_ = kFirstRetryMs;
        if (!down_) return;
        down_ = false;
        qCInfo(lcTcp) << host_ << port_ << "connection back";
        emit reconnected();
    });
    retry_.setSingleShot(true);
    connect(&retry_, &QTimer::timeout, this, [this] {
        if (wanted_ && socket_.state() == QAbstractSocket::UnconnectedState)
            socket_.connectToHost(host_.trimmed(), static_cast<quint16>(port_));
    });
}

void TcpClient::retryLater() {
    // An active timer means a retry is already due; starting it again would postpone that retry
    // and double the pause twice.
    if (!reconnect_ || !wanted_ || retry_.isActive()) return;
    if (!down_) {
        down_ = true;
        qCWarning(lcTcp) << host_ << port_ << "connection lost: trying again";
        emit connectionLost();
    }
    retry_.start(retryMs_);
    // The pauses run 500, 1000, 2000, 4000 and then 8000 ms; a successful connection goes back to
    // 500.
    retryMs_ = std::min(retryMs_ * 2, kLastRetryMs);
}

void TcpClient::open() {
    if (host_.trimmed().isEmpty()) throw Error(QStringLiteral("Servidor não informado"));
    if (port_ <= 0 || port_ > 65535) throw Error(QStringLiteral("Porta inválida: %1").arg(port_));
    close();
    wanted_ = true;
    socket_.connectToHost(host_.trimmed(), static_cast<quint16>(port_));
}

void TcpClient::close() {
    // Cleared before abort(), whose state change would otherwise reach retryLater() and schedule a
    // new attempt.
    wanted_ = false;
    down_ = false;
    retryMs_ = kFirstRetryMs;
    retry_.stop();
    socket_.abort();
}

QString TcpClient::receiveText() {
    const QByteArray data = socket_.readAll();
    if (!data.isEmpty()) qCDebug(lcTcp) << host_ << port_ << "received" << data;
    return cp1252::decode(data);
}

void TcpClient::sendText(const QString& text) {
    if (!active()) throw Error(QStringLiteral("Conexão não estabelecida com %1:%2").arg(host_).arg(port_));
    const QByteArray data = cp1252::encode(text);
    qCDebug(lcTcp) << host_ << port_ << "send" << data;
    socket_.write(data);
    socket_.flush();
}

} // namespace korva
