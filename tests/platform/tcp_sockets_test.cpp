/*
 * Connects TcpClient and TcpServer over loopback and checks text, bytes, state and error messages.
 * Servers open on port 0, the system picks a free one, and listeningPort() tells the client where
 * to go. Everything after open() happens in the event loop, so the tests wait with qWaitFor before
 * they look at state or text. Bad settings and a port in use throw from open(), while a refused
 * connection comes later as a signal.
 */
#include "platform/errors.h"
#include "platform/tcp_client.h"
#include "platform/tcp_server.h"

#include <QTcpServer>
#include <QTest>

#include <gtest/gtest.h>

using korva::TcpClient;
using korva::TcpServer;

namespace {

TEST(TcpSockets, ClientAndServerTalkInTheAnsiCodePage) {
    TcpServer server;
    server.setPort(0);
    server.open();
    ASSERT_TRUE(server.active());
    QString atServer;
    QObject::connect(&server, &TcpServer::clientTextReceived, [&](int i, const QString& t) {
        EXPECT_EQ(i, 0);
        atServer += t;
    });

    TcpClient client;
    client.setHost(QStringLiteral("127.0.0.1"));
    client.setPort(server.listeningPort());
    EXPECT_FALSE(client.active());
    client.open();
    // Both ends are awaited, since the client can be connected before the server has accepted it,
    // and sendText(0) needs the server's entry.
    ASSERT_TRUE(QTest::qWaitFor([&] { return client.active() && server.connectionCount() == 1; }, 2000));

    QString atClient;
    // The signal carries no text; the slot has to fetch it, and it may come in pieces.
    QObject::connect(&client, &TcpClient::dataReceived, [&] { atClient += client.receiveText(); });
    EXPECT_TRUE(server.sendText(0, QStringLiteral("200: Transação OK")));
    // Index 1 is past the only connection: the answer is false, not an exception.
    EXPECT_FALSE(server.sendText(1, QStringLiteral("x")));
    client.sendText(QStringLiteral("ERRO3"));
    // Counted in characters: "200: Transação OK" has 17, but would be 19 bytes in UTF-8.
    EXPECT_TRUE(QTest::qWaitFor([&] { return atClient.size() == 17 && atServer.size() == 5; }, 2000));
    EXPECT_EQ(atClient, QStringLiteral("200: Transação OK"));
    EXPECT_EQ(atServer, QStringLiteral("ERRO3"));

    server.close();
    EXPECT_FALSE(server.active());
    // The server's list is empty at once; the client learns of the close only through its event
    // loop.
    EXPECT_EQ(server.connectionCount(), 0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !client.active(); }, 2000)) << "the server dropped it";
}

TEST(TcpSockets, ServerBytesAreCp1252) {
    TcpServer server;
    server.setPort(0);
    server.open();
    QTcpSocket raw;
    raw.connectToHost(QStringLiteral("127.0.0.1"), server.listeningPort());
    ASSERT_TRUE(raw.waitForConnected(2000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.connectionCount() == 1; }, 2000));
    // The euro sign tells the code pages apart: it is 0x80 in Windows-1252 and does not exist in
    // Latin-1.
    server.sendText(0, QStringLiteral("çã€"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return raw.bytesAvailable() >= 3; }, 2000));
    EXPECT_EQ(raw.readAll(), QByteArray("\xe7\xe3\x80"));
    raw.disconnectFromHost();
    EXPECT_TRUE(QTest::qWaitFor([&] { return server.connectionCount() == 0; }, 2000));
}

TEST(TcpSockets, RefusedConnectionIsReportedAndInactive) {
    // Borrows a free port and gives it back, so that nothing listens there and the connection is
    // refused.
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
    const int freePort = probe.serverPort();
    probe.close();

    TcpClient client;
    client.setHost(QStringLiteral("127.0.0.1"));
    client.setPort(freePort);
    QString error;
    QObject::connect(&client, &TcpClient::errorOccurred, [&](const QString& m) { error = m; });
    // Must return normally: the refusal is reported through errorOccurred, and only the later
    // sendText throws.
    client.open();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !error.isEmpty(); }, 2000));
    EXPECT_FALSE(client.active());
    EXPECT_THROW(client.sendText(QStringLiteral("x")), korva::Error);
}

// The layer's own texts reach the operator's boxes, so they are Portuguese; a system's reason is kept
// after them only where the box shows the error's own text.
TEST(TcpSockets, OpenFailuresSpeakPortuguese) {
    // Turns a korva::Error into its message for comparison. Without one it returns a marker text,
    // so a missing error fails with a readable difference.
    const auto messageOf = [](auto&& open) -> QString {
        try {
            open();
        } catch (const korva::Error& e) {
            return e.message();
        }
        return QStringLiteral("(no error)");
    };
    TcpClient client;
    client.setPort(9101);
    EXPECT_EQ(messageOf([&] { client.open(); }), QStringLiteral("Servidor não informado"));
    client.setHost(QStringLiteral("127.0.0.1"));
    // The setter takes both values and open() does the checking. 0 is valid for a server but not
    // as a client's target, and 70000 is above 65535.
    for (int port : {0, 70000}) {
        client.setPort(port);
        EXPECT_EQ(messageOf([&] { client.open(); }), QStringLiteral("Porta inválida: %1").arg(port));
    }
    // The port in the message is the last one the loop set.
    EXPECT_EQ(messageOf([&] { client.sendText(QStringLiteral("x")); }),
              QStringLiteral("Conexão não estabelecida com 127.0.0.1:70000"));

    TcpServer a;
    a.setPort(0);
    a.open();
    TcpServer b;
    b.setPort(a.listeningPort());
    // The system's reason follows the bracket and varies, so only the text before it is compared.
    EXPECT_TRUE(
        messageOf([&] { b.open(); })
            .startsWith(
                QStringLiteral("Não foi possível aguardar conexões na porta %1 (").arg(a.listeningPort())));
    b.setPort(-1);
    EXPECT_EQ(messageOf([&] { b.open(); }), QStringLiteral("Porta inválida: -1"));
}

TEST(TcpSockets, PortInUseCannotBeOpened) {
    TcpServer a;
    a.setPort(0);
    a.open();
    TcpServer b;
    b.setPort(a.listeningPort());
    EXPECT_THROW(b.open(), korva::Error);
    EXPECT_FALSE(b.active());
}

} // namespace
