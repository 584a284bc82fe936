/*
 * Exercises the weighing routines against a database, pseudo-terminals and local sockets. A
 * typical test changes parameter rows with SQL, loads them into a TParametrizacaoPeriferico, hands
 * that to the routines that open, detect or close a device, and then checks the port, the dialogs
 * or the stored rows. A load is a snapshot, so it has to be repeated after each SQL change that
 * should count. TMPDIR and the decimal separator belong to the whole process, and recorded dialogs
 * pile up within a test until it clears them.
 */
#include "weighing/Rotinas.h"
#include "weighing/configuracao_balanca.h"

#include "platform/db/database.h"
#include "platform/db/pq_handles.h"
#include "platform/db/query.h"
#include "platform/dialog_service.h"
#include "platform/format.h"
#include "platform/packet_splitter.h"
#include "platform/serial_port.h"
#include "platform/tcp_client.h"
#include "platform/tcp_server.h"

#include "pty_pair.h"
#include "printers.h"
#include "banco_adotado.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace korva {
namespace {

using test::PtyPair;
using test::SerialFolder;

const QString kEstacao = QStringLiteral("ESTACAO01");
// %1 takes a port name such as COM1 for a serial device and ip:port for a TCP scale.
const QString kIndisponivel =
    QStringLiteral("Porta de Comunicação parametrizada \"%1\" não existe ou está indisponível.");

// A private plant (the seed's ESTACAO01 of company 1: serial scale item 1 on COM1, TCP scale item 2,
// reader on COM2), a serial device folder of socat pairs, a work folder of its own and recorded dialogs.
class Rotinas : public test::BancoAdotado {
protected:
    // TMPDIR is redirected before the base class sets up, and TearDown undoes the two in the
    // opposite order. PastaTrabalho builds its path from TMPDIR, so work folders and PORT.INI stay
    // inside temp.
    void SetUp() override {
        ASSERT_TRUE(temp.isValid());
        previousTmp = qgetenv("TMPDIR");
        qputenv("TMPDIR", temp.path().toLocal8Bit());
        BancoAdotado::SetUp();
        // The separator is global and another test changes it, so it is set here to keep the
        // results independent of test order.
        FormatSettings::global().decimalSeparator = QLatin1Char(',');
    }
    void TearDown() override {
        BancoAdotado::TearDown();
        qputenv("TMPDIR", previousTmp);
    }
    // Item 0 asks for the station's default scale and is found even when the station has no items.
    // Any other number has to exist as an item.
    TParametrizacaoPeriferico carregar(int item = 0) {
        return CarregarParametrizacaoPeriferico(1, kEstacao, item);
    }
    // Returns the dialog texts in the order shown, so that one comparison checks wording, order
    // and count together.
    QStringList textos() const {
        QStringList t;
        for (const auto& d : dialogs.shown)
            t << d.text;
        return t;
    }

    QTemporaryDir temp;
    QByteArray previousTmp;
    // Dialogs raised by the routines are collected in dialogs.shown, where the tests read and
    // clear them.
    DialogRecorder dialogs;
    // Port names are looked up here, so a port exists only while a test holds a PtyPair of that
    // name.
    SerialFolder folder;
};

// Asks the tty itself for its speed instead of trusting the SerialPort property, which shows that
// the setting reached the device. If tcgetattr fails, t stays zeroed and the comparison with a
// real speed fails.
speed_t velocidadeDoTty(const SerialPort& porta) {
    termios t{};
    tcgetattr(porta.handle(), &t);
    return cfgetospeed(&t);
}

// Case is ignored, for the accented letter too. An unknown or empty parity falls to space parity,
// so IMPAR without its accent is not odd parity, while an unknown flow control falls to none.
TEST(ParametrosTexto, ParidadeEControleDeFluxo) {
    const std::pair<const char*, TParidadePeriferico> paridades[] = {
        {"NENHUM", ppNenhum}, {"par", ppPar},       {"Ímpar", ppImpar},  {"ímpar", ppImpar},
        {"MARCA", ppMarca},   {"ESPACO", ppEspaco}, {"IMPAR", ppEspaco}, {"", ppEspaco}};
    // The literals are UTF-8, so fromUtf8 is needed for the accented Í to arrive as one letter.
    for (const auto& [texto, esperado] : paridades)
        EXPECT_EQ(ParidadeDoTexto(QString::fromUtf8(texto)), esperado) << texto;
    const std::pair<const char*, TControleFluxo> fluxos[] = {{"nenhum", cfNenhum},
                                                             {"HARDWARE", cfHardware},
                                                             {"Software", cfSoftware},
                                                             {"XON", cfNenhum},
                                                             {"", cfNenhum}};
    for (const auto& [texto, esperado] : fluxos)
        EXPECT_EQ(ControleFluxoDoTexto(QString::fromUtf8(texto)), esperado) << texto;
}

// The second argument is returned when the text is empty or not a number. With a comma as decimal
// separator the dot only groups thousands, so 1.234 gives 1234 and 1.234,5 gives 1234.5.
TEST(ParametrosTexto, TextoParaNumero) {
    FormatSettings::global().decimalSeparator = QLatin1Char(',');
    EXPECT_EQ(TextoParaNumero(QStringLiteral("1.234"), 0), 1234);
    EXPECT_EQ(TextoParaNumero(QStringLiteral("0000012345"), -1), 12345);
    EXPECT_EQ(TextoParaNumero(QStringLiteral("1.234,5"), 0), 1234.5);
    EXPECT_EQ(TextoParaNumero(QStringLiteral("abc"), 7), 7);
    EXPECT_EQ(TextoParaNumero(QString(), 7), 7);
    // A code made only of digits must read the same under either separator: 0000012345 is 12345 in
    // both cases.
    FormatSettings::global().decimalSeparator = QLatin1Char('.');
    EXPECT_EQ(TextoParaNumero(QStringLiteral("0000012345"), -1), 12345);
    EXPECT_EQ(TextoParaNumero(QStringLiteral("12x"), -1), -1);
    // Puts the comma back, because the separator outlives this test.
    FormatSettings::global().decimalSeparator = QLatin1Char(',');
}

// The folder name carries the user id and the returned path ends in a slash, so callers can append
// a file name directly.
TEST_F(Rotinas, PastaTrabalhoPrivadaDoUsuario) {
    const QString pasta = PastaTrabalho();
    EXPECT_EQ(pasta, temp.path() + QStringLiteral("/VELANTRO-%1/").arg(getuid()));
    // The mask 0777 drops the file type bits that st_mode also holds, leaving just the
    // permissions.
    const auto modo = [&] {
        struct stat info {};
        stat(QFile::encodeName(pasta).constData(), &info);
        return info.st_mode & 0777;
    };
    EXPECT_EQ(modo(), 0700u);
    // A folder of ours that others could read is closed again.
    ASSERT_EQ(chmod(QFile::encodeName(pasta).constData(), 0755), 0);
    // A second call returns the same path and also repairs the permissions, from 0755 back to
    // 0700.
    EXPECT_EQ(PastaTrabalho(), pasta);
    EXPECT_EQ(modo(), 0700u);
}

// Three obstacles under the expected name or its parent must each raise Error: a folder of another
// user, a symbolic link, and a parent that is not a folder.
TEST_F(Rotinas, PastaTrabalhoAlheiaOuImpossivelNaoEUsada) {
    const QString alheia = temp.filePath(QStringLiteral("VELANTRO-%1").arg(getuid()));
    ASSERT_TRUE(QDir().mkpath(alheia));
    // Giving a folder to another user id needs root privileges, so the test has to run with them.
    ASSERT_EQ(chown(QFile::encodeName(alheia).constData(), getuid() + 1, getgid()), 0);
    EXPECT_THROW(PastaTrabalho(), Error) << "owned by someone else";
    ASSERT_TRUE(QDir(alheia).removeRecursively());
    ASSERT_TRUE(QFile::link(temp.filePath(QStringLiteral("outra")), alheia));
    // The link's target becomes a real folder of our own, so the refusal is due to the link and
    // not to a dangling path.
    ASSERT_TRUE(QDir().mkpath(temp.filePath(QStringLiteral("outra"))));
    EXPECT_THROW(PastaTrabalho(), Error) << "a link";
    // Removes the link itself and leaves its target alone.
    QFile::remove(alheia);

    // The temporary folder is a plain file: nothing can be created under it.
    QFile arquivo(temp.filePath(QStringLiteral("arquivo")));
    ASSERT_TRUE(arquivo.open(QIODevice::WriteOnly));
    arquivo.close();
    qputenv("TMPDIR", arquivo.fileName().toLocal8Bit());
    EXPECT_THROW(PastaTrabalho(), Error);
}

TEST_F(Rotinas, CarregaItemPadraoComPrecedencias) {
    // One update covers several rules: ST is longer than the one character kept, com3 is in lower
    // case, the speed competes with the station's, and a null buffer size has to load as 0.
    plant.exec("update korva_pcp.parametro_balanca_item set caracter_estab = 'ST', bits_segundos = 19200, "
               "porta = 'com3',"
               " tamanho_buffer = null where id_parametro_balanca_item = 1");
    const TParametrizacaoPeriferico p = carregar();
    EXPECT_TRUE(p.Parametrizado);
    EXPECT_EQ(p.CaracterEstab, "S") << "first character only";
    EXPECT_EQ(p.BitsSegundos, 19200) << "item over station";
    EXPECT_EQ(p.BitsDados, 8) << "the station's when the item has none";
    EXPECT_EQ(p.PortaComunicacao, "COM3") << "upper-cased";
    EXPECT_EQ(p.TamanhoBuffer, 0);
    EXPECT_EQ(p.TipoRotinaBalanca, "G");
    EXPECT_EQ(p.Balanca, QStringLiteral("GENÉRICA CONTÍNUA"));
    EXPECT_EQ(p.PortaComunicacaoLeitor, "COM2");
    EXPECT_EQ(p.StringFimLeitor, "\r");
    EXPECT_EQ(p.balancaComunicacao, "S");
    EXPECT_EQ(p.id_parametro_balanca_item, Variant(std::int64_t(1)));
    EXPECT_EQ(p.id_parametro_balanca, Variant(std::int64_t(1)));
    EXPECT_EQ(p.CaracterFim, 13);
    EXPECT_EQ(p.PosicoesInicioPeso, 4);
    EXPECT_EQ(p.QuantidadeVerificacaoPeso, 3);
    EXPECT_EQ(p.TempoEspera, 100);

    // Item 2 is the TCP scale: its communication type is I, with address and port filled in, where
    // a serial scale has S.
    const TParametrizacaoPeriferico tcp = carregar(2);
    EXPECT_EQ(tcp.balancaComunicacao, "I");
    EXPECT_EQ(tcp.balancaIP, "127.0.0.1");
    EXPECT_EQ(tcp.balancaIpPorta, 9101);
    EXPECT_EQ(tcp.PortaComunicacao, "COM1") << "an item without a port takes the station's";
}

// A null column and a missing row lead to different values. With a row found, a null parity is
// space parity and a null stabilisation flag is 0; with no row, the defaults remain, which are no
// parity and a flag of 1.
TEST_F(Rotinas, ValoresNulosEAusentes) {
    plant.exec("update korva_pcp.parametro_balanca set paridade = null, bits_parada = null, "
               "utiliza_estabilizacao_balanca = null;"
               "update korva_pcp.balanca set rotina = null");
    const TParametrizacaoPeriferico p = carregar();
    EXPECT_EQ(p.Paridade, ppEspaco) << "a NULL parity is space parity";
    EXPECT_EQ(p.BitsParada, 0);
    EXPECT_EQ(p.UtilizaEstabilizacaoBalanca, 0) << "a NULL number reads 0 once a row is found";
    EXPECT_EQ(p.TipoRotinaBalanca, "G");
    EXPECT_EQ(p.ControleFluxo, cfNenhum);

    // No station has this name, so nothing is loaded and Parametrizado stays false.
    const TParametrizacaoPeriferico nenhum = CarregarParametrizacaoPeriferico(1, QStringLiteral("OUTRA"), 0);
    EXPECT_FALSE(nenhum.Parametrizado);
    EXPECT_EQ(nenhum.UtilizaEstabilizacaoBalanca, 1);
    EXPECT_EQ(nenhum.UtilizaEstabilizacaoBalancao, 1);
    EXPECT_EQ(nenhum.id_parametro_balanca_item, Variant(0));
    EXPECT_EQ(nenhum.Paridade, ppNenhum);
    EXPECT_EQ(nenhum.PortaComunicacao, QString());
}

// The station alone is enough for a default load: its own port is used and the item key becomes 0.
// Asking for item 1 by number fails, because that row is gone.
TEST_F(Rotinas, EstacaoSemItensEncontradaComChaveZero) {
    plant.exec("delete from korva_pcp.parametro_balanca_item");
    const TParametrizacaoPeriferico p = carregar();
    EXPECT_TRUE(p.Parametrizado);
    EXPECT_EQ(p.PortaComunicacao, "COM1") << "from the station";
    EXPECT_EQ(p.balancaComunicacao, QString());
    EXPECT_EQ(p.TipoRotinaBalanca, "G") << "no model row";
    EXPECT_EQ(p.id_parametro_balanca_item, Variant(std::int64_t(0)));
    EXPECT_FALSE(carregar(1).Parametrizado) << "an explicit item must exist";
}

// Only 1 and 1.5 have settings of their own. Null, 0 and 2 all open the port with two stop bits.
TEST_F(Rotinas, BitsDeParadaDoRegistro) {
    PtyPair com1(folder.path(), QStringLiteral("COM1"));
    const std::pair<const char*, SerialPort::StopBits> casos[] = {{"null", SerialPort::StopBits::Two},
                                                                  {"0", SerialPort::StopBits::Two},
                                                                  {"1", SerialPort::StopBits::One},
                                                                  {"1.5", SerialPort::StopBits::OneAndHalf},
                                                                  {"2", SerialPort::StopBits::Two}};
    for (const auto& [valor, esperado] : casos) {
        SCOPED_TRACE(valor);
        plant.exec(std::string("update korva_pcp.parametro_balanca set bits_parada = ") + valor);
        SerialPort porta;
        ASSERT_TRUE(AbrirPortaBalanca(&porta, carregar()));
        EXPECT_EQ(porta.stopBits(), esperado);
        // termios has a single flag for two stop bits and cannot express one and a half, so the
        // tty itself is checked only for Two.
        if (esperado == SerialPort::StopBits::Two) {
            termios t{};
            tcgetattr(porta.handle(), &t);
            EXPECT_TRUE(t.c_cflag & CSTOPB);
        }
        // The same device is opened again in the next round, so it has to be released here.
        FecharDispositivo(&porta);
    }
    EXPECT_TRUE(dialogs.shown.empty());
}

TEST_F(Rotinas, VelocidadesForaDaTabelaMantemAAnterior) {
    PtyPair com1(folder.path(), QStringLiteral("COM1"));
    PtyPair com2(folder.path(), QStringLiteral("COM2"));
    SerialPort balanca;
    // A speed set beforehand makes the fallback visible: 7200 is not accepted, so the port must
    // still be at 4800 after opening.
    balanca.setBaudRate(4800);
    plant.exec("update korva_pcp.parametro_balanca set bits_segundos = 7200");
    ASSERT_TRUE(AbrirPortaBalanca(&balanca, carregar()));
    EXPECT_EQ(balanca.baudRate(), 4800);
    EXPECT_EQ(velocidadeDoTty(balanca), speed_t(B4800));
    plant.exec("update korva_pcp.parametro_balanca set bits_segundos = 57600");
    // The port is still open from the first call, and the new speed must reach the tty all the
    // same.
    ASSERT_TRUE(AbrirPortaBalanca(&balanca, carregar()));
    EXPECT_EQ(velocidadeDoTty(balanca), speed_t(B57600));

    // The reader accepts other speeds than the scale: 57600, which the scale port just took,
    // leaves a fresh reader port at 9600, as 110 does, while 38400 and 2400 are applied.
    const std::pair<int, int> leitor[] = {{110, 9600}, {57600, 9600}, {38400, 38400}, {2400, 2400}};
    for (const auto& [valor, esperado] : leitor) {
        SCOPED_TRACE(valor);
        plant.exec("update korva_pcp.parametro_balanca set bits_segundos_leitor = " + std::to_string(valor));
        SerialPort porta;
        PacketSplitter pacote;
        ASSERT_TRUE(AbrirPortaLeitor(&porta, &pacote, carregar()));
        EXPECT_EQ(porta.baudRate(), esperado);
        EXPECT_EQ(porta.port(), "COM2");
        FecharDispositivo(&porta);
    }
}

// A missing port and a busy one are reported alike: the call returns false and shows one warning
// naming the port.
TEST_F(Rotinas, PortaIndisponivelAvisaERetornaFalso) {
    SerialPort porta;
    EXPECT_FALSE(AbrirPortaBalanca(&porta, carregar())) << "COM1 does not exist";
    EXPECT_FALSE(porta.connected());

    PtyPair com1(folder.path(), QStringLiteral("COM1"));
    // Holds COM1 open until the test ends, so the next attempt meets a device that exists but is
    // taken.
    SerialPort outra;
    outra.setPort(QStringLiteral("COM1"));
    outra.open();
    EXPECT_FALSE(AbrirPortaBalanca(&porta, carregar())) << "COM1 busy";

    PacketSplitter pacote;
    EXPECT_FALSE(AbrirPortaLeitor(&porta, &pacote, carregar())) << "COM2 does not exist";

    ASSERT_EQ(dialogs.shown.size(), 3u);
    for (const auto& d : dialogs.shown) {
        EXPECT_EQ(d.caption, ".:: Advertência ::.");
        EXPECT_EQ(d.icon, DialogIcon::Warning);
        EXPECT_EQ(d.buttons, DialogButton::Ok);
    }
    EXPECT_EQ(textos(),
              (QStringList{kIndisponivel.arg("COM1"), kIndisponivel.arg("COM1"), kIndisponivel.arg("COM2")}));

    dialogs.shown.clear();
    // The loaded record is edited in memory, which leaves the database row as it was.
    TParametrizacaoPeriferico semPorta = carregar();
    semPorta.PortaComunicacao.clear();
    EXPECT_FALSE(AbrirPortaBalanca(&porta, semPorta));
    EXPECT_TRUE(dialogs.shown.empty()) << "no port configured: nothing to open, nothing to say";
}

// A port named for the serial device folder is looked up in upper case; an absolute path opens exactly
// as stored (device paths are case-sensitive).
TEST_F(Rotinas, NomeDaPortaNaPastaOuCaminhoAbsoluto) {
    // A second folder, apart from the one where port names are looked up, so the device in it can
    // be reached only by its full path.
    QTemporaryDir outra;
    ASSERT_TRUE(outra.isValid());
    PtyPair com1(folder.path(), QStringLiteral("COM1"));
    PtyPair absoluta(outra.path(), QStringLiteral("ttyBalanca"));
    const QString caminho = outra.path() + QStringLiteral("/ttyBalanca");
    // Each pair holds the stored text and the expected one: com1 becomes COM1, while the path
    // keeps its mixed case.
    const std::pair<QString, QString> casos[] = {{QStringLiteral("com1"), QStringLiteral("COM1")},
                                                 {caminho, caminho}};
    for (const auto& [gravada, esperada] : casos) {
        SCOPED_TRACE(gravada.toStdString());
        // An item's port wins over the station's, so both tables get the same value and the
        // outcome does not depend on which one is read.
        for (const char* tabela : {"parametro_balanca", "parametro_balanca_item"})
            plant.exec(std::string("update korva_pcp.") + tabela + " set porta = '" + gravada.toStdString() +
                       "'");
        const TParametrizacaoPeriferico p = carregar();
        EXPECT_EQ(p.PortaComunicacao, esperada);
        SerialPort porta;
        EXPECT_TRUE(AbrirPortaBalanca(&porta, p));
        EXPECT_TRUE(porta.connected());
        // Closes the port directly, since FecharDispositivo would also write PORT.INI.
        porta.close();
    }
    EXPECT_TRUE(dialogs.shown.empty()) << textos().join(QLatin1Char('\n')).toStdString();
}

// A bare QObject is neither a serial port nor a socket, so both routines return false and show the
// same message.
TEST_F(Rotinas, DispositivoDesconhecido) {
    QObject outro;
    EXPECT_FALSE(AbrirPortaBalanca(&outro, carregar()));
    EXPECT_FALSE(AbrirPortaLeitor(&outro, nullptr, carregar()));
    const QString texto =
        QStringLiteral("Dispositivo desconhecido.\rEntre em contato com o suporte técnico!");
    EXPECT_EQ(textos(), (QStringList{texto, texto}));
}

// The reader's frames start with character 2 and end with a carriage return, and neither may show
// up in the packets delivered.
TEST_F(Rotinas, LeitorEntregaPacotesSemDelimitadores) {
    PtyPair com2(folder.path(), QStringLiteral("COM2"));
    plant.exec("update korva_pcp.parametro_balanca set string_inicio_leitor = chr(2)");
    SerialPort porta;
    PacketSplitter pacote;
    QStringList pacotes;
    QObject::connect(&pacote, &PacketSplitter::packet, [&](const QString& p) { pacotes << p; });
    ASSERT_TRUE(AbrirPortaLeitor(&porta, &pacote, carregar()));
    // The literal is split after \x02 because a hex escape takes every hex digit that follows, so
    // the zeros would become part of it. The write ends in the middle of the second frame.
    com2.write("\x02"
               "0000012345\r\x02"
               "00000");
    // Completes the second frame: the splitter must have kept 00000 to deliver 0000067890 as one
    // packet.
    com2.write("67890\r");
    EXPECT_TRUE(QTest::qWaitFor([&] { return pacotes.size() == 2; }, 2000));
    EXPECT_EQ(pacotes, (QStringList{"0000012345", "0000067890"}));
}

// Closing a serial port saves its settings to PORT.INI, and a station without parameters gets them
// back on opening.
TEST_F(Rotinas, PortIniGravadoAoFecharELidoSemParametros) {
    PtyPair com4(folder.path(), QStringLiteral("COM4"));
    plant.exec("update korva_pcp.parametro_balanca_item set porta = 'COM4', bits_segundos = 19200, paridade "
               "= 'MARCA'");
    SerialPort balanca;
    ASSERT_TRUE(AbrirPortaBalanca(&balanca, carregar()));
    FecharDispositivo(&balanca);
    EXPECT_FALSE(balanca.connected());
    const QString ini = PastaTrabalho() + QStringLiteral("PORT.INI");
    ASSERT_TRUE(QFile::exists(ini));
    {
        // The settings are stored as text under names of their own: the parity MARCA from the
        // database appears as Mark.
        QSettings s(ini, QSettings::IniFormat);
        EXPECT_EQ(s.value("Port").toString(), "COM4");
        EXPECT_EQ(s.value("BaudRate").toString(), "19200");
        EXPECT_EQ(s.value("Parity").toString(), "Mark");
        EXPECT_EQ(s.value("StopBits").toString(), "1");
    }

    // A workstation without a parameter row: the reader takes the file's port and settings.
    const TParametrizacaoPeriferico nenhum = CarregarParametrizacaoPeriferico(1, QStringLiteral("OUTRA"), 0);
    SerialPort leitor;
    PacketSplitter pacote;
    ASSERT_TRUE(AbrirPortaLeitor(&leitor, &pacote, nenhum));
    EXPECT_EQ(leitor.port(), "COM4");
    EXPECT_EQ(leitor.baudRate(), 19200);
    EXPECT_EQ(leitor.parity(), SerialPort::Parity::Mark);
    FecharDispositivo(&leitor);

    // The scale port of such a workstation loads the file but has no port of its own to open.
    SerialPort semParametro;
    // False here means that no port was opened, yet the speed from the file has already been
    // applied to the object.
    EXPECT_FALSE(AbrirPortaBalanca(&semParametro, nenhum));
    EXPECT_EQ(semParametro.baudRate(), 19200);
    EXPECT_TRUE(dialogs.shown.empty());
}

// Devices that live in the main thread are closed from another one. The close has to be passed to
// the owning thread without waiting for it.
TEST_F(Rotinas, FechadoPelaThreadDeLeitura) {
    PtyPair com1(folder.path(), QStringLiteral("COM1"));
    SerialPort balanca;
    TcpServer servidor;
    // Port 0 lets the system choose a free one.
    servidor.setPort(0);
    servidor.open();
    ASSERT_TRUE(AbrirPortaBalanca(&balanca, carregar()));
    // Qt objects touched from a foreign thread complain; the closing must happen on their own.
    static QStringList avisos;
    avisos.clear();
    // Qt takes a plain function pointer as handler, so the lambda cannot capture anything. That is
    // why avisos is static, and why it is cleared before use.
    const auto anterior =
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& m) { avisos << m; });
    // The main thread sits in join() and runs no events, so a FecharDispositivo that waited for
    // the main thread to close the device would hang here.
    std::thread([&] {
        FecharDispositivo(&balanca);
        FecharDispositivo(&servidor);
    }).join();
    // qWaitFor runs the event loop, which is where the closing requested by the other thread takes
    // place.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !balanca.connected() && !servidor.active(); }, 2000));
    qInstallMessageHandler(anterior);
    EXPECT_EQ(avisos, QStringList());
    EXPECT_TRUE(QFile::exists(PastaTrabalho() + QStringLiteral("PORT.INI")));
}

// Failing to save the settings must not keep the device open or let an exception out of
// FecharDispositivo.
TEST_F(Rotinas, PortaFechaMesmoSemGravarPortIni) {
    PtyPair com1(folder.path(), QStringLiteral("COM1"));
    SerialPort balanca;
    ASSERT_TRUE(AbrirPortaBalanca(&balanca, carregar()));
    // The work folder cannot exist under a plain file.
    QFile arquivo(temp.filePath(QStringLiteral("arquivo")));
    ASSERT_TRUE(arquivo.open(QIODevice::WriteOnly));
    arquivo.close();
    qputenv("TMPDIR", arquivo.fileName().toLocal8Bit());
    FecharDispositivo(&balanca);
    EXPECT_FALSE(balanca.connected());
    // Asks about the device and not the object: COM1 is free for others again.
    EXPECT_TRUE(PortaDisponivel(QStringLiteral("COM1")));
}

// Plays a scale that sends a frame every few milliseconds on one end of a pair.
class BalancaSimulada {
public:
    // The thread keeps a reference to the pair, so the pair must outlive this object. The tests
    // declare it after the pair, which means it is destroyed first.
    explicit BalancaSimulada(PtyPair& par)
        : thread_([this, &par] {
              while (!parar_) {
                  // An exception leaving a thread function ends the whole program, so a failed
                  // write is dropped and the next round tries again.
                  try {
                      par.write("ST,001250kg\r");
                  } catch (...) {
                  }
                  std::this_thread::sleep_for(std::chrono::milliseconds(3));
              }
          }) {}
    // The flag has to be set before join, or the loop would not end. The join itself is required,
    // because destroying a running std::thread terminates the program.
    ~BalancaSimulada() {
        parar_ = true;
        thread_.join();
    }

private:
    // Declared before thread_, because members are initialised in declaration order and the thread
    // reads this flag as soon as it starts.
    std::atomic<bool> parar_{false};
    std::thread thread_;
};

// COM1 and COM3 exist but stay silent, and only COM5 sends frames. Detection must leave the
// configured COM3, settle on COM5 and store that name in the item's row.
TEST_F(Rotinas, DeteccaoDaPortaDaBalanca) {
    PtyPair com1(folder.path(), QStringLiteral("COM1"));
    PtyPair com3(folder.path(), QStringLiteral("COM3"));
    PtyPair com5(folder.path(), QStringLiteral("COM5"));
    BalancaSimulada balanca(com5);
    plant.exec("update korva_pcp.parametro_balanca_item set porta = 'COM3', detectar_porta_serial = 1 "
               "where id_parametro_balanca_item = 1");
    const TParametrizacaoPeriferico p = carregar();
    SerialPort porta;
    // Opening the silent COM3 succeeds: it shows that the device exists, not that a scale is
    // attached.
    ASSERT_TRUE(AbrirPortaBalanca(&porta, p));
    LocalizarPortaBalanca(p, &porta);
    EXPECT_EQ(plant.scalar(
                  "select porta from korva_pcp.parametro_balanca_item where id_parametro_balanca_item = 1"),
              "COM5");
    EXPECT_EQ(porta.port(), "COM5");
    EXPECT_TRUE(porta.connected()) << "left open under the name that answered";
    EXPECT_TRUE(dialogs.shown.empty());
    EXPECT_EQ(carregar().PortaComunicacao, "COM5") << "the next load returns it";

    // Answering on the configured name: nothing to store.
    plant.exec("update korva_pcp.parametro_balanca_item set porta = 'COM5'");
    // The record is loaded while the row says COM5, and the row then becomes X. A needless store
    // would overwrite the X, so finding it afterwards proves that nothing was written.
    TParametrizacaoPeriferico configurada = carregar();
    configurada.PortaComunicacao = QStringLiteral("COM5");
    plant.exec("update korva_pcp.parametro_balanca_item set porta = 'X'");
    LocalizarPortaBalanca(configurada, &porta);
    EXPECT_EQ(plant.scalar(
                  "select porta from korva_pcp.parametro_balanca_item where id_parametro_balanca_item = 1"),
              "X");
}

// The only port is silent, so detection ends with a single warning and the configured COM3 stays
// in the row.
TEST_F(Rotinas, BalancaNaoLocalizada) {
    PtyPair com3(folder.path(), QStringLiteral("COM3"));
    plant.exec("update korva_pcp.parametro_balanca_item set porta = 'COM3', detectar_porta_serial = 1");
    const TParametrizacaoPeriferico p = carregar();
    SerialPort porta;
    ASSERT_TRUE(AbrirPortaBalanca(&porta, p));
    LocalizarPortaBalanca(p, &porta);
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0].text, "Atenção! Balança não localizada! Verifique se a Balança está ligada e "
                                     "conectada na Estação de Trabalho!!");
    EXPECT_EQ(dialogs.shown[0].icon, DialogIcon::Warning);
    EXPECT_EQ(plant.scalar(
                  "select porta from korva_pcp.parametro_balanca_item where id_parametro_balanca_item = 1"),
              "COM3");

    dialogs.shown.clear();
    plant.exec("update korva_pcp.parametro_balanca_item set detectar_porta_serial = 0");
    // The parameters are loaded again so that the cleared detection flag takes effect.
    LocalizarPortaBalanca(carregar(), &porta);
    EXPECT_TRUE(dialogs.shown.empty()) << "detection off";
}

// The result is the first text read from the port. A missing port and a silent one both give an
// empty string, so that alone does not tell them apart.
TEST_F(Rotinas, TestarPortaSerialLeOPrimeiroTexto) {
    PtyPair com7(folder.path(), QStringLiteral("COM7"));
    SerialPort porta;
    EXPECT_EQ(TestarPortaSerial(&porta, QStringLiteral("COM8")), QString()) << "missing port";
    EXPECT_EQ(TestarPortaSerial(&porta, QStringLiteral("COM7")), QString()) << "silent device";
    EXPECT_TRUE(porta.connected());
    // The frame is sent before the next call starts, so the call has to return what is already
    // waiting and not discard it.
    com7.write("ST,000500kg\r");
    EXPECT_EQ(TestarPortaSerial(&porta, QStringLiteral("COM7")), "ST,000500kg\r") << "waiting in the tty";
    BalancaSimulada balanca(com7);
    // With a frame every 3 ms one read can hold more than one, so only the beginning is compared.
    EXPECT_TRUE(TestarPortaSerial(&porta, QStringLiteral("COM7")).startsWith("ST,001250kg"));
}

TEST_F(Rotinas, BalancaTcp) {
    TcpServer servidor;
    servidor.setPort(0);
    servidor.open();
    const int ipPorta = servidor.listeningPort();
    // The row gets the port the system chose, so loading item 2 leads to the server of this test.
    plant.exec("update korva_pcp.parametro_balanca_item set ip_porta = " + std::to_string(ipPorta) +
               " where id_parametro_balanca_item = 2");
    TcpClient cliente;
    EXPECT_FALSE(AbrirPortaBalanca(&cliente, carregar(2))) << "a socket never counts as an opened port";
    EXPECT_TRUE(VerificarConexaoSocket(&cliente));
    // The server learns of the connection through the event loop, so its count may lag behind the
    // client's.
    EXPECT_TRUE(QTest::qWaitFor([&] { return servidor.connectionCount() == 1; }, 2000));
    FecharDispositivo(&cliente);
    EXPECT_FALSE(cliente.active());
    FecharDispositivo(&servidor);
    EXPECT_FALSE(servidor.active());
    EXPECT_TRUE(dialogs.shown.empty());

    // Nobody listening any more.
    EXPECT_FALSE(AbrirPortaBalanca(&cliente, carregar(2)));
    EXPECT_FALSE(VerificarConexaoSocket(&cliente));
    // The wording is the same as for a serial port, with ip:port in place of the name. The two
    // calls above produce just one dialog between them.
    const QString esperado = kIndisponivel.arg(QStringLiteral("127.0.0.1:%1").arg(ipPorta));
    ASSERT_EQ(textos(), QStringList{esperado});

    dialogs.shown.clear();
    // A missing address and a port of 0 each get a message of their own, with the reason on a
    // second line.
    plant.exec("update korva_pcp.parametro_balanca_item set ip = null where id_parametro_balanca_item = 2");
    EXPECT_FALSE(AbrirPortaBalanca(&cliente, carregar(2)));
    plant.exec("update korva_pcp.parametro_balanca_item set ip = '127.0.0.1', ip_porta = 0 "
               "where id_parametro_balanca_item = 2");
    EXPECT_FALSE(AbrirPortaBalanca(&cliente, carregar(2)));
    EXPECT_EQ(textos(),
              (QStringList{
                  QStringLiteral("Não foi possível abrir a porta de comunicação \":%1\rServidor não "
                                 "informado")
                      .arg(ipPorta),
                  QStringLiteral("Não foi possível abrir a porta de comunicação \"127.0.0.1:0\rPorta "
                                 "inválida: 0"),
              }));
}

TEST_F(Rotinas, ListaEBalancaPadrao) {
    // Runs one of the two queries for company 1 and the test station, and turns each row into
    // INDICE|PORTA|ID. A null port shows as empty text, so the TCP scale reads 1||2.
    const auto linhas = [&](const QString& sql) {
        db::Query q;
        q.setSql(sql);
        q.setParam(QStringLiteral("CODIGO_EMPRESA"), 1);
        q.setParam(QStringLiteral("NOME_ESTACAO"), kEstacao);
        q.open();
        QStringList r;
        for (; !q.eof(); q.next())
            r << QStringLiteral("%1|%2|%3")
                     .arg(q.fieldByName("INDICE").asString(), q.fieldByName("PORTA").asString(),
                          q.fieldByName("ID_PARAMETRO_BALANCA_ITEM").asString());
        return r;
    };
    EXPECT_EQ(linhas(SqlQ_ListaBalanca()), (QStringList{"0|COM1|1", "1||2"}));
    // The second query returns only the default scale, with the INDICE it has in the full list.
    EXPECT_EQ(linhas(SqlQ_Balanca()), QStringList{"0|COM1|1"});

    // Item 4 repeats the port of item 1, item 5 has no model, and item 3 becomes the default in
    // place of item 1.
    plant.exec("insert into korva_pcp.parametro_balanca_item (id_parametro_balanca_item, "
               "id_parametro_balanca, id_balanca,"
               " padrao, comunicacao, porta) values (3, 1, 1, 0, 'S', 'COM10'), (4, 1, 1, 0, 'S', 'COM1'),"
               " (5, 1, null, 0, 'S', 'COM0');"
               "update korva_pcp.parametro_balanca_item set padrao = case id_parametro_balanca_item when 3 "
               "then 1 else 0 end");
    // INDICE counts from 0 in port order, with the TCP scale last. COM1 is listed once, under item
    // 1, so item 4 does not appear.
    EXPECT_EQ(linhas(SqlQ_ListaBalanca()), (QStringList{"0|COM0|5", "1|COM1|1", "2|COM10|3", "3||2"}));
    // COM10 is third in the list above, so the default comes back with INDICE 2.
    EXPECT_EQ(linhas(SqlQ_Balanca()), QStringList{"2|COM10|3"});

    // The TCP scale as the default: its key is ip:port.
    plant.exec("update korva_pcp.parametro_balanca_item set padrao = case id_parametro_balanca_item when 2 "
               "then 1 else 0 end");
    EXPECT_EQ(linhas(SqlQ_Balanca()), QStringList{"3||2"});
    // A default without a model is no default.
    plant.exec("update korva_pcp.parametro_balanca_item set padrao = case id_parametro_balanca_item when 5 "
               "then 1 else 0 end");
    EXPECT_EQ(linhas(SqlQ_Balanca()), QStringList{});
}

// Follows the settings from the database row into the parser. In ST,001250kg the weight starts at
// position 4, and 001250 with three decimals is 1.25.
TEST_F(Rotinas, BalancaConfiguradaPeloRegistro) {
    TBalanca balanca;
    ConfigurarBalancaGenerica(balanca, carregar());
    balanca.processarString(QStringLiteral("ST,001250kg"));
    EXPECT_EQ(balanca.Peso(), 1.25);
    EXPECT_TRUE(balanca.PesoEstavel());
    // U in place of S marks the frame as unstable. The weight is still updated, to 1.3, so callers
    // have to check PesoEstavel as well.
    balanca.processarString(QStringLiteral("US,001300kg"));
    EXPECT_EQ(balanca.Peso(), 1.3);
    EXPECT_FALSE(balanca.PesoEstavel());
    EXPECT_EQ(balanca.CaracterInicioString(), 0);
    EXPECT_FALSE(balanca.UtilizaProtocoloPrt1());

    plant.exec("update korva_pcp.parametro_balanca_item set protocolo_captura_peso = 1, tamanho_buffer = 11,"
               " inicio_string = 2");
    // A new object, so no setting of the first configuration can carry over into these checks.
    TBalanca prt1;
    ConfigurarBalancaGenerica(prt1, carregar());
    EXPECT_TRUE(prt1.UtilizaProtocoloPrt1());
    EXPECT_EQ(prt1.TamanhoBuffer(), 11);
    EXPECT_EQ(prt1.CaracterInicioString(), 2);
    EXPECT_EQ(prt1.FormaEnvioPeso(), 0);
    // The column value 1 shows up as UtilizaProtocoloPrt1(), while ProtocoloCapturaPeso() remains
    // 0.
    EXPECT_EQ(prt1.ProtocoloCapturaPeso(), 0);
}

} // namespace
} // namespace korva
