#include "tcp_server.h"

#include "cp1252.h"
#include "errors.h"

namespace korva {

TcpServer::TcpServer(QObject* parent) : QObject(parent) {
    connect(&server_, &QTcpServer::newConnection, this, &TcpServer::accept);
}

TcpServer::~TcpServer() {
    close();
}

void TcpServer::open() {
    if (port_ < 0 || port_ > 65535) throw Error(QStringLiteral("Invalid port %1").arg(port_));
    close();
    if (!server_.listen(QHostAddress::Any, static_cast<quint16>(port_))) throw Error(server_.errorString());
}

void TcpServer::close() {
    disconnectClients();
    if (server_.isListening()) server_.close();
}

void TcpServer::disconnectClients() {
    const auto all = std::exchange(connections_, {});
    for (const auto& socket : all)
        if (socket) {
            socket->disconnect(this);
            socket->abort();
            socket->deleteLater();
        }
}

int TcpServer::indexOf(const QTcpSocket* socket) const {
    for (int i = 0; i < connections_.size(); ++i)
        if (connections_[i] == socket) return i;
    return -1;
}

void TcpServer::accept() {
    while (QTcpSocket* socket = server_.nextPendingConnection()) {
        connections_.append(socket);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] {
            const QString text = cp1252::decode(socket->readAll());
            if (const int i = indexOf(socket); i >= 0) emit clientTextReceived(i, text);
        });
        connect(socket, &QTcpSocket::errorOccurred, this, [this, socket](QAbstractSocket::SocketError e) {
            const int i = indexOf(socket);
            if (e != QAbstractSocket::RemoteHostClosedError && i >= 0)
                emit clientError(i, socket->errorString());
        });
        // A connection that ends leaves the list, so the later ones move up.
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            if (const int i = indexOf(socket); i >= 0) connections_.removeAt(i);
            socket->deleteLater();
        });
        emit clientConnected(static_cast<int>(connections_.size()) - 1);
    }
}

bool TcpServer::sendText(int connection, const QString& text) {
    if (connection < 0 || connection >= connections_.size() || !connections_[connection]) return false;
    QTcpSocket* socket = connections_[connection];
    if (socket->state() != QAbstractSocket::ConnectedState) return false;
    socket->write(cp1252::encode(text));
    socket->flush();
    return true;
}

} // namespace korva
