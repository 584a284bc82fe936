#include "labels/saida_impressora.h"
#include "platform/cp1252.h"
#include "platform/cups_printer.h"
#include "platform/errors.h"
#include "print_capture.h"
#include "printers.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <vector>

namespace korva {
namespace {

using test::NoPrintServer;
using test::PrintCapture;

struct Mensagem {
    QString texto;
    int tamanhoFonte;
    bool disparaSom;
};

class SaidaImpressora : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(PrintCapture::available()) << "the CUPS rig is not running (tests/rig/start-cups.sh)";
        ASSERT_TRUE(dir.isValid());
        cups::setCurrentPrinter(QString());
    }
    void TearDown() override { cups::setCurrentPrinter(QString()); }

    QString path(const QString& name) const { return dir.filePath(name); }
    QByteArray read(const QString& name) const {
        QFile f(path(name));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
    void write(const QString& name, const QByteArray& bytes) const {
        QFile f(path(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }

    MostrarMensagemEtiqueta recorder() {
        return [this](const QString& texto, int tamanho, bool som) {
            shown.push_back({texto, tamanho, som});
        };
    }

    QTemporaryDir dir;
    std::vector<Mensagem> shown;
};

// Runs a block with the process's working folder set to another one.
class InFolder {
public:
    explicit InFolder(const QString& folder) : previous_(QDir::currentPath()) { QDir::setCurrent(folder); }
    ~InFolder() { QDir::setCurrent(previous_); }

private:
    QString previous_;
};

const QString zpl = QStringLiteral("^XA^FO20,20^FDAçúcar € 100%^FS^XZ");

TEST_F(SaidaImpressora, TextoEmBrancoNaoAbreNada) {
    EXPECT_NO_THROW(EnviarTextoImpressora(QStringLiteral(" \t \r\n"), path("porta")));
    EXPECT_FALSE(QFile::exists(path("porta")));
}

TEST_F(SaidaImpressora, TextoParaArquivoEmUtf8ComFimDeLinha) {
    write("porta", "conteudo anterior, mais longo que o novo");
    EnviarTextoImpressora(zpl, path("porta"));
    EXPECT_EQ(read("porta"), zpl.toUtf8() + "\r\n");
}

// Only "TSPRN" exactly is the text printer; its lower case and "PRN" are plain file names here.
TEST_F(SaidaImpressora, NomesQueNaoSaoAImpressoraDeTexto) {
    InFolder folder(dir.path());
    for (const QString& porta : {QStringLiteral("tsprn"), QStringLiteral("PRN")}) {
        EnviarTextoImpressora(zpl, porta);
        EXPECT_EQ(read(porta), zpl.toUtf8() + "\r\n") << porta.toStdString();
    }
}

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
    cups::setCurrentPrinter(QStringLiteral("OUTRA"));
    EnviarTextoImpressora(zpl, QStringLiteral("generic"));
    EXPECT_EQ(capture.nextJob(), zpl.toUtf8());
    EXPECT_EQ(cups::currentPrinter(), PrintCapture::queueName());
}

TEST_F(SaidaImpressora, SpoolBrutoSemNomeCorrespondenteUsaAImpressoraAtual) {
    PrintCapture capture;
    EnviarTextoSpoolBruto(QStringLiteral("ZEBRA-INEXISTENTE"), zpl);
    EXPECT_EQ(capture.nextJob(), zpl.toUtf8());
    EXPECT_EQ(cups::currentPrinter(), PrintCapture::queueName());
}

TEST_F(SaidaImpressora, SpoolBrutoSemServidorFalhaEmSilencio) {
    NoPrintServer none;
    EXPECT_NO_THROW(EnviarTextoSpoolBruto(QStringLiteral("Generic"), zpl));
}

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

const QByteArray tresLinhas = cp1252::encode(QStringLiteral("^XA^CI27\r\n^FO10,10^FDAçúcar €^FS\r\n^XZ\r\n"));
const QByteArray juntas = cp1252::encode(QStringLiteral("^XA^CI27^FO10,10^FDAçúcar €^FS^XZ"));

TEST_F(SaidaImpressora, ArquivoDeTresLinhasChegaComoUmaLinha) {
    write("etiqueta", tresLinhas);
    write("porta", "conteudo anterior, bem mais longo do que a etiqueta que vem depois dele");
    EXPECT_FALSE(EnviarArquivoPorta(path("etiqueta"), path("porta"), recorder()));
    EXPECT_EQ(read("porta"), juntas + "\r\n");
    EXPECT_TRUE(shown.empty());
}

TEST_F(SaidaImpressora, ArquivoAusenteDaVerdadeiroSemMensagem) {
    EXPECT_TRUE(EnviarArquivoPorta(path("nao-existe"), path("porta"), recorder()));
    EXPECT_TRUE(shown.empty());
    EXPECT_FALSE(QFile::exists(path("porta")));
}

TEST_F(SaidaImpressora, ArquivoVazioNaoEnviaNada) {
    write("etiqueta", "");
    EXPECT_FALSE(EnviarArquivoPorta(path("etiqueta"), path("porta"), recorder()));
    EXPECT_TRUE(shown.empty());
    EXPECT_FALSE(QFile::exists(path("porta")));
}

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
    EXPECT_EQ(shown[0].texto, "Problemas ao abrir a porta " + porta + " da impressora !");
    EXPECT_EQ(shown[0].tamanhoFonte, 20);
    EXPECT_TRUE(shown[0].disparaSom);
}

// A device that takes no data: opened and closed fine, the write fails.
TEST_F(SaidaImpressora, ArquivoParaPortaQueRecusaOsDados) {
    write("etiqueta", tresLinhas);
    EXPECT_TRUE(EnviarArquivoPorta(path("etiqueta"), QStringLiteral("/dev/full"), recorder()));
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].texto, QStringLiteral("Problemas ao enviar dados para a impressora !"));
    EXPECT_THROW(EnviarTextoImpressora(zpl, QStringLiteral("/dev/full")), Error);
}

TEST_F(SaidaImpressora, ArquivoParaGenericVaiBrutoSemFimDeLinha) {
    write("etiqueta", tresLinhas);
    PrintCapture capture;
    EXPECT_FALSE(EnviarArquivoPorta(path("etiqueta"), QStringLiteral("Generic"), recorder()));
    EXPECT_EQ(capture.nextJob(), cp1252::decode(juntas).toUtf8());
}

TEST_F(SaidaImpressora, ArquivoParaPrnImprimeNaImpressoraAtual) {
    write("etiqueta", tresLinhas);
    PrintCapture capture;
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
    EXPECT_EQ(capture.nextJob(), tresLinhas);
    EXPECT_TRUE(shown.empty());
}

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

TEST_F(SaidaImpressora, SpoolParaImpressoraDesconhecida) {
    write("etiqueta", tresLinhas);
    EXPECT_NE(EnviarArquivoSpool(path("etiqueta"), QStringLiteral("NAO_INSTALADA"), recorder()), 0);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].texto, semImpressora);
}

TEST_F(SaidaImpressora, SpoolDeArquivoAusenteNaoTransfereEDesisteDoTrabalho) {
    PrintCapture capture;
    EXPECT_EQ(EnviarArquivoSpool(path("nao-existe"), QString(), recorder()), ENOENT);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].texto, QStringLiteral("Problemas ao transferir dados da impressão para fila de "
                                             "Impressão!\r\rCódigo Técnico do Erro => %1")
                                  .arg(ENOENT));
    EXPECT_EQ(capture.nextJob(1500), std::nullopt);
}

} // namespace
} // namespace korva
