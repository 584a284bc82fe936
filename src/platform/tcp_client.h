#pragma once

#include <QObject>
#include <QString>
#include <QTcpSocket>
#include <QTimer>

namespace korva {

// A non-blocking TCP client (scale or line controller): open() starts connecting and returns; it is
// active once connected. Text goes both ways in the workstation's ANSI code page. Lives on the UI thread.
class TcpClient : public QObject {
    Q_OBJECT
public:
    // What a connection reads ahead of its handler.
    static constexpr qint64 kReadBufferSize = 64 * 1024;

    explicit TcpClient(QObject* parent = nullptr);

    const QString& host() const { return host_; }
    void setHost(const QString& host) { host_ = host; }
    int port() const { return port_; }
    void setPort(int port) { port_ = port; }

    // Starts connecting; throws Error when there is no host or the port is out of range.
    void open();
    // Drops the connection (or the attempt) at once.
    void close();
    bool active() const { return socket_.state() == QAbstractSocket::ConnectedState; }
    // Once opened, a lost or refused connection is tried again after a pause that doubles from
    // kFirstRetryMs up to kLastRetryMs, until close().
    void setReconnect(bool on) { reconnect_ = on; }
    static constexpr int kFirstRetryMs = 500;
    static constexpr int kLastRetryMs = 8000;

    // All text received and not yet taken.
    QString receiveText();
    // Throws Error when not connected.
    void sendText(const QString& text);

signals:
    void dataReceived();                        // call receiveText() to take it
    void errorOccurred(const QString& message); // connection refused, lost, ...
    void connectionLost();                      // with reconnection on: down, trying again
    void reconnected();                         // and up again

private:
    void retryLater();

    QTcpSocket socket_;
    QString host_;
    int port_ = 0;
    bool reconnect_ = false;
    bool wanted_ = false; // opened and not closed since
    bool down_ = false;   // connectionLost told, reconnected not yet
    int retryMs_ = kFirstRetryMs;
    QTimer retry_;
};

} // namespace korva
