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
    ASSERT_TRUE(QTest::qWaitFor([&] { return client.active() && server.connectionCount() == 1; }, 2000));

    QString atClient;
    QObject::connect(&client, &TcpClient::dataReceived, [&] { atClient += client.receiveText(); });
    EXPECT_TRUE(server.sendText(0, QStringLiteral("200: Transação OK")));
    EXPECT_FALSE(server.sendText(1, QStringLiteral("x")));
    client.sendText(QStringLiteral("ERRO3"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return atClient.size() == 17 && atServer.size() == 5; }, 2000));
    EXPECT_EQ(atClient, QStringLiteral("200: Transação OK"));
    EXPECT_EQ(atServer, QStringLiteral("ERRO3"));

    server.close();
    EXPECT_FALSE(server.active());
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
    server.sendText(0, QStringLiteral("çã€"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return raw.bytesAvailable() >= 3; }, 2000));
    EXPECT_EQ(raw.readAll(), QByteArray("\xe7\xe3\x80"));
    raw.disconnectFromHost();
    EXPECT_TRUE(QTest::qWaitFor([&] { return server.connectionCount() == 0; }, 2000));
}

TEST(TcpSockets, RefusedConnectionIsReportedAndInactive) {
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
    const int freePort = probe.serverPort();
    probe.close();

    TcpClient client;
    client.setHost(QStringLiteral("127.0.0.1"));
    client.setPort(freePort);
    QString error;
    QObject::connect(&client, &TcpClient::errorOccurred, [&](const QString& m) { error = m; });
    client.open();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !error.isEmpty(); }, 2000));
    EXPECT_FALSE(client.active());
    EXPECT_THROW(client.sendText(QStringLiteral("x")), korva::Error);

    client.setHost(QString());
    EXPECT_THROW(client.open(), korva::Error);
    client.setHost(QStringLiteral("127.0.0.1"));
    client.setPort(70000);
    EXPECT_THROW(client.open(), korva::Error);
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
