#include "tcp_server.h"

#include "cp1252.h"
#include "errors.h"
#include "logging.h"

#include <QHostInfo>
#include <QTimer>

namespace korva {

TcpServer::TcpServer(QObject* parent) : QObject(parent) {
    connect(&server_, &QTcpServer::newConnection, this, &TcpServer::accept);
}

TcpServer::~TcpServer() {
    close();
}

void TcpServer::open() {
    if (port_ < 0 || port_ > 65535) throw Error(QStringLiteral("Porta inválida: %1").arg(port_));
    close();
    if (!server_.listen(QHostAddress::Any, static_cast<quint16>(port_))) {
        qCDebug(lcTcp) << "server cannot listen on" << port_ << server_.errorString();
        // The operator's box shows the error's own text after the address: the system's reason stays.
        throw Error(QStringLiteral("Não foi possível aguardar conexões na porta %1 (%2)")
                        .arg(port_)
                        .arg(server_.errorString()));
    }
    qCDebug(lcTcp) << "server listening on" << server_.serverPort();
    resolvePeer();
}

void TcpServer::resolvePeer() {
    allowedAddresses_.clear();
    if (allowedPeer_.isEmpty()) return;
    if (QHostAddress a; a.setAddress(allowedPeer_))
        allowedAddresses_ << a;
    else
        allowedAddresses_ = QHostInfo::fromName(allowedPeer_).addresses();
    if (allowedAddresses_.isEmpty())
        qCWarning(lcTcp) << "controller address" << allowedPeer_
                         << "does not resolve: no connection accepted yet";
}

// Whether a new connection may stay: the named peer only, and no more than the limit at once.
bool TcpServer::admit(QTcpSocket* socket) {
    const QHostAddress peer = socket->peerAddress();
    if (!allowedPeer_.isEmpty()) {
        if (allowedAddresses_.isEmpty()) resolvePeer(); // a name that did not resolve at the start
        bool conhecido = false;
        for (const QHostAddress& a : std::as_const(allowedAddresses_))
            conhecido = conhecido || a.isEqual(peer, QHostAddress::TolerantConversion);
        if (!conhecido) {
            qCWarning(lcTcp) << "port" << server_.serverPort() << "refused" << peer.toString()
                             << socket->peerPort() << ": not the line's controller" << allowedPeer_;
            return false;
        }
    }
    if (maxConnections_ > 0 && connections_.size() >= maxConnections_) {
        qCWarning(lcTcp) << "port" << server_.serverPort() << "refused" << peer.toString()
                         << socket->peerPort() << ":" << connections_.size() << "connections already held";
        return false;
    }
    return true;
}

void TcpServer::close() {
    disconnectClients();
    if (server_.isListening()) {
        qCDebug(lcTcp) << "server closed on" << server_.serverPort();
        server_.close();
    }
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
        if (!admit(socket)) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        connections_.append(socket);
        socket->setProperty("korvaId", nextId_++);
        // A peer that floods waits on TCP's own flow control instead of filling our memory.
        socket->setReadBufferSize(kReadBufferSize);
        qCDebug(lcTcp) << "server accepted" << socket->peerAddress().toString() << socket->peerPort() << "as"
                       << connections_.size() - 1;
        QTimer* ocioso = nullptr;
        if (idleTimeoutMs_ > 0) {
            // A connection that stays silent holds a place the controller may need: it is closed.
            ocioso = new QTimer(socket);
            ocioso->setSingleShot(true);
            ocioso->setInterval(idleTimeoutMs_);
            connect(ocioso, &QTimer::timeout, this, [this, socket] {
                const int i = indexOf(socket);
                qCWarning(lcTcp) << "server connection" << i << "from" << socket->peerAddress().toString()
                                 << "idle: closed";
                if (i >= 0) connections_.removeAt(i);
                socket->disconnect(this);
                socket->abort();
                emit clientClosed(socket->property("korvaId").toULongLong());
                socket->deleteLater();
            });
            ocioso->start();
        }
        connect(socket, &QTcpSocket::readyRead, this, [this, socket, ocioso] {
            if (ocioso) ocioso->start();
            const QByteArray data = socket->readAll();
            const int i = indexOf(socket);
            qCDebug(lcTcp) << "server received from" << i << data;
            if (i >= 0) emit clientTextReceived(i, cp1252::decode(data));
        });
        connect(socket, &QTcpSocket::errorOccurred, this, [this, socket](QAbstractSocket::SocketError e) {
            const int i = indexOf(socket);
            qCDebug(lcTcp) << "server connection" << i << "error" << e << socket->errorString();
            if (e != QAbstractSocket::RemoteHostClosedError && i >= 0)
                emit clientError(i, socket->errorString());
        });
        // A connection that ends leaves the list, so the later ones move up.
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            const int i = indexOf(socket);
            qCDebug(lcTcp) << "server connection" << i << "closed";
            if (i >= 0) connections_.removeAt(i);
            emit clientClosed(socket->property("korvaId").toULongLong());
            socket->deleteLater();
        });
        emit clientConnected(static_cast<int>(connections_.size()) - 1);
    }
}

quint64 TcpServer::connectionId(int connection) const {
    if (connection < 0 || connection >= connections_.size() || !connections_[connection]) return 0;
    return connections_[connection]->property("korvaId").toULongLong();
}

bool TcpServer::sendTextTo(quint64 id, const QString& text) {
    for (int i = 0; i < connections_.size(); ++i)
        if (connections_[i] && connections_[i]->property("korvaId").toULongLong() == id) return sendText(i, text);
    return false;
}

bool TcpServer::sendText(int connection, const QString& text) {
    if (connection < 0 || connection >= connections_.size() || !connections_[connection]) return false;
    QTcpSocket* socket = connections_[connection];
    if (socket->state() != QAbstractSocket::ConnectedState) return false;
    const QByteArray data = cp1252::encode(text);
    qCDebug(lcTcp) << "server send to" << connection << data;
    socket->write(data);
    socket->flush();
    return true;
}

} // namespace korva
