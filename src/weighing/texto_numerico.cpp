/*
 * Keeps only ASCII digits, so "12,50 kg" gives "1250" and "abc" gives an empty text.
 */
#include "texto_numerico.h"

namespace korva {

QString SomenteNumeros(QStringView texto) {
    QString digitos;
    digitos.reserve(texto.size());
    for (QChar c : texto)
        if (c >= u'0' && c <= u'9') digitos.append(c);
    return digitos;
}

} // namespace korva
