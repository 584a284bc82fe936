// The scale's two paths end to end: the simulator plays the scale on a tty or a socket, and the
// routines, the packet splitter and the parser turn its frames into weights.
#include "weighing/Rotinas.h"
#include "weighing/configuracao_balanca.h"

#include "platform/packet_splitter.h"
#include "platform/serial_port.h"
#include "platform/tcp_client.h"

#include "pty_pair.h"

#include <QProcess>
#include <QTcpServer>
#include <QTest>

#include <gtest/gtest.h>

namespace korva {
namespace {

// Ties the simulator's life to a scope: the process starts in the constructor and is asked to stop
// in the destructor, which waits up to two seconds. waitForStarted covers the launch only, not
// whether the scale already sends or listens.
class Simulador {
public:
    explicit Simulador(const QStringList& argumentos) {
        processo_.start(QStringLiteral(KORVA_SCALE_SIM), argumentos);
        processo_.waitForStarted();
    }
    ~Simulador() {
        processo_.terminate();
        processo_.waitForFinished(2000);
    }
    // Gives access to the simulator's standard input, where a line such as 2500 sets a new weight.
    QProcess& processo() { return processo_; }

private:
    QProcess processo_;
};

// Describes the frame ST,001250kg with positions counted from 1: S at position 1 means stable, and
// the six characters from position 4, 001250, read with three decimals as 1.25.
TParametrizacaoPeriferico parametrosDaBalanca() {
    TParametrizacaoPeriferico p;
    p.Parametrizado = true;
    p.PortaComunicacao = QStringLiteral("COM1");
    p.BitsSegundos = 9600;
    p.BitsDados = 8;
    p.BitsParada = 1;
    p.Paridade = ppNenhum;
    p.CaracterEstab = QStringLiteral("S");
    p.PosicoesInicioEstab = 1;
    p.PosicoesInicioPeso = 4;
    p.TamanhoString = 6;
    p.NumeroDecimais = 3;
    p.UtilizaEstabilizacaoBalanca = 1;
    return p;
}

TEST(CaminhoBalanca, SerialPacotesAteOPeso) {
    test::SerialFolder pasta;
    test::PtyPair com1(pasta.path(), QStringLiteral("COM1"));
    Simulador simulador(
        {"--serial", com1.peerPath(), "--interval", "20", "--unstable", "2", "--start", "2", "--end", "3"});
    TParametrizacaoPeriferico p = parametrosDaBalanca();
    p.CaracterInicio = 2;
    p.CaracterFim = 3;
    SerialPort porta;
    PacketSplitter pacote;
    pacote.setComPort(&porta);
    // The splitter's delimiters have to be the same characters 2 and 3 that the simulator received
    // as --start and --end.
    pacote.setStartString(QString(QChar(p.CaracterInicio)));
    pacote.setStopString(QString(QChar(p.CaracterFim)));
    TBalanca balanca;
    ConfigurarBalancaGenerica(balanca, p);
    int estaveis = 0;
    // Connected before the port opens, so no packet goes uncounted. Each stable frame adds one to
    // estaveis.
    QObject::connect(&pacote, &PacketSplitter::packet, [&](const QString& texto) {
        balanca.processarString(texto.trimmed());
        estaveis += balanca.PesoEstavel();
    });
    ASSERT_TRUE(AbrirPortaBalanca(&porta, p));
    ASSERT_TRUE(QTest::qWaitFor([&] { return estaveis > 0; }, 3000));
    EXPECT_EQ(balanca.Peso(), 1.25);

    simulador.processo().write("2500\n");
    ASSERT_TRUE(QTest::qWaitFor([&] { return balanca.Peso() == 2.5; }, 3000));
    EXPECT_FALSE(balanca.PesoEstavel()) << "the first frames of a new weight are unstable";
    ASSERT_TRUE(QTest::qWaitFor([&] { return balanca.PesoEstavel(); }, 3000));
    FecharDispositivo(&porta);
}

TEST(CaminhoBalanca, TcpQuadrosAteOPeso) {
    // Listening without a port number makes the system pick a free one, which is released again
    // for the simulator.
    QTcpServer livre;
    ASSERT_TRUE(livre.listen(QHostAddress::LocalHost));
    const int porto = livre.serverPort();
    livre.close();
    Simulador simulador({"--tcp", QString::number(porto), "--interval", "10", "--start", "2", "--end", "0"});
    // The process is running by now but may not be listening yet.
    QTest::qWait(200);

    TParametrizacaoPeriferico p = parametrosDaBalanca();
    p.balancaIP = QStringLiteral("127.0.0.1");
    p.balancaIpPorta = static_cast<std::int16_t>(porto);
    p.CaracterInicio = 2;
    // ST,001250kg has 11 characters, not counting the start character.
    p.TamanhoBuffer = 11;
    TcpClient cliente;
    QString recebido;
    QObject::connect(&cliente, &TcpClient::dataReceived, [&] { recebido = cliente.receiveText(); });
    // Opening a socket returns false even when it connects, so VerificarConexaoSocket gives the
    // real answer.
    EXPECT_FALSE(AbrirPortaBalanca(&cliente, p));
    ASSERT_TRUE(VerificarConexaoSocket(&cliente));

    // As the reading thread does: every turn offers the last text received to the frame assembly.
    TBalanca balanca;
    ConfigurarBalancaGenerica(balanca, p);
    QString leitura;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            // leitura stays empty until a frame is assembled, and an empty text must not reach the
            // parser.
            balanca.geraStringLeitura(recebido, leitura);
            if (!leitura.isEmpty()) balanca.processarString(leitura);
            return balanca.PesoEstavel();
        },
        3000));
    EXPECT_EQ(leitura, QStringLiteral("ST,001250kg"));
    EXPECT_EQ(balanca.Peso(), 1.25);
    FecharDispositivo(&cliente);
}

} // namespace
} // namespace korva
