/*
 * Checks how label text and label files reach a file port, a name in the device folder or a CUPS
 * queue, by reading back the file written or the job PrintCapture collects. The four senders
 * report failure differently: EnviarTextoImpressora throws Error, EnviarTextoSpoolBruto returns
 * false, EnviarArquivoPorta returns true, and EnviarArquivoSpool returns a nonzero code. The two
 * file senders also show a message through a callback, which the fixture records. Current printer,
 * device folder variable, working folder and port wait outlive a single test, so the tests that
 * change them put them back.
 */
#include "labels/saida_impressora.h"
#include "platform/cp1252.h"
#include "platform/cups_printer.h"
#include "platform/errors.h"
#include "print_capture.h"
#include "printers.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <functional>
#include <future>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace korva {
namespace {

using test::NoPrintServer;
using test::PrintCapture;

// One call of the message callback, with its arguments in the order the callback receives them.
struct Mensagem {
    QString texto;
    int tamanhoFonte;
    bool disparaSom;
};

// GoogleTest builds a new fixture object for each test, so a test starts with an empty folder and
// no recorded messages, and the folder goes away with the object.
class SaidaImpressora : public ::testing::Test {
protected:
    // A failed ASSERT here keeps the test body from running. The current printer is cleared
    // because sending can change it, and a queue left by an earlier test would decide where this
    // one prints.
    void SetUp() override {
        ASSERT_TRUE(PrintCapture::available()) << "the CUPS rig is not running (tests/rig/start-cups.sh)";
        ASSERT_TRUE(dir.isValid());
        cups::setCurrentPrinter(QString());
    }
    void TearDown() override { cups::setCurrentPrinter(QString()); }

    QString path(const QString& name) const { return dir.filePath(name); }
    // A file that can't be opened gives "<missing>" instead of an empty array, so a comparison
    // tells an absent port file from one that was opened and left empty.
    QByteArray read(const QString& name) const {
        QFile f(path(name));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
    // WriteOnly truncates, so the bytes replace earlier content. The ASSERT leaves only this
    // helper; the calling test goes on.
    void write(const QString& name, const QByteArray& bytes) const {
        QFile f(path(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }

    // The callback holds a pointer to the fixture and appends to shown, so it must not be called
    // after the test ends. Tests that send more than once clear shown themselves.
    MostrarMensagemEtiqueta recorder() {
        return [this](const QString& texto, int tamanho, bool som) {
            shown.push_back({texto, tamanho, som});
        };
    }

    QTemporaryDir dir;
    std::vector<Mensagem> shown;
};

// Runs a block with the workstation's device folder set to another one.
class PastaDispositivos {
public:
    // Changes the environment of the whole process, so the object has to live as long as the sends
    // that should see the folder.
    explicit PastaDispositivos(const QString& folder) : previous_(qgetenv("KORVA_SERIAL_DIR")) {
        qputenv("KORVA_SERIAL_DIR", QFile::encodeName(folder));
    }
    ~PastaDispositivos() {
        // qgetenv gives an empty array both for an unset variable and for one set to nothing; both
        // end up unset here.
        if (previous_.isEmpty())
            qunsetenv("KORVA_SERIAL_DIR");
        else
            qputenv("KORVA_SERIAL_DIR", previous_);
    }

private:
    QByteArray previous_;
};

// Runs one of the CUPS administration commands on the rig's scheduler.
void comando(const QString& programa, const QString& fila) {
    // The ASSERTs return from this function only, so after a failed command the caller carries on
    // with the test already marked as failed. The queue name goes as a separate argument, with no
    // shell to quote it for.
    QProcess p;
    p.start(programa, {fila});
    ASSERT_TRUE(p.waitForFinished(30000)) << programa.toStdString();
    ASSERT_EQ(p.exitCode(), 0) << programa.toStdString() << ": " << p.readAllStandardError().toStdString();
}

// Runs a block with the process's working folder set to another one.
class InFolder {
public:
    // The initializer reads the old folder before the body changes it. The working folder is
    // shared by all threads of the process.
    explicit InFolder(const QString& folder) : previous_(QDir::currentPath()) { QDir::setCurrent(folder); }
    ~InFolder() { QDir::setCurrent(previous_); }

private:
    QString previous_;
};

// Holds letters beyond ASCII so that a wrong encoding shows: in UTF-8 "ç" and "ú" take two bytes
// each and "€" three, which makes 37 bytes out of 33 characters.
const QString zpl = QStringLiteral("^XA^FO20,20^FDAçúcar € 100%^FS^XZ");
// A label file as stored on disk: Windows-1252, three lines, each ended by CR LF. The next
// constant is the same label with the line ends taken out, as EnviarArquivoPorta sends it.
const QByteArray tresLinhas = cp1252::encode(QStringLiteral("^XA^CI27\r\n^FO10,10^FDAçúcar €^FS\r\n^XZ\r\n"));
const QByteArray juntas = cp1252::encode(QStringLiteral("^XA^CI27^FO10,10^FDAçúcar €^FS^XZ"));

// Text of nothing but white space returns before the port is opened; otherwise the port file would
// exist.
TEST_F(SaidaImpressora, TextoEmBrancoNaoAbreNada) {
    EXPECT_NO_THROW(EnviarTextoImpressora(QStringLiteral(" \t \r\n"), path("porta")));
    EXPECT_FALSE(QFile::exists(path("porta")));
}

TEST_F(SaidaImpressora, TextoParaArquivoEmUtf8ComFimDeLinha) {
    // The old content is 40 bytes and the new one 39 (37 of text plus CR LF), so a port opened
    // without truncating would leave one old byte at the end.
    write("porta", "conteudo anterior, mais longo que o novo");
    EnviarTextoImpressora(zpl, path("porta"));
    EXPECT_EQ(read("porta"), zpl.toUtf8() + "\r\n");
}

// Only "TSPRN" exactly is the text printer; its lower case and "PRN" are device names here.
TEST_F(SaidaImpressora, NomesQueNaoSaoAImpressoraDeTexto) {
    // The names are relative, so they are looked up in the device folder, which is the scratch
    // folder here. The files are made first because a send to a missing device name creates
    // nothing.
    PastaDispositivos dispositivos(dir.path());
    for (const QString& porta : {QStringLiteral("tsprn"), QStringLiteral("PRN")}) {
        write(porta, "");
        EnviarTextoImpressora(zpl, porta);
        EXPECT_EQ(read(porta), zpl.toUtf8() + "\r\n") << porta.toStdString();
    }
}

// A port name such as LPT1 is what the administrator linked in the device folder.
TEST_F(SaidaImpressora, NomeDePortaResolvidoNaPastaDeDispositivos) {
    QDir(dir.path()).mkdir("dev");
    PastaDispositivos dispositivos(path("dev"));
    write("impressora", "");
    // The link stands in the device folder while its target lies outside it, so the test passes
    // only if the send follows the link.
    ASSERT_TRUE(QFile::link(path("impressora"), path("dev/LPT1")));
    EnviarTextoImpressora(zpl, QStringLiteral("LPT1"));
    EXPECT_EQ(read("impressora"), zpl.toUtf8() + "\r\n");

    // The file route resolves the name in the same way. Its 35 bytes replace the 39 of the text
    // sent before, so the comparison also covers truncation.
    write("etiqueta", tresLinhas);
    EXPECT_FALSE(EnviarArquivoPorta(path("etiqueta"), QStringLiteral("LPT1"), recorder()));
    EXPECT_EQ(read("impressora"), juntas + "\r\n");
    EXPECT_TRUE(shown.empty());
}

// A name with nothing behind it in the device folder does not open, and no file is made anywhere: not
// in the working folder, not in the device folder, not at the end of a dangling link.
TEST_F(SaidaImpressora, NomeRelativoSemDispositivoNaoCriaNada) {
    QDir(dir.path()).mkdir("dev");
    QDir(dir.path()).mkdir("trabalho");
    PastaDispositivos dispositivos(path("dev"));
    // The empty working folder would receive the file if a relative name were opened as given.
    InFolder folder(path("trabalho"));
    ASSERT_TRUE(QFile::link(path("alvo-ausente"), path("dev/COM9")));
    write("etiqueta", tresLinhas);
    // The names cover a missing entry, a dangling link, "prn", which in lower case is a device
    // name for the file route too, a share path, and two names with a slash, one of them pointing
    // out of the device folder.
    for (const QString& porta : {QStringLiteral("LPT1"), QStringLiteral("COM9"), QStringLiteral("prn"),
                                 QStringLiteral("\\\\servidor\\zebra"), QStringLiteral("sub/LPT1"),
                                 QStringLiteral("../LPT1")}) {
        const std::string nome = porta.toStdString();
        try {
            EnviarTextoImpressora(zpl, porta);
            ADD_FAILURE() << "no error for " << nome;
        } catch (const Error& e) {
            EXPECT_EQ(e.message(), "Problemas ao abrir conexão com a porta " + porta + " da impressora !");
        }
        // Leaves just this name's message to be counted below.
        shown.clear();
        EXPECT_TRUE(EnviarArquivoPorta(path("etiqueta"), porta, recorder())) << nome;
        ASSERT_EQ(shown.size(), 1u) << nome;
        EXPECT_EQ(shown[0].texto, "Problemas ao abrir conexão com a porta " + porta + " da impressora !");
    }
    // QDir::System makes Qt list broken links and special files too. Without it the dangling COM9
    // would be missing from the second list, and a stray one could go unseen in the first.
    EXPECT_EQ(QDir(path("trabalho")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System),
              QStringList());
    EXPECT_EQ(QDir(path("dev")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System),
              QStringList{QStringLiteral("COM9")});
    EXPECT_FALSE(QFile::exists(path("alvo-ausente")));
}

// The parent folder doesn't exist, so the open fails. The error repeats the port exactly as the
// caller passed it.
TEST_F(SaidaImpressora, PortaQueNaoAbreLevantaErroComONome) {
    const QString porta = path("nao/existe");
    try {
        EnviarTextoImpressora(zpl, porta);
        FAIL() << "no error";
    } catch (const Error& e) {
        EXPECT_EQ(e.message(), "Problemas ao abrir conexão com a porta " + porta + " da impressora !");
    }
}

TEST_F(SaidaImpressora, GenericEmQualquerCaixaVaiComoTrabalhoBruto) {
    PrintCapture capture;
    // Starts from another printer name, so the last check shows that sending to "generic" itself
    // switches the current printer to the rig's queue.
    cups::setCurrentPrinter(QStringLiteral("OUTRA"));
    EnviarTextoImpressora(zpl, QStringLiteral("generic"));
    // A raw job carries the text alone, without the CR LF that file ports and TSPRN get.
    EXPECT_EQ(capture.nextJob(), zpl.toUtf8());
    EXPECT_EQ(cups::currentPrinter(), PrintCapture::queueName());
}

// No queue has this name and SetUp left the current printer empty, yet the job arrives and the
// current printer then names the queue that took it.
TEST_F(SaidaImpressora, SpoolBrutoSemNomeCorrespondenteUsaAImpressoraAtual) {
    PrintCapture capture;
    EnviarTextoSpoolBruto(QStringLiteral("ZEBRA-INEXISTENTE"), zpl);
    EXPECT_EQ(capture.nextJob(), zpl.toUtf8());
    EXPECT_EQ(cups::currentPrinter(), PrintCapture::queueName());
}

TEST_F(SaidaImpressora, SpoolBrutoDizSeOTrabalhoFoiAceito) {
    PrintCapture capture;
    EXPECT_TRUE(EnviarTextoSpoolBruto(QStringLiteral("Generic"), zpl));
    EXPECT_EQ(capture.nextJob(), zpl.toUtf8());
    // The first job is collected before the server goes away, so the second call fails for lack of
    // a server alone.
    NoPrintServer none;
    EXPECT_FALSE(EnviarTextoSpoolBruto(QStringLiteral("Generic"), zpl));
}

// With no scheduler, or a queue that refuses jobs or is stopped, a GENERIC label is not printed and
// the callers say so; nothing reaches the printer.
TEST_F(SaidaImpressora, GenericSemSpoolerOuComFilaRecusandoFalha) {
    write("etiqueta", tresLinhas);
    const QString fila = PrintCapture::queueName();
    // Each preparar breaks the rig in one way and returns the function that mends it. For the
    // missing server, the returned closure merely holds the shared NoPrintServer, which ends when
    // the closure is destroyed; std::function needs copyable captures, hence the shared_ptr.
    const struct {
        const char* caso;
        std::function<std::function<void()>()> preparar; // returns what restores the rig
    } casos[] = {
        {"sem servidor", [] { auto none = std::make_shared<NoPrintServer>(); return [none] {}; }},
        {"fila recusando", [&] {
             comando("cupsreject", fila);
             return std::function<void()>([=] { comando("cupsaccept", fila); });
         }},
        {"fila parada", [&] {
             comando("cupsdisable", fila);
             return std::function<void()>([=] { comando("cupsenable", fila); });
         }},
    };
    for (const auto& c : casos) {
        PrintCapture capture;
        shown.clear();
        {
            const std::function<void()> restaurar = c.preparar();
            // Restores from a destructor so that the failing ASSERT below, which returns from the
            // test, can't leave the queue rejecting or stopped for later tests.
            struct Restaura {
                const std::function<void()>& f;
                ~Restaura() { f(); }
            } restaura{restaurar};
            // The same refusal is checked through three senders: a false result, an exception, and
            // a true result with a message.
            EXPECT_FALSE(EnviarTextoSpoolBruto(QStringLiteral("Generic"), zpl)) << c.caso;
            try {
                EnviarTextoImpressora(zpl, QStringLiteral("GENERIC"));
                ADD_FAILURE() << "no error: " << c.caso;
            } catch (const Error& e) {
                EXPECT_EQ(e.message(), QStringLiteral("Problemas ao abrir conexão com a porta GENERIC da impressora !"));
            }
            EXPECT_TRUE(EnviarArquivoPorta(path("etiqueta"), QStringLiteral("Generic"), recorder())) << c.caso;
            ASSERT_EQ(shown.size(), 1u) << c.caso;
            EXPECT_EQ(shown[0].texto, QStringLiteral("Problemas ao abrir conexão com a porta Generic da impressora !"));
        }
        // Runs after the inner block has mended the rig. A stopped CUPS queue can hold a job and
        // print it once enabled, so a label left waiting there would turn up now.
        EXPECT_EQ(capture.nextJob(1500), std::nullopt) << c.caso;
    }
}

// TSPRN prints as text, so the job ends in CR LF, unlike the raw job sent to GENERIC.
TEST_F(SaidaImpressora, TsprnImprimeTextoNaImpressoraAtual) {
    PrintCapture capture;
    EnviarTextoImpressora(zpl, QStringLiteral("TSPRN"));
    EXPECT_EQ(capture.nextJob(), zpl.toUtf8() + "\r\n");
}

TEST_F(SaidaImpressora, TsprnSemImpressoraLevantaErro) {
    NoPrintServer none;
    try {
        EnviarTextoImpressora(zpl, QStringLiteral("TSPRN"));
        FAIL() << "no error";
    } catch (const Error& e) {
        EXPECT_EQ(e.message(),
                  QStringLiteral("Problemas ao abrir conexão com a porta TSPRN da impressora !"));
    }
}


// The line ends inside the file are dropped and a single CR LF is added at the end. The bytes stay
// in Windows-1252 for a file port.
TEST_F(SaidaImpressora, ArquivoDeTresLinhasChegaComoUmaLinha) {
    write("etiqueta", tresLinhas);
    write("porta", "conteudo anterior, bem mais longo do que a etiqueta que vem depois dele");
    EXPECT_FALSE(EnviarArquivoPorta(path("etiqueta"), path("porta"), recorder()));
    EXPECT_EQ(read("porta"), juntas + "\r\n");
    EXPECT_TRUE(shown.empty());
}

// A missing file counts as a failure in the result but shows nothing, and the port isn't opened.
TEST_F(SaidaImpressora, ArquivoAusenteDaVerdadeiroSemMensagem) {
    EXPECT_TRUE(EnviarArquivoPorta(path("nao-existe"), path("porta"), recorder()));
    EXPECT_TRUE(shown.empty());
    EXPECT_FALSE(QFile::exists(path("porta")));
}

// An empty file counts as success, although nothing is sent and the port file isn't created.
TEST_F(SaidaImpressora, ArquivoVazioNaoEnviaNada) {
    write("etiqueta", "");
    EXPECT_FALSE(EnviarArquivoPorta(path("etiqueta"), path("porta"), recorder()));
    EXPECT_TRUE(shown.empty());
    EXPECT_FALSE(QFile::exists(path("porta")));
}

// A folder exists but can't be read as a file, which separates this case from the silent one of a
// missing file.
TEST_F(SaidaImpressora, ArquivoQueNaoAbreMostraMensagem) {
    QDir(dir.path()).mkdir("pasta");
    EXPECT_TRUE(EnviarArquivoPorta(path("pasta"), path("porta"), recorder()));
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].texto, "Problemas ao acessar o arquivo de impressão \"" + path("pasta") + "\"!");
    EXPECT_FALSE(QFile::exists(path("porta")));
}

TEST_F(SaidaImpressora, ArquivoParaPortaQueNaoAbreMostraMensagem) {
    write("etiqueta", tresLinhas);
    const QString porta = path("nao/existe");
    EXPECT_TRUE(EnviarArquivoPorta(path("etiqueta"), porta, recorder()));
    ASSERT_EQ(shown.size(), 1u);
    // The wording for a path differs from the "abrir conexão com a porta" shown for device names
    // and printers, so the two texts aren't interchangeable.
    EXPECT_EQ(shown[0].texto, "Problemas ao abrir a porta " + porta + " da impressora !");
    EXPECT_EQ(shown[0].tamanhoFonte, 20);
    EXPECT_TRUE(shown[0].disparaSom);
}

// A device that takes no data: opened and closed fine, the write fails.
TEST_F(SaidaImpressora, ArquivoParaPortaQueRecusaOsDados) {
    write("etiqueta", tresLinhas);
    // On Linux /dev/full opens normally and fails each write with "no space left", so the failure
    // comes after the open and has its own message.
    EXPECT_TRUE(EnviarArquivoPorta(path("etiqueta"), QStringLiteral("/dev/full"), recorder()));
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].texto, QStringLiteral("Problemas ao enviar dados para a impressora !"));
    EXPECT_THROW(EnviarTextoImpressora(zpl, QStringLiteral("/dev/full")), Error);
}

TEST_F(SaidaImpressora, ArquivoParaGenericVaiBrutoSemFimDeLinha) {
    write("etiqueta", tresLinhas);
    PrintCapture capture;
    EXPECT_FALSE(EnviarArquivoPorta(path("etiqueta"), QStringLiteral("Generic"), recorder()));
    // Queues get UTF-8: the Windows-1252 bytes are decoded and encoded again, and the raw route
    // adds no line end.
    EXPECT_EQ(capture.nextJob(), cp1252::decode(juntas).toUtf8());
}

TEST_F(SaidaImpressora, ArquivoParaPrnImprimeNaImpressoraAtual) {
    write("etiqueta", tresLinhas);
    PrintCapture capture;
    // For a file, "PRN" means the current printer, while EnviarTextoImpressora takes the same name
    // as a device.
    EXPECT_FALSE(EnviarArquivoPorta(path("etiqueta"), QStringLiteral("PRN"), recorder()));
    EXPECT_EQ(capture.nextJob(), cp1252::decode(juntas).toUtf8() + "\r\n");
    EXPECT_TRUE(shown.empty());
}

TEST_F(SaidaImpressora, ArquivoParaPrnSemImpressoraMostraMensagem) {
    write("etiqueta", tresLinhas);
    NoPrintServer none;
    EXPECT_TRUE(EnviarArquivoPorta(path("etiqueta"), QStringLiteral("PRN"), recorder()));
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].texto, QStringLiteral("Problemas ao abrir conexão com a porta PRN da impressora !"));
}

TEST_F(SaidaImpressora, SpoolEntregaOsBytesDoArquivo) {
    write("etiqueta", tresLinhas);
    PrintCapture capture;
    EXPECT_EQ(EnviarArquivoSpool(path("etiqueta"), QString(), recorder()), 0);
    // The spool route passes the file through untouched, with its Windows-1252 bytes and its three
    // CR LF, where EnviarArquivoPorta would join the lines.
    EXPECT_EQ(capture.nextJob(), tresLinhas);
    EXPECT_TRUE(shown.empty());
}

// The lone CR is part of the expected text and breaks the line in the message.
const QString semImpressora = QStringLiteral(
    "Impressora Padrão não localizada !\rCaso não exista impressora Padrão Instale uma ou use "
    "impressão diretamente para porta da Impressora selecionando por exemplo a porta \"LPT1\"!");

TEST_F(SaidaImpressora, SpoolSemImpressoraPadrao) {
    write("etiqueta", tresLinhas);
    NoPrintServer none;
    EXPECT_NE(EnviarArquivoSpool(path("etiqueta"), QString(), recorder()), 0);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].texto, semImpressora);
    EXPECT_EQ(shown[0].tamanhoFonte, 9);
    EXPECT_TRUE(shown[0].disparaSom);
}

// A named printer that isn't installed is an error here; EnviarTextoSpoolBruto falls back to
// another queue instead.
TEST_F(SaidaImpressora, SpoolParaImpressoraDesconhecida) {
    write("etiqueta", tresLinhas);
    EXPECT_NE(EnviarArquivoSpool(path("etiqueta"), QStringLiteral("NAO_INSTALADA"), recorder()), 0);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].texto, semImpressora);
}

TEST_F(SaidaImpressora, SpoolDeArquivoAusenteNaoTransfereEDesisteDoTrabalho) {
    PrintCapture capture;
    // The system error number is both the result and the number in the message, so callers can
    // tell a missing file from other failures.
    EXPECT_EQ(EnviarArquivoSpool(path("nao-existe"), QString(), recorder()), ENOENT);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].texto, QStringLiteral("Problemas ao transferir dados da impressão para fila de "
                                             "Impressão!\r\rCódigo Técnico do Erro => %1")
                                  .arg(ENOENT));
    EXPECT_EQ(capture.nextJob(1500), std::nullopt);
}

// A printer that takes no more data (off, or its buffer full): the write gives up after the port wait
// with the port error, instead of holding the label job for ever. A FIFO whose reader never reads plays
// the printer; one with no reader at all does not open.
TEST_F(SaidaImpressora, PortaQueNaoRecebeDesisteNoTempoLimite) {
    const QString fifo = path("fifo");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString erro = "Problemas ao abrir conexão com a porta " + fifo + " da impressora !";
    const QByteArray nome = QFile::encodeName(fifo);
    // The send runs on another thread so the test can time it out. The future returned by
    // std::async waits in its destructor, so a stuck send must be let go before the test returns.
    auto semLeitor = std::async(std::launch::async, [&] {
        try {
            EnviarTextoImpressora(zpl, fifo);
            return QString();
        } catch (const Error& e) {
            return e.message();
        }
    });
    if (semLeitor.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
        ::close(::open(nome.constData(), O_RDONLY | O_NONBLOCK)); // lets the waiting open go
        FAIL() << "the open waits for a reader";
    }
    EXPECT_EQ(semLeitor.get(), erro);

    // The reader has to be open first: opening a FIFO for writing with O_NONBLOCK fails while
    // nobody has it open for reading. It stays open unread, which also keeps the filler's bytes in
    // the FIFO.
    const int leitor = ::open(nome.constData(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(leitor, 0);
    const int enchedor = ::open(nome.constData(), O_WRONLY | O_NONBLOCK);
    ASSERT_GE(enchedor, 0);
    // Linux writes 4096 bytes to a pipe whole or not at all, so the loop stops with an error once
    // no such block fits, and the label then finds no room.
    const QByteArray bloco(4096, 'x');
    while (::write(enchedor, bloco.constData(), bloco.size()) > 0) {
    }
    ::close(enchedor);

    // Shortens the wait for the test, well under the 20 seconds allowed for the future below.
    definirEsperaMaximaPorta(std::chrono::milliseconds(300));
    const auto inicio = std::chrono::steady_clock::now();
    auto cheio = std::async(std::launch::async, [&] {
        try {
            EnviarTextoImpressora(zpl, fifo);
            return QString();
        } catch (const Error& e) {
            return e.message();
        }
    });
    const bool terminou = cheio.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    // Drain the FIFO so a writer that waits for ever is let go and the test can end.
    char lixo[65536];
    while (!terminou && cheio.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready)
        if (::read(leitor, lixo, sizeof lixo) < 0) QThread::msleep(1);
    ::close(leitor);
    // Set back before the ASSERT, which could otherwise leave the short wait in force for later
    // tests.
    definirEsperaMaximaPorta(std::chrono::seconds(10));
    ASSERT_TRUE(terminou) << "the write waits for ever";
    // Shows that the send waited for the printer instead of failing at once; the 50 ms under the
    // limit leave room for timer rounding.
    EXPECT_GE(std::chrono::steady_clock::now() - inicio, std::chrono::milliseconds(250));
    EXPECT_EQ(cheio.get(), erro);
}

} // namespace
} // namespace korva
