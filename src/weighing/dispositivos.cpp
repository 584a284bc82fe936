/*
 * Opens, closes and probes the serial ports and sockets of a workstation's scale and reader. The
 * device arrives as a QObject and its real type decides the path. An opening first closes the
 * device, then takes its settings from the parameter record or, for an unparametrised serial port,
 * from the PORT.INI that an earlier closing stored. Most failures end as a warning or a false
 * result, and LocalizarPortaBalanca can search for a silent scale and save the port where it
 * answers.
 */
#include "dispositivos.h"

#include "Rotinas.h"

#include "platform/db/query.h"
#include "platform/dialog_service.h"
#include "platform/logging.h"
#include "platform/packet_splitter.h"
#include "platform/serial_device.h"
#include "platform/serial_port.h"
#include "platform/tcp_client.h"
#include "platform/tcp_server.h"

#include <QEventLoop>
#include <QPointer>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <array>

namespace korva {

namespace {

const QString kAdvertencia = QStringLiteral(".:: Advertência ::.");
const QString kArquivoPortas = QStringLiteral("PORT.INI");

void avisar(const QString& texto) {
    showWarning(kAdvertencia, texto);
}

void avisarPortaIndisponivel(const QString& porta) {
    avisar(QStringLiteral("Porta de Comunicação parametrizada \"%1\" não existe ou está indisponível.")
               .arg(porta));
}

void avisarDispositivoDesconhecido() {
    avisar(QStringLiteral("Dispositivo desconhecido.\rEntre em contato com o suporte técnico!"));
}

constexpr std::array kVelocidadesBalanca = {110,   300,   600,   1200,  2400,   4800,   9600,  14400,
                                            19200, 38400, 56000, 57600, 115200, 128000, 256000};
// The reader takes fewer rates than the scale: 56000 is applied to a scale port and ignored for a
// reader port.
constexpr std::array kVelocidadesLeitor = {2400, 4800, 9600, 14400, 19200, 38400};

template <std::size_t N>
void aplicarVelocidade(SerialPort& porta, std::int32_t valor, const std::array<int, N>& aceitas) {
    // Any other rate leaves the port's own.
    if (std::find(aceitas.begin(), aceitas.end(), valor) != aceitas.end()) porta.setBaudRate(valor);
}

// Data bits outside 5 to 8 leave the port's own value, but stop bits have no such way out:
// whatever is not 1 or 1.5, 0 included, becomes two. Comparing doubles with == works because 1 and
// 1.5 are exact in binary.
void aplicarConfiguracao(SerialPort& porta, std::int32_t bitsDados, double bitsParada,
                         TParidadePeriferico paridade, TControleFluxo fluxo) {
    if (bitsDados >= 5 && bitsDados <= 8) porta.setDataBits(bitsDados);
    if (bitsParada == 1)
        porta.setStopBits(SerialPort::StopBits::One);
    else if (bitsParada == 1.5)
        porta.setStopBits(SerialPort::StopBits::OneAndHalf);
    else
        porta.setStopBits(SerialPort::StopBits::Two);
    switch (paridade) {
    case ppNenhum:
        porta.setParity(SerialPort::Parity::None);
        break;
    case ppPar:
        porta.setParity(SerialPort::Parity::Even);
        break;
    case ppImpar:
        porta.setParity(SerialPort::Parity::Odd);
        break;
    case ppMarca:
        porta.setParity(SerialPort::Parity::Mark);
        break;
    case ppEspaco:
        porta.setParity(SerialPort::Parity::Space);
        break;
    }
    switch (fluxo) {
    case cfNenhum:
        porta.setFlowControl(SerialPort::FlowControl::None);
        break;
    case cfHardware:
        porta.setFlowControl(SerialPort::FlowControl::Hardware);
        break;
    case cfSoftware:
        porta.setFlowControl(SerialPort::FlowControl::Software);
        break;
    }
}

// Clearing follows opening so that characters already waiting are not taken for a fresh reading.
// When open throws, the clearing is skipped and the caller handles the exception.
void abrirLimpando(SerialPort& porta) {
    porta.open();
    porta.clearBuffers();
}

} // namespace

bool PortaDisponivel(const QString& porta) {
    return serialPortAvailable(porta);
}

// A blank folder means the work folder. PastaTrabalho can throw, so it is called inside the try as
// well.
void GravarConfiguracaoPorta(QObject* dispositivo, const QString& pasta, const QString& arquivo) {
    auto* porta = qobject_cast<SerialPort*>(dispositivo);
    if (!porta) return;
    try {
        QString destino = pasta.trimmed().isEmpty() ? PastaTrabalho() : pasta;
        if (!destino.endsWith(QLatin1Char('/'))) destino += QLatin1Char('/');
        porta->storeSettings(destino + arquivo);
    } catch (...) {
        // The settings file is a convenience: a port closes even when it cannot be written.
    }
}

void FecharDispositivo(QObject* dispositivo) {
    if (!dispositivo) return;
    // The reading thread closes its devices when its run ends; they live on the UI thread, so the
    // closing is handed over there (without waiting: the reading thread never waits for the UI thread).
    if (dispositivo->thread() != QThread::currentThread()) {
        // The QPointer becomes null if the device is destroyed before the queued call runs, and
        // the null check at the top then ends it. Otherwise the second call is already on the
        // device's thread and does the closing.
        QMetaObject::invokeMethod(
            dispositivo, [alvo = QPointer<QObject>(dispositivo)] { FecharDispositivo(alvo); },
            Qt::QueuedConnection);
        return;
    }
    if (auto* porta = qobject_cast<SerialPort*>(dispositivo)) {
        // A port that is not open leaves PORT.INI untouched. An open one stores its settings there
        // before closing, for a later opening without parametrisation; scale and reader ports
        // share the file name.
        if (!porta->connected()) return;
        qCDebug(lcWeighing) << "closing port" << porta->objectName() << porta->port();
        GravarConfiguracaoPorta(porta, QString(), kArquivoPortas);
        porta->clearBuffers();
        porta->close();
    } else if (auto* cliente = qobject_cast<TcpClient*>(dispositivo)) {
        // A connection still being attempted is dropped as well.
        qCDebug(lcWeighing) << "closing socket" << cliente->host() << cliente->port();
        cliente->close();
    } else if (auto* servidor = qobject_cast<TcpServer*>(dispositivo)) {
        if (servidor->active()) servidor->close();
    }
}

// Call it on the device's own thread: from another one FecharDispositivo only queues the closing,
// which could then run after the opening. True means an open serial port.
bool AbrirPortaBalanca(QObject* dispositivo, const TParametrizacaoPeriferico& parametro) {
    FecharDispositivo(dispositivo);

    if (auto* porta = qobject_cast<SerialPort*>(dispositivo)) {
        if (parametro.Parametrizado) {
            porta->setPort(parametro.PortaComunicacao);
            aplicarVelocidade(*porta, parametro.BitsSegundos, kVelocidadesBalanca);
            aplicarConfiguracao(*porta, parametro.BitsDados, parametro.BitsParada, parametro.Paridade,
                                parametro.ControleFluxo);
        } else {
            // The work folder is needed only here: a parametrised station opens without it.
            porta->loadSettings(PastaTrabalho() + kArquivoPortas);
        }
        // A missing port name returns without a message, an unavailable port warns the operator,
        // and a port that fails to open is only logged.
        if (parametro.PortaComunicacao.isEmpty()) return false;
        if (!PortaDisponivel(parametro.PortaComunicacao)) {
            avisarPortaIndisponivel(parametro.PortaComunicacao);
            return false;
        }
        try {
            abrirLimpando(*porta);
            qCDebug(lcWeighing) << "scale port open" << porta->port() << "configured"
                                << parametro.Parametrizado;
            return true;
        } catch (const std::exception& e) {
            qCDebug(lcWeighing) << "scale port" << porta->port() << "not opened:" << e.what();
            return false;
        }
    }

    if (auto* cliente = qobject_cast<TcpClient*>(dispositivo)) {
        const int ipPorta = static_cast<std::uint16_t>(parametro.balancaIpPorta);
        try {
            cliente->close();
            // This blocks the calling thread for a quarter of a second, with no events handled
            // meanwhile.
            QThread::msleep(250);
            cliente->setHost(parametro.balancaIP);
            cliente->setPort(ipPorta);
            cliente->open();
            qCDebug(lcWeighing) << "scale socket connecting to" << cliente->host() << ipPorta;
        } catch (const std::exception& e) {
            avisar(QStringLiteral("Não foi possível abrir a porta de comunicação \"%1:%2\r%3")
                       .arg(parametro.balancaIP)
                       .arg(ipPorta)
                       .arg(QString::fromUtf8(e.what())));
        }
        // False here does not mean failure: the connection may still be under way.
        // VerificarConexaoSocket tells whether it completed.
        return false;
    }

    avisarDispositivoDesconhecido();
    return false;
}

// The record is taken by value because its port name is replaced below when the settings come from
// PORT.INI. Only a serial port is accepted; a socket gets the unknown device warning.
bool AbrirPortaLeitor(QObject* dispositivo, PacketSplitter* pacote, TParametrizacaoPeriferico parametro) {
    FecharDispositivo(dispositivo);
    auto* porta = qobject_cast<SerialPort*>(dispositivo);
    if (!porta) {
        avisarDispositivoDesconhecido();
        return false;
    }
    if (!parametro.Parametrizado) {
        // This stands outside the try, so an Error from PastaTrabalho reaches the caller instead
        // of becoming false.
        porta->loadSettings(PastaTrabalho() + kArquivoPortas);
        parametro.PortaComunicacaoLeitor = porta->port();
    }
    if (!PortaDisponivel(parametro.PortaComunicacaoLeitor)) {
        avisarPortaIndisponivel(parametro.PortaComunicacaoLeitor);
        return false;
    }
    try {
        if (parametro.Parametrizado) {
            porta->setPort(parametro.PortaComunicacaoLeitor);
            aplicarVelocidade(*porta, parametro.BitsSegundosLeitor, kVelocidadesLeitor);
            aplicarConfiguracao(*porta, parametro.BitsDadosLeitor, parametro.BitsParadaLeitor,
                                parametro.ParidadeLeitor, parametro.ControleFluxoLeitor);
        }
        // The splitter is optional. It gets its port and delimiters before the port opens, so the
        // first characters received are already split by them.
        if (pacote) {
            pacote->setComPort(porta);
            pacote->setStartString(parametro.StringInicioLeitor);
            pacote->setStopString(parametro.StringFimLeitor);
        }
        abrirLimpando(*porta);
        qCDebug(lcWeighing) << "reader port open" << porta->port();
        return true;
    } catch (const std::exception& e) {
        qCDebug(lcWeighing) << "reader port" << porta->port() << "not opened:" << e.what();
        return false;
    }
}

// Waits at most twice 300 ms. The socket is checked only between waits, so a connection made after
// 50 ms still takes the full 300. The local event loop also delivers other events, so callers must
// expect their own handlers to run meanwhile.
bool VerificarConexaoSocket(TcpClient* socket) {
    if (!socket) return false;
    // Two short waits with the events running, so the connection can complete.
    for (int i = 0; i < 2 && !socket->active(); ++i) {
        QEventLoop espera;
        QTimer::singleShot(300, &espera, &QEventLoop::quit);
        espera.exec();
    }
    if (socket->active()) return true;
    avisar(QStringLiteral("Porta de Comunicação parametrizada \"%1:%2\" não existe ou está indisponível.")
               .arg(socket->host())
               .arg(socket->port()));
    return false;
}

// Returns the first text received on the named port. An empty result means either silence or a
// port that could not be used; exceptions other than SerialPortError pass through. The port is not
// closed after a successful read, and the text read is consumed. The pointer must not be null,
// which LocalizarPortaBalanca checks.
QString TestarPortaSerial(SerialPort* porta, const QString& nome) {
    try {
        porta->close();
        porta->setPort(nome);
        porta->open();
        for (int tentativa = 0; tentativa < 31; ++tentativa) {
            const QString lido = porta->readText(1024, 4);
            if (!lido.isEmpty()) return lido;
        }
        return {};
    } catch (const SerialPortError&) {
        return {};
    }
}

// Does nothing unless detection is switched on with 1. The current port is tried first, and if it
// sends text nothing is changed or saved. Any text counts as an answer; its content is not
// examined.
void LocalizarPortaBalanca(const TParametrizacaoPeriferico& parametro, SerialPort* porta) {
    if (parametro.detectar_porta_serial != 1 || !porta) return;
    if (!TestarPortaSerial(porta, porta->port()).isEmpty()) return;
    qCDebug(lcWeighing) << "scale silent on" << porta->port() << "- probing COM1..COM20";
    // The first port that answers wins and stays selected in the device. If none does, up to 31
    // reads were spent on each name and the device is left on the last one tried.
    for (int n = 1; n <= 20; ++n) {
        const QString nome = QStringLiteral("COM%1").arg(n);
        if (!TestarPortaSerial(porta, nome).isEmpty()) {
            qCDebug(lcWeighing) << "scale found on" << nome;
            // The database is written only when the port found differs from the one in the record.
            if (nome != parametro.PortaComunicacao) GravarPortaSerialBalanca(parametro, nome);
            return;
        }
    }
    DialogRequest aviso;
    aviso.kind = QStringLiteral("dialog");
    aviso.caption = QStringLiteral("Aviso");
    aviso.text =
        QStringLiteral("Atenção! Balança não localizada! Verifique se a Balança está ligada e conectada na "
                       "Estação de Trabalho!!");
    aviso.icon = DialogIcon::Warning;
    aviso.buttons = DialogButton::Ok;
    showDialog(aviso);
}

// A blank name is ignored, so the stored port is not overwritten with nothing. Exceptions are not
// caught here or in LocalizarPortaBalanca, so one thrown by the query reaches whoever started the
// search.
void GravarPortaSerialBalanca(const TParametrizacaoPeriferico& parametro, const QString& porta) {
    if (porta.trimmed().isEmpty()) return;
    db::Query q;
    // The change is made by a database function called through a select, so opening the query is
    // what runs it; the result is not read.
    q.setSql(QStringLiteral("select pkg_parametro_balanca_item.setar_porta_serial_balanca("
                            ":p_id_parametro_balanca_item, :p_porta)"));
    q.setParam(QStringLiteral("p_id_parametro_balanca_item"), parametro.id_parametro_balanca_item.toDouble());
    q.setParam(QStringLiteral("p_porta"), porta);
    q.open();
}

} // namespace korva
