#pragma once

#include "parametrizacao_periferico.h"

#include <QObject>
#include <QString>

namespace korva {

class PacketSplitter;
class SerialPort;
class TcpClient;

// Devices are passed as the components the reading thread owns: a SerialPort, a TcpClient or a
// TcpServer. Every message box here has the caption ".:: Advertência ::.", a warning icon and OK.

// Configures and opens the scale's serial port (True when opened) or starts the TCP client (always False:
// the caller checks it with VerificarConexaoSocket).
bool AbrirPortaBalanca(QObject* dispositivo, const TParametrizacaoPeriferico& parametro);
// Configures and opens the pre-label reader's port and binds its packet splitter.
bool AbrirPortaLeitor(QObject* porta, PacketSplitter* pacote, TParametrizacaoPeriferico parametro);
// Closes a port or socket that is open; a port's settings are stored in PORT.INI first.
void FecharDispositivo(QObject* dispositivo);
// Stores a serial port's settings in pasta + arquivo (an empty pasta is the work folder); never throws.
void GravarConfiguracaoPorta(QObject* dispositivo, const QString& pasta, const QString& arquivo);
// True when the serial port exists and can be opened exclusively now.
bool PortaDisponivel(const QString& porta);
// Waits briefly for the client to connect; warns and returns False when it did not.
bool VerificarConexaoSocket(TcpClient* socket);
// Opens the port under that name and returns the first text read, or empty text. The port stays open.
QString TestarPortaSerial(SerialPort* porta, const QString& nome);
// Probes the configured port and then COM1..COM20 for the scale; stores a port found elsewhere.
void LocalizarPortaBalanca(const TParametrizacaoPeriferico& parametro, SerialPort* porta);
// Stores a scale item's serial port in the plant database.
void GravarPortaSerialBalanca(const TParametrizacaoPeriferico& parametro, const QString& porta);

} // namespace korva
