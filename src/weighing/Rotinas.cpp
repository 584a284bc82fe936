#include "Rotinas.h"

#include "platform/format.h"

#include <QDir>

namespace korva {

double TextoParaNumero(const QString& texto, double padrao) {
    QString t = texto;
    if (FormatSettings::global().decimalSeparator == QLatin1Char(',')) t.remove(QLatin1Char('.'));
    return tryStrToFloat(t).value_or(padrao);
}

QString PastaTrabalho() {
    const QString temporaria = QDir::tempPath();
    const QString pasta = temporaria.isEmpty()
                              ? QStringLiteral("/tmp/KORVA/")
                              : QDir(temporaria).filePath(QStringLiteral("VELANTRO")) + QLatin1Char('/');
    QDir().mkpath(pasta);
    return pasta;
}

} // namespace korva
