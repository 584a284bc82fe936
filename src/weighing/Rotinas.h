#pragma once

// The unit of the workstation's peripheral parameters, ports and sockets, and their small helpers.
#include "dispositivos.h"
#include "parametrizacao_periferico.h"
#include "texto_numerico.h"

#include <QString>

namespace korva {

// Text to number with the workstation's format, the default when it is not a number. With a decimal
// comma the dots are dropped first ("1.234" is 1234).
double TextoParaNumero(const QString& texto, double padrao);

// The work folder (temporary folder + "VELANTRO-" + the user's id), private to the user (mode 0700),
// created if missing, with a trailing separator. Throws Error when it cannot be created or belongs to
// someone else.
QString PastaTrabalho();

} // namespace korva
