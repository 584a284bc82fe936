// The line simulator in each of its modes, against a real tty or a loopback socket.
#include "platform/cp1252.h"

#include "pty_pair.h"
#include "printers.h"

#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

namespace korva {
namespace {

// Runs the simulator program as a child process for the length of one test. The tests give it a
// mode and options, talk to it over a pty or a loopback socket, and use its standard output as a
// second witness. linha() takes that output line by line while the child runs; resto() takes what
// is left once terminar() has seen a clean exit.
class Simulador {
public:
    explicit Simulador(const QStringList& argumentos) {
        processo_.start(QStringLiteral(KORVA_LINE_SIM), argumentos);
        // EXPECT and not ASSERT, since a fatal assertion does a bare return, which gtest does not
        // support in a constructor.
        EXPECT_TRUE(processo_.waitForStarted(5000));
    }
    // A failed ASSERT leaves the test early with the child still running, so it is asked to stop
    // here and given three seconds.
    ~Simulador() {
        if (processo_.state() != QProcess::NotRunning) {
            processo_.terminate();
            processo_.waitForFinished(3000);
        }
    }
    // The next line the simulator prints, within the time given.
    QString linha(int esperaMs = 10000) {
        // One read may bring only part of a line, hence the loop. The time applies to each wait,
        // not to the whole call; a timeout or the child's exit without a full line gives a null
        // string.
        while (!processo_.canReadLine())
            if (!processo_.waitForReadyRead(esperaMs)) return {};
        return QString::fromUtf8(processo_.readLine()).trimmed();
    }
    // True only for an exit with code 0 within the time. Call it once: waitForFinished also
    // returns false for a process already seen to have finished.
    bool terminar(int esperaMs = 10000) {
        return processo_.waitForFinished(esperaMs) && processo_.exitCode() == 0;
    }
    // Does not wait for anything, so the output is complete only after terminar().
    QString resto() { return QString::fromUtf8(processo_.readAllStandardOutput()); }

private:
    QProcess processo_;
};

// Reads from the socket until it has at least n bytes or nothing more comes.
QByteArray lerAte(QTcpSocket& s, qsizetype n, int esperaMs = 10000) {
    // Bytes that arrived earlier are taken first, because waitForReadyRead reports only new data.
    QByteArray dados = s.readAll();
    // The result can be longer than n if the peer has sent more, and shorter after a timeout; the
    // callers' exact comparisons catch both.
    while (dados.size() < n && s.waitForReadyRead(esperaMs))
        dados += s.readAll();
    return dados;
}

TEST(SimuladorLinha, LeitorEscrevePreEtiquetasNoTty) {
    test::SerialFolder pasta;
    test::PtyPair com2(pasta.path(), QStringLiteral("COM2"));
    const QString a = QStringLiteral("0000010014000000001R1001%");
    const QString b = QStringLiteral("0000010014000000002R1001%");
    Simulador sim({"reader", "--serial", com2.path(), "--message", a, "--message", b, "--interval", "20"});
    ASSERT_TRUE(sim.terminar());
    QByteArray lido = com2.read(2000);
    EXPECT_EQ(lido, (a + "\r" + b + "\r").toLatin1());
}

// Every second message is followed by a bad packet, each framed like a good one.
TEST(SimuladorLinha, LeitorEnviaLixoACadaNMensagens) {
    test::SerialFolder pasta;
    test::PtyPair com2(pasta.path(), QStringLiteral("COM2"));
    QStringList args{"reader", "--serial", com2.path(), "--interval", "10", "--garbage-every", "2"};
    // Only "%1" is replaced; the final percent sign has no digit after it and stays in the
    // message.
    for (int i = 1; i <= 4; ++i) args << "--message" << QStringLiteral("000001001400000000%1R1001%").arg(i);
    Simulador sim(args);
    ASSERT_TRUE(sim.terminar());
    QByteArray lido;
    // Four good messages and two bad ones make six carriage returns. Fifty reads of 200 ms bound
    // the wait to about ten seconds.
    for (int i = 0; i < 50 && lido.count('\r') < 6; ++i)
        lido += com2.read(200);
    const QList<QByteArray> pacotes = lido.split('\r');
    // Six terminators split into seven pieces, the last one empty. A carriage return inside a bad
    // packet would raise the count and fail here.
    ASSERT_EQ(pacotes.size(), 7) << lido.toHex().toStdString();
    EXPECT_EQ(pacotes[0], "0000010014000000001R1001%");
    EXPECT_EQ(pacotes[1], "0000010014000000002R1001%");
    EXPECT_EQ(pacotes[3], "0000010014000000003R1001%");
    EXPECT_EQ(pacotes[4], "0000010014000000004R1001%");
    // The order is good, good, bad, good, good, bad, which puts the bad packets at 2 and 5.
    for (int i : {2, 5}) {
        EXPECT_FALSE(pacotes[i].isEmpty());
        EXPECT_FALSE(pacotes[i].startsWith("00000100140")) << pacotes[i].toHex().toStdString();
    }
    EXPECT_NE(pacotes[2], pacotes[5]) << "the bad packets vary";
    EXPECT_EQ(sim.resto().count(QStringLiteral("sent garbage ")), 2);
}

TEST(SimuladorLinha, AplipackEnviaMensagensAoMonitor) {
    const QString a = QStringLiteral("01A200001 001001012 12.50");
    const QString b = QStringLiteral("01NO LEIDO 000000000 00.00");
    // Port 0 lets the system pick a free port, which the test learns from the first printed line.
    Simulador sim({"aplipack", "--listen", "0", "--message", a, "--message", b, "--interval", "100"});
    const QString escutando = sim.linha();
    ASSERT_TRUE(escutando.startsWith(QStringLiteral("listening on "))) << escutando.toStdString();
    QTcpSocket monitor;
    // Section 2 is the text after the second space: "listening on 40001" gives "40001".
    monitor.connectToHost(QStringLiteral("127.0.0.1"), quint16(escutando.section(' ', 2).toUInt()));
    ASSERT_TRUE(monitor.waitForConnected(5000));
    // Each message is one write with no terminator; the pause keeps them apart.
    EXPECT_EQ(lerAte(monitor, a.size()), a.toLatin1());
    EXPECT_EQ(lerAte(monitor, b.size()), b.toLatin1());
    EXPECT_TRUE(sim.terminar());
}

TEST(SimuladorLinha, TorfresmaEsperaRespostaEReconecta) {
    QTcpServer monitor;
    ASSERT_TRUE(monitor.listen(QHostAddress::LocalHost, 0));
    const QString r1 = QStringLiteral("0000010013000000001R1001%1250g");
    const QString r2 = QStringLiteral("0000010013000000002R1001%1250g");
    const QString r3 = QStringLiteral("ERRO3");
    Simulador sim({"torfresma", "--connect", QStringLiteral("127.0.0.1:%1").arg(monitor.serverPort()),
                   "--message", r1, "--message", r2, "--message", r3, "--interval", "0", "--reply-timeout",
                   "5000"});

    ASSERT_TRUE(monitor.waitForNewConnection(10000));
    QTcpSocket* primeira = monitor.nextPendingConnection();
    EXPECT_EQ(lerAte(*primeira, r1.size()), r1.toLatin1());
    primeira->write(cp1252::encode(QStringLiteral("200: Transação OK")));
    primeira->waitForBytesWritten(2000);
    // The monitor drops the controller before answering the second record.
    EXPECT_EQ(lerAte(*primeira, r2.size()), r2.toLatin1());
    // The second record gets no reply and, without --resend, is not repeated: the next connection
    // must open with the third.
    primeira->abort();

    ASSERT_TRUE(monitor.waitForNewConnection(10000)) << "the controller reconnects";
    QTcpSocket* segunda = monitor.nextPendingConnection();
    EXPECT_EQ(lerAte(*segunda, r3.size()), r3.toLatin1());
    const QString erro = QStringLiteral("400: ERROR_0026: Falha comunicaçõa balança (ERRO3) Torfresma");
    segunda->write(cp1252::encode(erro));
    segunda->waitForBytesWritten(2000);
    ASSERT_TRUE(sim.terminar());

    const QString saida = sim.resto();
    // The time varies from run to run, so only its digits and point are matched.
    EXPECT_TRUE(saida.contains(QRegularExpression(QStringLiteral("reply [0-9.]+ ms 200: Transação OK\n"))))
        << saida.toStdString();
    EXPECT_TRUE(saida.contains(QStringLiteral("no reply"))) << saida.toStdString();
    EXPECT_TRUE(saida.contains(QStringLiteral(" ms ") + erro + QStringLiteral("\n"))) << saida.toStdString();
}

TEST(SimuladorLinha, TorfresmaFlatOutComResumo) {
    QTcpServer monitor;
    ASSERT_TRUE(monitor.listen(QHostAddress::LocalHost, 0));
    Simulador sim({"torfresma", "--connect", QStringLiteral("127.0.0.1:%1").arg(monitor.serverPort()),
                   "--generate", "1001:3000000001:1250", "--count", "5", "--flat-out"});
    ASSERT_TRUE(monitor.waitForNewConnection(10000));
    QTcpSocket* s = monitor.nextPendingConnection();
    QStringList recebidos;
    for (int i = 0; i < 5; ++i) {
        // A record is 30 bytes: 19 digits, "R1001%" and "1250g". The middle number given to
        // --generate goes up by one per record, from 3000000001 to 3000000005.
        recebidos << QString::fromLatin1(lerAte(*s, 30));
        // The two escapes are ç and ã in cp1252, one byte each.
        s->write("200: Transa\xE7\xE3o OK");
        s->waitForBytesWritten(2000);
    }
    ASSERT_TRUE(sim.terminar());
    EXPECT_EQ(recebidos.first(), QStringLiteral("0000010013000000001R1001%1250g"));
    EXPECT_EQ(recebidos.last(), QStringLiteral("0000010013000000005R1001%1250g"));
    const QString saida = sim.resto();
    // The space after the last 5 keeps a count such as 50 from matching.
    EXPECT_TRUE(saida.contains(QStringLiteral("summary boxes 5 replies 5 "))) << saida.toStdString();
    EXPECT_FALSE(saida.contains(QStringLiteral("sent "))) << "flat out prints only replies and the summary";
}

// A controller that drops its connection after its second record, and one whose record got no reply,
// send that record again on a new connection.
TEST(SimuladorLinha, TorfresmaDerrubaAConexaoEReenviaOSemResposta) {
    QTcpServer monitor;
    ASSERT_TRUE(monitor.listen(QHostAddress::LocalHost, 0));
    // With --resend 2 an unanswered record can go out three times in all, and the short reply
    // timeout keeps those repeats well inside the ten seconds lerAte waits.
    Simulador sim({"torfresma", "--connect", QStringLiteral("127.0.0.1:%1").arg(monitor.serverPort()),
                   "--generate", "1001:3000000001:1250", "--count", "3", "--flat-out", "--resend", "2",
                   "--drop-after", "2", "--reply-timeout", "1500"});
    const QByteArray ok = cp1252::encode(QStringLiteral("200: Transação OK"));
    ASSERT_TRUE(monitor.waitForNewConnection(10000));
    QTcpSocket* primeira = monitor.nextPendingConnection();
    EXPECT_EQ(lerAte(*primeira, 30), "0000010013000000001R1001%1250g");
    primeira->write(ok);
    primeira->waitForBytesWritten(2000);
    // The second record arrives, then the controller goes away before hearing the reply.
    EXPECT_EQ(lerAte(*primeira, 30), "0000010013000000002R1001%1250g");
    // The state is checked first because waitForDisconnected returns false on a socket that is
    // already unconnected, which may have happened during the read above.
    ASSERT_TRUE(primeira->state() == QAbstractSocket::UnconnectedState || primeira->waitForDisconnected(10000));

    ASSERT_TRUE(monitor.waitForNewConnection(10000)) << "the controller comes back";
    QTcpSocket* segunda = monitor.nextPendingConnection();
    EXPECT_EQ(lerAte(*segunda, 30), "0000010013000000002R1001%1250g") << "the unanswered record again";
    segunda->write(ok);
    segunda->waitForBytesWritten(2000);
    // No reply to the third: it comes again on the same connection, then the controller gives up on it.
    EXPECT_EQ(lerAte(*segunda, 30), "0000010013000000003R1001%1250g");
    EXPECT_EQ(lerAte(*segunda, 30), "0000010013000000003R1001%1250g");
    EXPECT_EQ(lerAte(*segunda, 30), "0000010013000000003R1001%1250g");
    ASSERT_TRUE(sim.terminar(20000));
    const QString saida = sim.resto();
    EXPECT_TRUE(saida.contains(QStringLiteral("dropped the connection"))) << saida.toStdString();
    // Only the two repeats are logged this way, not the first sending.
    EXPECT_EQ(saida.count(QStringLiteral("sent again 0000010013000000003")), 2) << saida.toStdString();
    // Six sendings count as three boxes, since repeats add none; the third box was never answered,
    // so there are two replies.
    EXPECT_TRUE(saida.contains(QStringLiteral("summary boxes 3 replies 2 "))) << saida.toStdString();
}

} // namespace
} // namespace korva
