/*
 * Hands label data to a printer, either as a print job or by writing to a file or device port. The
 * port name picks the route, and the internal writers report the steps that failed as a list,
 * empty on success. The public functions turn that outcome into an exception, a boolean or
 * messages through the caller's callback; the spool function works on the print job directly and
 * returns an error code. The time spent in the measured senders adds up per thread, and callers
 * read that total before and after printing to get one label's share.
 */
#include "labels/saida_impressora.h"

#include "platform/cp1252.h"
#include "platform/cups_printer.h"
#include "platform/errors.h"
#include "platform/logging.h"
#include "platform/serial_device.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <poll.h>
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

// In milliseconds, so ten seconds until changed. It is atomic because one thread may set it while
// others print.
std::atomic<qint64> esperaMaximaMs{10000};

// The port name serves only as the job's title here; the empty name given to open leaves the
// choice of printer to the print system. A failed write is still followed by finish, so the list
// can hold both failures.
Falhas gravarImpressoraTexto(const QString& porta, const QByteArray& utf8) {
    cups::PrintJob job;
    if (!job.open(QString())) return {Falha::Abrir};
    if (!job.start(porta, cups::textFormat)) return {Falha::Criar};
    Falhas falhas;
    if (!job.write(utf8)) falhas.push_back(Falha::Escrever);
    if (!job.finish()) falhas.push_back(Falha::Fechar);
    return falhas;
}

// A raw job on the first queue whose name holds nome (which becomes the current printer), or else on
// the current printer; anything short of the scheduler accepting it is a failure. The list carries
// each queue's state, so the queue found is not asked again.
Falhas spoolBruto(const QString& nome, const QByteArray& dados) {
    const std::optional<cups::Printer> achada = cups::printerNamed(nome);
    if (achada) cups::setCurrentPrinter(achada->name);
    cups::PrintJob job;
    // Every step returns at once on failure, so at most one failure is reported, unlike in the
    // text and file writers.
    if (!(achada ? job.open(*achada) : job.open(QString()))) return {Falha::Abrir};
    if (!job.start(nomeDocumento, cups::rawFormat)) return {Falha::Criar};
    if (!job.write(dados)) return {Falha::Escrever};
    if (!job.finish()) return {Falha::Fechar};
    return {};
}

// Writes everything, waiting for a busy device (a printer that is off) no longer than the port wait.
bool gravarTudo(int fd, const QByteArray& dados) {
    using Relogio = std::chrono::steady_clock;
    // One limit covers the whole buffer and progress does not restart it. It is checked only when
    // the device reports busy, so writes that keep succeeding are not cut short.
    const auto limite = Relogio::now() + std::chrono::milliseconds(esperaMaximaMs.load());
    qsizetype feito = 0;
    while (feito < dados.size()) {
        const ssize_t n = ::write(fd, dados.constData() + feito, dados.size() - feito);
        if (n > 0) {
            feito += n;
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            const auto resta =
                std::chrono::duration_cast<std::chrono::milliseconds>(limite - Relogio::now()).count();
            if (resta <= 0) {
                qCDebug(lcPrint) << "printer port write timed out after" << feito << "of" << dados.size()
                                 << "bytes";
                return false;
            }
            pollfd p{fd, POLLOUT, 0};
            // Waits in slices of at most a second: with 2500 ms left it waits up to 1000, 1000 and
            // then 500. The poll result is not examined further, because the next write shows
            // whether the device is ready, busy or broken.
            if (::poll(&p, 1, static_cast<int>(std::min<qint64>(resta, 1000))) < 0 && errno != EINTR)
                return false;
            continue;
        }
        qCDebug(lcPrint) << "printer port write failed:" << strerror(errno);
        return false;
    }
    return true;
}

// A port name is an absolute path (a file, created if need be, or a device) or a name looked up in the
// workstation's device folder, where only what the administrator linked there is opened: a relative
// name never becomes a new file in whatever folder the process runs in. The port is opened without
// waiting (a FIFO with no reader fails at once) and is never made our terminal.
Falhas gravarArquivo(const QString& porta, const QByteArray& dados) {
    const bool absoluto = QDir::isAbsolutePath(porta);
    const QString caminho = absoluto ? porta : serialDevicePath(porta);
    if (caminho.isEmpty()) {
        qCDebug(lcPrint) << "printer port" << porta << "is not a device name";
        return {Falha::Abrir};
    }
    // O_NONBLOCK is what makes a busy device return EAGAIN, on which the timeout in gravarTudo
    // depends. O_TRUNC makes each label replace the earlier contents of a regular file.
    int flags = O_WRONLY | O_TRUNC | O_NOCTTY | O_CLOEXEC | O_NONBLOCK;
    if (absoluto) flags |= O_CREAT;
    const int fd = ::open(QFile::encodeName(caminho).constData(), flags, 0666);
    if (fd < 0) {
        // Saved first, because the logging below could change errno before it is compared with
        // ENOENT.
        const int erro = errno;
        qCDebug(lcPrint) << "printer port" << porta << "as" << caminho << "does not open:" << strerror(erro);
        // A device name with nothing behind it counts as a failed connection; any other refusal,
        // such as missing permission, as a failed opening of the port. EnviarArquivoPorta words
        // its message accordingly.
        return {!absoluto && erro == ENOENT ? Falha::Abrir : Falha::Criar};
    }
    Falhas falhas;
    if (!gravarTudo(fd, dados)) falhas.push_back(Falha::Escrever);
    // Checked because close can report a write error that the system had deferred.
    if (::close(fd) != 0) falhas.push_back(Falha::Fechar);
    if (falhas.empty()) qCDebug(lcPrint) << dados.size() << "bytes sent to printer port" << caminho;
    return falhas;
}

// Reads a whole file; on failure returns the system error number.
int lerArquivo(const QString& arquivo, QByteArray& dados) {
    // Appends to dados, so on a read error it still holds the blocks read before it. Callers must
    // go by the returned number, where zero means the end of the file was reached.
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

// Each thread has its own total, so labels printed in parallel do not mix their times and no lock
// is needed.
thread_local std::chrono::nanoseconds tempoEnvio{0};

// Adds the time of one hand-over to a printer to this thread's total.
struct MedirEnvio {
    std::chrono::steady_clock::time_point inicio = std::chrono::steady_clock::now();
    // Runs on every way out of the sender, exceptions included. The object must be a named local:
    // a temporary would be destroyed at once and measure nothing.
    ~MedirEnvio() { tempoEnvio += std::chrono::steady_clock::now() - inicio; }
};

} // namespace

std::chrono::nanoseconds tempoEnvioNestaThread() {
    return tempoEnvio;
}

void definirEsperaMaximaPorta(std::chrono::milliseconds espera) {
    esperaMaximaMs.store(espera.count());
}

std::chrono::milliseconds esperaMaximaPorta() {
    return std::chrono::milliseconds(esperaMaximaMs.load());
}

// Blank text is dropped without an error. Any failed step raises the same Error, so the caller
// cannot tell which one it was.
void EnviarTextoImpressora(const QString& texto, const QString& porta) {
    const MedirEnvio medir;
    if (texto.trimmed().isEmpty()) return;
    Falhas falhas;
    if (ehGeneric(porta)) {
        if (!EnviarTextoSpoolBruto(QStringLiteral("Generic"), texto)) falhas.push_back(Falha::Abrir);
    } else {
        // The line ending is added only on this branch; a GENERIC queue gets the text as it is.
        const QByteArray dados = (texto + fimDeLinha).toUtf8();
        falhas = porta == QLatin1String("TSPRN") ? gravarImpressoraTexto(porta, dados)
                                                 : gravarArquivo(porta, dados);
    }
    if (!falhas.empty())
        throw Error(QStringLiteral("Problemas ao abrir conexão com a porta ") + porta +
                    QStringLiteral(" da impressora !"));
}

// Does not measure its own time: EnviarTextoImpressora already does when it calls this, and a
// second timer would count the same interval twice.
bool EnviarTextoSpoolBruto(const QString& nome, const QString& texto) {
    return spoolBruto(nome, texto.toUtf8()).empty();
}

// Returns true when something went wrong, the reverse of EnviarTextoSpoolBruto. A missing file
// also gives true, but shows no message.
bool EnviarArquivoPorta(const QString& arquivo, const QString& porta,
                        const MostrarMensagemEtiqueta& mostrar) {
    const MedirEnvio medir;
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
            // readAll returns whatever it got even when reading fails, so the error state is
            // checked before any text is accepted. Otherwise a cut-off label could be printed.
            if (f.error() != QFileDevice::NoError)
                mensagem(QStringLiteral("Problemas ao ler o arquivo de impressão \"") + arquivo +
                         QStringLiteral("\"!"));
            else
                texto = cp1252::decode(dados).remove(QLatin1Char('\r')).remove(QLatin1Char('\n'));
        }
    }
    // Reached with true after a failed read, and with false when the file was empty or held only
    // line breaks, which is not an error.
    if (texto.isEmpty()) return disparaSomErro;

    const bool impressoraTexto = porta == QLatin1String("TSPRN") || porta == QLatin1String("PRN");
    const QString linha = texto + fimDeLinha;
    // The text was decoded from cp1252 and stripped of all line breaks. Queues receive it as
    // UTF-8, while a file or device port gets cp1252 again; only GENERIC goes without the closing
    // line ending.
    const Falhas falhas = ehGeneric(porta)    ? spoolBruto(porta, texto.toUtf8())
                          : impressoraTexto ? gravarImpressoraTexto(porta, linha.toUtf8())
                                            : gravarArquivo(porta, cp1252::encode(linha));
    // Each failed step shows its own message, so a failed write followed by a failed close
    // produces two.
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

// Sends the file's bytes unchanged, without the decoding and line-break removal of
// EnviarArquivoPorta. Returns 0 on success and otherwise the code of the step that failed.
int EnviarArquivoSpool(const QString& arquivo, const QString& impressora,
                       const MostrarMensagemEtiqueta& mostrar) {
    const MedirEnvio medir;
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
    // After a read error the write is skipped and the system's error number is reported instead of
    // the job's. Returning here also means finish is not called for a job with incomplete data.
    if (erroLeitura != 0 || !job.write(dados))
        return falha(QStringLiteral("Problemas ao transferir dados da impressão para fila de Impressão!"),
                     erroLeitura != 0 ? erroLeitura : job.lastError());
    if (!job.finish())
        return falha(QStringLiteral("Problemas ao escalonar impressão na fila de Impressão!"),
                     job.lastError());
    return 0;
}

} // namespace korva
