/*
 * Builds the reply to a box from its error text alone, so an empty text means accepted.
 */
#include "respostas_controlador.h"

namespace korva {

QString RespostaTorfresma(const QString& vERRO) {
    if (vERRO.isEmpty()) return QStringLiteral("200: Transação OK");
    return QStringLiteral("400: ") + vERRO;
}

} // namespace korva
