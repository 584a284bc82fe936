// The line controller's connections: a server port that serves only its controller (one address, a few
// connections, silent ones closed) and a client that reaches its controller again after a drop.
#include "platform/tcp_client.h"
#include "platform/tcp_server.h"

#include <QFile>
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

TEST(TcpGuard, ServerTakesOnlyItsControllerAndAlwaysLetsItIn) {
    Avisos avisos;
    struct Caso {
        const char* nome;
        QString controlador;
    };
    for (const Caso& caso :
         {Caso{"address", QStringLiteral("127.0.0.1")}, Caso{"host name", QStringLiteral("localhost")},
          Caso{"IPv4-mapped address", QStringLiteral("::ffff:127.0.0.1")}}) {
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
        EXPECT_FALSE(avisos.copia().contains(QStringLiteral("::ffff:127.0.0.2")))
            << "peers are logged as IPv4";

        QList<quint64> fechadas;
        auto ligacao =
            QObject::connect(&server, &TcpServer::clientClosed, [&](quint64 id) { fechadas << id; });
        Par a("127.0.0.1", server.listeningPort());
        ASSERT_TRUE(QTest::qWaitFor([&] { return server.connectionCount() == 1; }, 5000));
        Par b("127.0.0.1", server.listeningPort());
        ASSERT_TRUE(QTest::qWaitFor([&] { return server.connectionCount() == 2; }, 5000));
        const quint64 idA = server.connectionId(0), idB = server.connectionId(1);
        // a brings a whole message later than b connected: b has gone longest without one.
        QTest::qWait(20);
        server.messageCompleted(idA);
        Par c("127.0.0.1", server.listeningPort());
        EXPECT_TRUE(b.largado()) << "at the limit the one longest without a message gives way";
        EXPECT_FALSE(a.largado(200));
        EXPECT_FALSE(c.largado(200)) << "the newcomer gets in";
        EXPECT_EQ(server.connectionCount(), 2);
        EXPECT_EQ(fechadas, QList<quint64>{idB});
        EXPECT_TRUE(avisos.copia().contains(QStringLiteral("gives way"))) << avisos.copia().toStdString();

        // A controller that reboots again and again is never locked out by its own dead connections.
        std::vector<std::unique_ptr<Par>> reinicios;
        for (int i = 0; i < 5; ++i)
            reinicios.push_back(std::make_unique<Par>("127.0.0.1", server.listeningPort()));
        EXPECT_FALSE(reinicios.back()->largado(300));
        EXPECT_EQ(server.connectionCount(), 2);
        QObject::disconnect(ligacao);
    }
}

TEST(TcpGuard, ServerClosesConnectionsWithoutAWholeMessage) {
    TcpServer server;
    server.setPort(0);
    server.setIdleTimeoutMs(1500);
    server.open();
    QStringList recebido;
    QObject::connect(&server, &TcpServer::clientTextReceived, [&](int, const QString& t) { recebido << t; });
    Par gotejador("127.0.0.1", server.listeningPort());
    Par falante("127.0.0.1", server.listeningPort());
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.connectionCount() == 2; }, 5000));
    const quint64 idGotejador = server.connectionId(0), idFalante = server.connectionId(1);
    QList<quint64> fechadas;
    QObject::connect(&server, &TcpServer::clientClosed, [&](quint64 id) { fechadas << id; });
    // Both send a byte well within the limit; only the talking one's bytes make whole messages.
    QTimer fala;
    QObject::connect(&fala, &QTimer::timeout, [&] {
        gotejador.socket.write("x");
        falante.socket.write("x");
        server.messageCompleted(idFalante);
    });
    fala.start(300);
    EXPECT_TRUE(gotejador.largado(20000)) << "bytes that never make a message do not keep a place";
    fala.stop();
    EXPECT_NE(falante.socket.state(), QAbstractSocket::UnconnectedState);
    EXPECT_EQ(server.connectionCount(), 1);
    // Whoever keeps state per connection hears which one ended.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !fechadas.isEmpty(); }, 5000));
    EXPECT_EQ(fechadas, QList<quint64>{idGotejador});
    EXPECT_FALSE(recebido.isEmpty());
    EXPECT_TRUE(server.sendText(0, QStringLiteral("200: Transação OK")));
}

// The kernel's timer on the server's end of a loopback connection (/proc/net/tcp*): "02" and the time
// left for a keep-alive probe, in hundredths of a second.
QString temporizadorServidor(int porta) {
    for (const char* tabela : {"/proc/self/net/tcp", "/proc/self/net/tcp6"}) {
        QFile f(QString::fromLatin1(tabela));
        if (!f.open(QIODevice::ReadOnly)) continue;
        for (const QByteArray& linha : f.readAll().split('\n')) {
            const QList<QByteArray> c = linha.simplified().split(' ');
            if (c.size() < 6 || c[3] != "01") continue; // established only
            if (c[1].split(':').value(1).toInt(nullptr, 16) == porta) return QString::fromLatin1(c[5]);
        }
    }
    return {};
}

TEST(TcpGuard, ServerProbesSilentPeersWithKeepAlive) {
    TcpServer server;
    server.setPort(0);
    server.open();
    Par par("127.0.0.1", server.listeningPort());
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.connectionCount() == 1; }, 5000));
    const QString t = temporizadorServidor(server.listeningPort());
    ASSERT_TRUE(t.startsWith(QLatin1String("02:"))) << t.toStdString() << ": no keep-alive timer";
    const int centesimos = t.mid(3).toInt(nullptr, 16);
    EXPECT_GT(centesimos, 2000) << t.toStdString();
    EXPECT_LE(centesimos, 3000) << "first probe within 30 s, not the system's 2 hours";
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
