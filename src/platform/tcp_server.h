#pragma once

#include <QElapsedTimer>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTcpServer>
#include <QTcpSocket>

namespace korva {

// A non-blocking TCP server (the Torfresma controller connects to it): listens on every address of
// the workstation; connections are numbered from 0 in the order they came. Text goes both ways in the
// workstation's ANSI code page. Lives on the UI thread.
//
// The port can be guarded: only one peer address accepted (an IPv4-mapped address counts as its IPv4
// one), at most so many connections at once, and connections without a complete message for a while
// closed. At the limit the connection without a complete message for longest gives way to the new
// one, so the controller always gets in; TCP keep-alive finds peers that died without a word. What a
// complete message is, the owner says (messageCompleted). Refused and dropped peers are logged.
class TcpServer : public QObject {
    Q_OBJECT
public:
    // What a connection reads ahead of its handler.
    static constexpr qint64 kReadBufferSize = 64 * 1024;

    explicit TcpServer(QObject* parent = nullptr);
    ~TcpServer() override;

    int port() const { return port_; }
    void setPort(int port) { port_ = port; }

    // Starts listening; throws Error when the port cannot be taken.
    void open();
    // Drops every connection and stops listening.
    void close();
    void disconnectClients();
    bool active() const { return server_.isListening(); }
    // The port actually listened on (the given one, or the one chosen for port 0).
    int listeningPort() const { return active() ? server_.serverPort() : 0; }

    // The guard; set before open(). An empty peer accepts any address; 0 connections or 0 ms: no limit.
    void setAllowedPeer(const QString& hostOrAddress) { allowedPeer_ = hostOrAddress.trimmed(); }
    void setMaxConnections(int n) { maxConnections_ = n; }
    void setIdleTimeoutMs(int ms) { idleTimeoutMs_ = ms; }

    int connectionCount() const { return static_cast<int>(connections_.size()); }
    // The connection of that number sent a whole message: its idle time starts again.
    void messageCompleted(quint64 id);
    // Sends to a connection; false when there is no such connection.
    bool sendText(int connection, const QString& text);
    // A connection's number for its whole life (positions move up when an earlier connection ends),
    // 0 when there is no such connection; and sending to the connection of that number.
    quint64 connectionId(int connection) const;
    bool sendTextTo(quint64 id, const QString& text);

signals:
    void clientConnected(int connection);
    void clientTextReceived(int connection, const QString& text);
    void clientError(int connection, const QString& message);
    // A connection ended (by its peer or by us); its number as connectionId gave it.
    void clientClosed(quint64 id);

private:
    void accept();
    bool admit(QTcpSocket* socket);
    void drop(QTcpSocket* socket, const char* why);
    QTcpSocket* socketOf(quint64 id) const;
    void resolvePeer();
    int indexOf(const QTcpSocket* socket) const;

    QTcpServer server_;
    QList<QPointer<QTcpSocket>> connections_;
    int port_ = 0;
    quint64 nextId_ = 1;
    QString allowedPeer_;
    QList<QHostAddress> allowedAddresses_; // allowedPeer_ resolved when the server opens
    int maxConnections_ = 0;
    int idleTimeoutMs_ = 0;
    QElapsedTimer clock_; // when each connection last sent a whole message (property korvaLastMessage)
};

// The address as IPv4 when it is an IPv4-mapped IPv6 one.
QHostAddress plainAddress(const QHostAddress& a);

} // namespace korva
