#pragma once

#include "fila_mensagens.h"

#include <QString>

#include <optional>

namespace korva {

struct Ciclo;

// Waits for the Aplipack controller's next message: a text that differs from the last one taken
// (vControleValor), which it then becomes. Logs it. Empty when the line is being stopped, and empty
// text with the box's error set for bytes that formed no message.
std::optional<QString> TomarMensagemAplipack(Ciclo& c);

// Waits for the Torfresma controller's next message and returns the turn's record: the message, or
// empty text when it repeats the previous record (FStringAnterior) or the line is being stopped.
// An error report (ERRO1 to ERRO4) sets the box's error even when it repeats, and is taken each time
// it arrives. Keeps the connection the message came from for the reply.
QString TomarMensagemTorfresma(Ciclo& c);

// The box's message for bytes that formed no message, or for messages that found the queue full:
// ERROR_0019 with the text that came (cut).
QString erroDescartada(const MensagemRecebida& m);

// The controller's error reports, tested in this order; the box's message, or empty text.
QString erroDoControladorTorfresma(const QString& texto);

} // namespace korva
