#include "campos_registro.h"

#include "platform/errors.h"
#include "platform/format.h"

namespace korva {

QString CompletarZeros(const QString& texto, int largura) {
    if (texto.size() >= largura) return texto;
    return QString(largura - texto.size(), QLatin1Char('0')) + texto;
}

double numeroDoCampo(const QString& campo) {
    const auto n = tryStrToFloat(campo);
    if (!n) throw Error(QStringLiteral("'%1' is not a valid floating point value").arg(campo));
    return *n;
}

QString campoSemZeros(const QString& campo) {
    return floatToStr(numeroDoCampo(campo));
}

QString gramasDoPeso(double quilos) {
    // Fifteen significant digits, as the number text everywhere: 1,005 kg is 1004,9999999999999 g in
    // binary and must still read 1005.
    return floatToStr(quilos * 1000);
}

} // namespace korva
