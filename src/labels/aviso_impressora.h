#pragma once

#include <QString>

#include <functional>

namespace korva {

// One printer outage, one message. While the labels of a printer port fail, each text a label job
// shows is shown once; the boxes that follow fail quietly (logged) until a label prints there again.
// The first message still holds its job and the line until the operator closes it.
using MostrarMensagemImpressora =
    std::function<void(const QString& texto, int tamanhoFonte, bool disparaSom)>;

// The label job's message function for labels printed on `porta`.
MostrarMensagemImpressora avisoUmaVezPorFalha(const QString& porta);

// A label printed on `porta`: the outage, if any, is over.
void impressoraVoltou(const QString& porta);

// Messages of the current outage on `porta` not shown again (for tests and logs).
int avisosRetidos(const QString& porta);

} // namespace korva
