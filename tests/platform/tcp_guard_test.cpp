// The line controller's connections: a server port that serves only its controller (one address, a few
// connections, silent ones closed) and a client that reaches its controller again after a drop.
#include "platform/tcp_client.h"
#include "platform/tcp_server.h"

#include <QTcpServer>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <mutex>

using korva::TcpClient;
using korva::TcpServer;

namespace {

// Warnings logged while it lives.
class Avisos {
public:
    Avisos() {
        texto().clear();
        anterior_ = qInstallMessageHandler([](QtMsgType tipo, const QMessageLogContext&, const QString& m) {
            if (tipo != QtWarningMsg) return;
            std::lock_guard l(trava());
            texto() += m + QLatin1Char('\n');
        });
    }
    ~Avisos() { qInstallMessageHandler(anterior_); }
    static QString copia() {
        std::lock_guard l(trava());
        return texto();
    }

private:
    static QString& texto() {
        static QString t;
        return t;
    }
    static std::mutex& trava() {
        static std::mutex m;
        return m;
    }
    QtMessageHandler anterior_ = nullptr;
};

// A raw peer from a given loopback address; true once the server has dropped it.
struct Par {
    explicit Par(const char* origem, int porta) {
        socket.bind(QHostAddress(QString::fromLatin1(origem)));
        socket.connectToHost(QStringLiteral("127.0.0.1"), quint16(porta));
        socket.waitForConnected(2000);
    }
    bool largado(int ms = 5000) {
        return QTest::qWaitFor([&] { return socket.state() == QAbstractSocket::UnconnectedState; }, ms);
    }
    QTcpSocket socket;
};

TEST(TcpGuard, ServerTakesOnlyItsControllerAndAFewConnections) {
    Avisos avisos;
    struct Caso {
        const char* nome;
        QString controlador;
    };
    for (const Caso& caso :
         {Caso{"address", QStringLiteral("127.0.0.1")}, Caso{"host name", QStringLiteral("localhost")}}) {
        SCOPED_TRACE(caso.nome);
        TcpServer server;
        server.setPort(0);
        server.setAllowedPeer(caso.controlador);
        server.setMaxConnections(2);
        server.open();
        ASSERT_TRUE(server.active());

        Par outro("127.0.0.2", server.listeningPort());
        EXPECT_TRUE(outro.largado()) << "a second address is refused";
        EXPECT_EQ(server.connectionCount(), 0);
        EXPECT_TRUE(avisos.copia().contains(QStringLiteral("127.0.0.2"))) << avisos.copia().toStdString();

        Par a("127.0.0.1", server.listeningPort()), b("127.0.0.1", server.listeningPort());
        ASSERT_TRUE(QTest::qWaitFor([&] { return server.connectionCount() == 2; }, 5000));
        Par c("127.0.0.1", server.listeningPort());
        EXPECT_TRUE(c.largado()) << "no more than the limit at once";
        EXPECT_FALSE(a.largado(200));
        EXPECT_EQ(server.connectionCount(), 2);
        EXPECT_TRUE(avisos.copia().contains(QStringLiteral("2 connections already held")))
            << avisos.copia().toStdString();

        // A place freed is taken again by the controller.
        a.socket.abort();
        ASSERT_TRUE(QTest::qWaitFor([&] { return server.connectionCount() == 1; }, 5000));
        Par d("127.0.0.1", server.listeningPort());
        EXPECT_TRUE(QTest::qWaitFor([&] { return server.connectionCount() == 2; }, 5000));
        EXPECT_FALSE(d.largado(200));
    }
}

TEST(TcpGuard, ServerClosesSilentConnectionsAndKeepsTalkingOnes) {
    TcpServer server;
    server.setPort(0);
    server.setIdleTimeoutMs(1500);
    server.open();
    QStringList recebido;
    QObject::connect(&server, &TcpServer::clientTextReceived, [&](int, const QString& t) { recebido << t; });
    Par mudo("127.0.0.1", server.listeningPort());
    Par falante("127.0.0.1", server.listeningPort());
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.connectionCount() == 2; }, 5000));
    const quint64 idMudo = server.connectionId(0);
    QList<quint64> fechadas;
    QObject::connect(&server, &TcpServer::clientClosed, [&](quint64 id) { fechadas << id; });
    // The talking one sends well within the limit until the silent one is gone.
    QTimer fala;
    QObject::connect(&fala, &QTimer::timeout, [&] { falante.socket.write("x"); });
    fala.start(300);
    EXPECT_TRUE(mudo.largado(20000)) << "silent past the limit: closed";
    fala.stop();
    EXPECT_NE(falante.socket.state(), QAbstractSocket::UnconnectedState);
    EXPECT_EQ(server.connectionCount(), 1);
    // Whoever keeps state per connection hears which one ended.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !fechadas.isEmpty(); }, 5000));
    EXPECT_EQ(fechadas, QList<quint64>{idMudo});
    EXPECT_FALSE(recebido.isEmpty());
    EXPECT_TRUE(server.sendText(0, QStringLiteral("200: Transação OK")));
}

TEST(TcpGuard, ClientReconnectsAfterADropAndSaysSo) {
    QTcpServer controlador;
    ASSERT_TRUE(controlador.listen(QHostAddress::LocalHost, 0));
    const quint16 porta = controlador.serverPort();
    TcpClient client;
    client.setHost(QStringLiteral("127.0.0.1"));
    client.setPort(porta);
    client.setReconnect(true);
    int perdas = 0, voltas = 0;
    QObject::connect(&client, &TcpClient::connectionLost, [&] { ++perdas; });
    QObject::connect(&client, &TcpClient::reconnected, [&] { ++voltas; });
    client.open();
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return client.active() && controlador.hasPendingConnections(); }, 5000));
    std::unique_ptr<QTcpSocket> lado(controlador.nextPendingConnection());

    // The controller resets the connection and is away for a while: the client says it is down.
    controlador.close();
    lado->abort();
    ASSERT_TRUE(QTest::qWaitFor([&] { return perdas == 1; }, 5000));
    EXPECT_FALSE(client.active());
    QTest::qWait(TcpClient::kFirstRetryMs * 3); // a few refused tries: still one loss told
    EXPECT_EQ(perdas, 1);
    EXPECT_EQ(voltas, 0);

    // Back on the same port: the client is connected again by itself.
    ASSERT_TRUE(controlador.listen(QHostAddress::LocalHost, porta));
    ASSERT_TRUE(QTest::qWaitFor([&] { return client.active() && voltas == 1; }, 3 * TcpClient::kLastRetryMs));
    ASSERT_TRUE(QTest::qWaitFor([&] { return controlador.hasPendingConnections(); }, 5000));
    lado.reset(controlador.nextPendingConnection());
    lado->write("01A100001 001001005 15.00");
    QString texto;
    QObject::connect(&client, &TcpClient::dataReceived, [&] { texto += client.receiveText(); });
    EXPECT_TRUE(QTest::qWaitFor([&] { return texto.size() == 25; }, 5000));

    // A close is final: no more tries.
    client.close();
    lado->abort();
    controlador.close();
    QTest::qWait(TcpClient::kFirstRetryMs * 2);
    EXPECT_EQ(perdas, 1);
    EXPECT_FALSE(client.active());
}

} // namespace
