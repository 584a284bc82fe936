#pragma once

#include "contexto_linha.h"

#include <QString>

namespace korva {

struct ResultadoReimpressao {
    bool impressa = false;
    QString motivo; // why not, in the operator's words
};

// Prints again, at the operator's request, the label of a box entered in stock whose label did not
// print. The box is taken up as its line offered it (its record as stored), as a resend of that record
// would be, and labelled through the line's own label step, recorded as its second copy; the mark of
// its label is written as a recovery. Only the station and the line run that entered the box may
// reprint it. Runs on the caller's thread (not the UI thread: the label job shows its messages there).
ResultadoReimpressao ReimprimirEtiquetaCaixa(const ContextoLinha& contexto, double idLoteEntrada);

} // namespace korva
