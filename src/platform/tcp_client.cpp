#include "tcp_client.h"

#include "cp1252.h"
#include "errors.h"

namespace korva {

TcpClient::TcpClient(QObject* parent) : QObject(parent) {
    connect(&socket_, &QTcpSocket::readyRead, this, &TcpClient::dataReceived);
    connect(&socket_, &QTcpSocket::errorOccurred, this,
            [this](QAbstractSocket::SocketError) { emit errorOccurred(socket_.errorString()); });
}

void TcpClient::open() {
    if (host_.trimmed().isEmpty()) throw Error(QStringLiteral("Host not found"));
    if (port_ <= 0 || port_ > 65535) throw Error(QStringLiteral("Invalid port %1").arg(port_));
    close();
    socket_.connectToHost(host_.trimmed(), static_cast<quint16>(port_));
}

void TcpClient::close() {
    socket_.abort();
}

QString TcpClient::receiveText() {
    return cp1252::decode(socket_.readAll());
}

void TcpClient::sendText(const QString& text) {
    if (!active()) throw Error(QStringLiteral("Socket is not connected"));
    socket_.write(cp1252::encode(text));
    socket_.flush();
}

} // namespace korva
