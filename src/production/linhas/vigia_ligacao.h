#pragma once

#include "ligacao_linha.h"

#include <atomic>
#include <memory>

namespace korva {

class JanelaLinha;
class SerialPort;
class TcpClient;

// Watches one device of a line on the UI thread and tells the window its link's state: now, on every loss
// and on every return. Clearing `ativo` (the line's stop) ends the reaching again.
using LinhaAtiva = std::shared_ptr<std::atomic<bool>>;

// A serial port whose device went away is opened again every second, with the settings it had.
void vigiarPortaSerial(SerialPort* porta, JanelaLinha& janela, const Ligacao& ligacao, LinhaAtiva ativo);
// A TCP client is reached again after a loss (its own back-off).
void vigiarClienteTcp(TcpClient* cliente, JanelaLinha& janela, const Ligacao& ligacao);

} // namespace korva
