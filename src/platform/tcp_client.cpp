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
    connect(&socket_, &QTcpSocket::stateChanged, this,
            [this](QAbstractSocket::SocketState s) { qCDebug(lcTcp) << host_ << port_ << s; });
}

void TcpClient::open() {
    if (host_.trimmed().isEmpty()) throw Error(QStringLiteral("Servidor não informado"));
    if (port_ <= 0 || port_ > 65535) throw Error(QStringLiteral("Porta inválida: %1").arg(port_));
    close();
    socket_.connectToHost(host_.trimmed(), static_cast<quint16>(port_));
}

void TcpClient::close() {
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
