#include "texto_registro.h"

namespace korva {

QString textoCortado(const QString& texto, qsizetype limite) {
    if (texto.size() <= limite) return texto;
    const QString marca = QString::fromLatin1(kMarcaCorte);
    return texto.left(std::max<qsizetype>(0, limite - marca.size())) + marca;
}

QString textoGravavel(const QString& texto, qsizetype limite) {
    QString t = textoCortado(texto, limite);
    for (QChar& ch : t) {
        const char16_t u = ch.unicode();
        // The database refuses NUL; C0 and C1 controls (the code page's five undefined bytes decode
        // to C1) and lone surrogates are no text an operator can read.
        if (u < 0x20 || (u >= 0x7f && u <= 0x9f) || ch.isSurrogate() || u == 0xfffd) ch = QLatin1Char('?');
    }
    return t;
}

} // namespace korva
