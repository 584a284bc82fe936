#include "labels/saida_impressora.h"

#include "platform/cp1252.h"
#include "platform/cups_printer.h"
#include "platform/errors.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace korva {

namespace {

const QString fimDeLinha = QStringLiteral("\r\n");
const QString quebra = QStringLiteral("\r"); // the label messages' line break
const QString nomeDocumento = QStringLiteral("Spooler Document Name");

// The steps of a port output that failed, in order: a failed write is still followed by the close.
enum class Falha { Abrir, Criar, Escrever, Fechar };
using Falhas = std::vector<Falha>;

bool ehGeneric(const QString& porta) {
    return porta.toUpper() == QLatin1String("GENERIC");
}

Falhas gravarImpressoraTexto(const QString& porta, const QByteArray& utf8) {
    cups::PrintJob job;
    if (!job.open(QString())) return {Falha::Abrir};
    if (!job.start(porta, cups::textFormat)) return {Falha::Criar};
    Falhas falhas;
    if (!job.write(utf8)) falhas.push_back(Falha::Escrever);
    if (!job.finish()) falhas.push_back(Falha::Fechar);
    return falhas;
}

bool gravarTudo(int fd, const QByteArray& dados) {
    qsizetype feito = 0;
    while (feito < dados.size()) {
        const ssize_t n = ::write(fd, dados.constData() + feito, dados.size() - feito);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        feito += n;
    }
    return true;
}

// A port name is a file or device path; ports such as serial lines are never made our terminal.
Falhas gravarArquivo(const QString& porta, const QByteArray& dados) {
    const int fd = ::open(QFile::encodeName(porta).constData(),
                          O_WRONLY | O_CREAT | O_TRUNC | O_NOCTTY | O_CLOEXEC, 0666);
    if (fd < 0) return {Falha::Criar};
    Falhas falhas;
    if (!gravarTudo(fd, dados)) falhas.push_back(Falha::Escrever);
    if (::close(fd) != 0) falhas.push_back(Falha::Fechar);
    return falhas;
}

// Reads a whole file; on failure returns the system error number.
int lerArquivo(const QString& arquivo, QByteArray& dados) {
    const int fd = ::open(QFile::encodeName(arquivo).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return errno;
    char bloco[65536];
    int erro = 0;
    for (;;) {
        const ssize_t n = ::read(fd, bloco, sizeof bloco);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) erro = errno;
        if (n <= 0) break;
        dados.append(bloco, n);
    }
    ::close(fd);
    return erro;
}

} // namespace

void EnviarTextoImpressora(const QString& texto, const QString& porta) {
    if (texto.trimmed().isEmpty()) return;
    if (ehGeneric(porta)) {
        EnviarTextoSpoolBruto(QStringLiteral("Generic"), texto);
        return;
    }
    const QByteArray dados = (texto + fimDeLinha).toUtf8();
    const Falhas falhas =
        porta == QLatin1String("TSPRN") ? gravarImpressoraTexto(porta, dados) : gravarArquivo(porta, dados);
    if (!falhas.empty())
        throw Error(QStringLiteral("Problemas ao abrir conexão com a porta ") + porta +
                    QStringLiteral(" da impressora !"));
}

void EnviarTextoSpoolBruto(const QString& nome, const QString& texto) {
    const QString procurado = nome.toUpper();
    for (const QString& impressora : cups::printerNames()) {
        if (impressora.toUpper().contains(procurado)) {
            cups::setCurrentPrinter(impressora);
            break;
        }
    }
    cups::printRaw(QString(), nomeDocumento, texto.toUtf8());
}

bool EnviarArquivoPorta(const QString& arquivo, const QString& porta,
                        const MostrarMensagemEtiqueta& mostrar) {
    bool disparaSomErro = false;
    const auto mensagem = [&](const QString& texto) {
        disparaSomErro = true;
        mostrar(texto, 20, true);
    };

    if (!QFileInfo::exists(arquivo)) return true;

    QString texto;
    {
        QFile f(arquivo);
        if (!f.open(QIODevice::ReadOnly)) {
            mensagem(QStringLiteral("Problemas ao acessar o arquivo de impressão \"") + arquivo +
                     QStringLiteral("\"!"));
        } else {
            const QByteArray dados = f.readAll();
            if (f.error() != QFileDevice::NoError)
                mensagem(QStringLiteral("Problemas ao ler o arquivo de impressão \"") + arquivo +
                         QStringLiteral("\"!"));
            else
                texto = cp1252::decode(dados).remove(QLatin1Char('\r')).remove(QLatin1Char('\n'));
        }
    }
    if (texto.isEmpty()) return disparaSomErro;

    if (ehGeneric(porta)) {
        EnviarTextoSpoolBruto(porta, texto);
        return disparaSomErro;
    }

    const bool impressoraTexto = porta == QLatin1String("TSPRN") || porta == QLatin1String("PRN");
    const QString linha = texto + fimDeLinha;
    const Falhas falhas = impressoraTexto ? gravarImpressoraTexto(porta, linha.toUtf8())
                                          : gravarArquivo(porta, cp1252::encode(linha));
    for (const Falha falha : falhas) {
        switch (falha) {
        case Falha::Abrir:
            mensagem(QStringLiteral("Problemas ao abrir conexão com a porta ") + porta +
                     QStringLiteral(" da impressora !"));
            break;
        case Falha::Criar:
            mensagem(QStringLiteral("Problemas ao abrir a porta ") + porta +
                     QStringLiteral(" da impressora !"));
            break;
        case Falha::Escrever:
            mensagem(QStringLiteral("Problemas ao enviar dados para a impressora !"));
            break;
        case Falha::Fechar:
            mensagem(QStringLiteral("Problemas ao fechar a conexão com a impressora !"));
            break;
        }
    }
    return disparaSomErro;
}

int EnviarArquivoSpool(const QString& arquivo, const QString& impressora,
                       const MostrarMensagemEtiqueta& mostrar) {
    const auto falha = [&](const QString& texto, int codigo) {
        mostrar(texto + quebra + quebra + QStringLiteral("Código Técnico do Erro => ") +
                    QString::number(codigo),
                9, true);
        return codigo;
    };

    cups::PrintJob job;
    if (!job.open(impressora)) {
        mostrar(
            QStringLiteral("Impressora Padrão não localizada !") + quebra +
                QStringLiteral("Caso não exista impressora Padrão Instale uma ou use impressão diretamente "
                               "para porta da Impressora selecionando por exemplo a porta \"LPT1\"!"),
            9, true);
        return job.lastError();
    }
    if (!job.start(QFileInfo(arquivo).fileName(), cups::rawFormat))
        return falha(QStringLiteral("Problemas ao adicionar a impressão na fila de Impressão!"),
                     job.lastError());

    QByteArray dados;
    const int erroLeitura = lerArquivo(arquivo, dados);
    if (erroLeitura != 0 || !job.write(dados))
        return falha(QStringLiteral("Problemas ao transferir dados da impressão para fila de Impressão!"),
                     erroLeitura != 0 ? erroLeitura : job.lastError());
    if (!job.finish())
        return falha(QStringLiteral("Problemas ao escalonar impressão na fila de Impressão!"),
                     job.lastError());
    return 0;
}

} // namespace korva
