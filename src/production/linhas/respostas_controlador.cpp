#include "respostas_controlador.h"

#include "platform/cp1252.h"

namespace korva {

QByteArray RespostaTorfresma(const QString& vERRO) {
    if (vERRO.isEmpty()) return cp1252::encode(QStringLiteral("200: Transação OK"));
    return cp1252::encode(QStringLiteral("400: ") + vERRO);
}

} // namespace korva
