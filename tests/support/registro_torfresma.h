#pragma once

#include <QString>

namespace korva::test {

// A Torfresma box record: product, pre-label, pieces and grams in their fixed positions.
inline QString registro(int produto, qint64 preEtiqueta, int pecas, int gramas) {
    return QStringLiteral("%1%2R10%3%%4g")
        .arg(produto, 9, 10, QLatin1Char('0'))
        .arg(preEtiqueta, 10, 10, QLatin1Char('0'))
        .arg(pecas, 2, 10, QLatin1Char('0'))
        .arg(gramas);
}

} // namespace korva::test
