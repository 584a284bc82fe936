/*
 * Listens on one port and passes on what its clients send, optionally from a single named peer and
 * up to a maximum number of connections. accept() takes each pending socket, asks admit() whether
 * it may stay, appends it to connections_ and wires its signals. A connection is known by its
 * index, which shifts when an earlier one ends, and by an id that stays with the socket as a
 * property. messageCompleted() has to be called for each whole message, since received bytes alone
 * neither restart the idle timer nor protect a connection from making room for a newer one.
 */
#include "tcp_server.h"

#include "cp1252.h"
#include "errors.h"
#include "logging.h"

#include <QHostInfo>
#include <QTimer>

#include <cerrno>
#include <cstring>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

namespace korva {

namespace {

// A peer that died without a word (power cut, cable) is found within about a minute.
constexpr int kKeepAliveIdleS = 30;
constexpr int kKeepAliveIntervalS = 10;
// The probes start after 30 s of silence and go out 10 s apart, so three unanswered ones end the
// connection after about 30 + 3 * 10 = 60 s.
constexpr int kKeepAliveProbes = 3;

// Sets the timing on this socket only, in place of the system-wide defaults. An option the system
// refuses is just logged, and the connection stays usable.
void keepAlive(QTcpSocket* socket) {
    socket->setSocketOption(QAbstractSocket::KeepAliveOption, 1);
    const int fd = int(socket->socketDescriptor());
    if (fd < 0) return;
    for (const auto& [option, value] :
         {std::pair{TCP_KEEPIDLE, kKeepAliveIdleS}, std::pair{TCP_KEEPINTVL, kKeepAliveIntervalS},
          std::pair{TCP_KEEPCNT, kKeepAliveProbes}})
        if (::setsockopt(fd, IPPROTO_TCP, option, &value, sizeof value) != 0)
            qCDebug(lcTcp) << "keep-alive option" << option << "not set:" << strerror(errno);
}

} // namespace

QHostAddress plainAddress(const QHostAddress& a) {
    bool v4 = false;
    const quint32 ip = a.toIPv4Address(&v4);
    return v4 ? QHostAddress(ip) : a;
}

TcpServer::TcpServer(QObject* parent) : QObject(parent) {
    connect(&server_, &QTcpServer::newConnection, this, &TcpServer::accept);
    clock_.start();
}

TcpServer::~TcpServer() {
    close();
}

void TcpServer::open() {
    // Port 0 is accepted and lets the system pick a free port, which is why the log below asks
    // server_ for the number.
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

// Fills the list that admit() compares against. A literal address needs no lookup; a name can give
// several addresses, and each is accepted. fromName() blocks the calling thread until the lookup
// ends.
void TcpServer::resolvePeer() {
    allowedAddresses_.clear();
    if (allowedPeer_.isEmpty()) return;
    if (QHostAddress a; a.setAddress(allowedPeer_))
        allowedAddresses_ << plainAddress(a);
    else
        for (const QHostAddress& a : QHostInfo::fromName(allowedPeer_).addresses())
            allowedAddresses_ << plainAddress(a);
    if (allowedAddresses_.isEmpty())
        qCWarning(lcTcp) << "controller address" << allowedPeer_
                         << "does not resolve: no connection accepted yet";
}

// Whether a new connection may stay: the named peer only. At the limit, the connection that has gone
// longest without a whole message makes room: a stranger cannot hold the port against the controller,
// nor can the controller's own dead connections after a reboot.
bool TcpServer::admit(QTcpSocket* socket) {
    const QHostAddress peer = plainAddress(socket->peerAddress());
    if (!allowedPeer_.isEmpty()) {
        if (allowedAddresses_.isEmpty()) resolvePeer(); // a name that did not resolve at the start
        if (!allowedAddresses_.contains(peer)) {
            qCWarning(lcTcp) << "port" << server_.serverPort() << "refused" << peer.toString()
                             << socket->peerPort() << ": not the line's controller" << allowedPeer_;
            return false;
        }
    }
    // A limit of 0 or less means no limit. With a limit of 3 and last messages at 100, 900 and 300
    // ms, the connection at 100 is dropped, two remain and the loop ends, leaving room for the new
    // one. On equal times the one earlier in the list goes.
    while (maxConnections_ > 0 && connections_.size() >= maxConnections_) {
        QTcpSocket* oldest = nullptr;
        for (const auto& c : std::as_const(connections_))
            if (c && (!oldest || c->property("korvaLastMessage").toLongLong() <
                                     oldest->property("korvaLastMessage").toLongLong()))
                oldest = c;
        if (!oldest) break;
        qCWarning(lcTcp) << "port" << server_.serverPort() << "at" << connections_.size()
                         << "connections: the one longest without a message gives way to" << peer.toString()
                         << socket->peerPort();
        drop(oldest, "gives way");
    }
    return true;
}

// Ends one connection from this side. The socket leaves the list before clientClosed is emitted,
// so a handler already sees the new indexes. Disconnecting from this object before abort() keeps
// the disconnected handler from announcing the same end again.
void TcpServer::drop(QTcpSocket* socket, const char* why) {
    const int i = indexOf(socket);
    qCWarning(lcTcp) << "server connection" << i << "from" << plainAddress(socket->peerAddress()).toString()
                     << socket->peerPort() << why << ": closed";
    if (i >= 0) connections_.removeAt(i);
    socket->disconnect(this);
    socket->abort();
    emit clientClosed(socket->property("korvaId").toULongLong());
    socket->deleteLater();
}

QTcpSocket* TcpServer::socketOf(quint64 id) const {
    for (const auto& c : connections_)
        if (c && c->property("korvaId").toULongLong() == id) return c;
    return nullptr;
}

void TcpServer::messageCompleted(quint64 id) {
    QTcpSocket* socket = socketOf(id);
    if (!socket) return;
    socket->setProperty("korvaLastMessage", clock_.elapsed());
    // start() on a running timer begins its full interval anew. There is no timer when the
    // connection was accepted without an idle limit.
    if (auto* idle = socket->findChild<QTimer*>(QStringLiteral("korvaIdle"), Qt::FindDirectChildrenOnly))
        idle->start();
}

void TcpServer::close() {
    disconnectClients();
    if (server_.isListening()) {
        qCDebug(lcTcp) << "server closed on" << server_.serverPort();
        server_.close();
    }
}

void TcpServer::disconnectClients() {
    // The list is emptied first, and the signals are cut before abort(), so clients closed this
    // way produce no clientClosed.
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
    // One newConnection signal may stand for several waiting sockets, so the queue is emptied
    // here.
    while (QTcpSocket* socket = server_.nextPendingConnection()) {
        if (!admit(socket)) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        connections_.append(socket);
        socket->setProperty("korvaId", nextId_++);
        // Acceptance counts as the first message; a newcomer is therefore not at once the oldest
        // when the next one needs room.
        socket->setProperty("korvaLastMessage", clock_.elapsed());
        // A peer that floods waits on TCP's own flow control instead of filling our memory.
        socket->setReadBufferSize(kReadBufferSize);
        keepAlive(socket);
        qCDebug(lcTcp) << "server accepted" << plainAddress(socket->peerAddress()).toString()
                       << socket->peerPort() << "as" << connections_.size() - 1;
        if (idleTimeoutMs_ > 0) {
            // A connection that brings no whole message holds a place the controller may need.
            auto* idle = new QTimer(socket);
            idle->setObjectName(QStringLiteral("korvaIdle"));
            idle->setSingleShot(true);
            idle->setInterval(idleTimeoutMs_);
            connect(idle, &QTimer::timeout, this, [this, socket] { drop(socket, "idle"); });
            idle->start();
        }
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] {
            const QByteArray data = socket->readAll();
            // The index is looked up at each signal and not captured: of the connections 0, 1 and
            // 2, the last becomes 1 once the middle one ends.
            const int i = indexOf(socket);
            qCDebug(lcTcp) << "server received from" << i << data;
            if (i >= 0) emit clientTextReceived(i, cp1252::decode(data));
        });
        connect(socket, &QTcpSocket::errorOccurred, this, [this, socket](QAbstractSocket::SocketError e) {
            const int i = indexOf(socket);
            qCDebug(lcTcp) << "server connection" << i << "error" << e << socket->errorString();
            // A peer that closes its end is an ordinary finish, left to the disconnected handler
            // below.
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

// Gives the lasting id behind a current index, for callers that answer later; 0 means there is no
// such connection.
quint64 TcpServer::connectionId(int connection) const {
    if (connection < 0 || connection >= connections_.size() || !connections_[connection]) return 0;
    return connections_[connection]->property("korvaId").toULongLong();
}

// Finds the present index from the id, so the answer cannot go to another client that has moved
// into the old index.
bool TcpServer::sendTextTo(quint64 id, const QString& text) {
    QTcpSocket* socket = socketOf(id);
    return socket && sendText(indexOf(socket), text);
}

// True means the text was handed to the socket, not that the peer received it.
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
