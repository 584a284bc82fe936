#include "Rotinas.h"

#include "platform/errors.h"
#include "platform/format.h"
#include "platform/logging.h"

#include <QDir>
#include <QFile>

#include <cerrno>

#include <sys/stat.h>
#include <unistd.h>

namespace korva {

double TextoParaNumero(const QString& texto, double padrao) {
    QString t = texto;
    if (FormatSettings::global().decimalSeparator == QLatin1Char(',')) t.remove(QLatin1Char('.'));
    return tryStrToFloat(t).value_or(padrao);
}

QString PastaTrabalho() {
    const QString temporaria = QDir::tempPath();
    const QString base = temporaria.isEmpty() ? QStringLiteral("/tmp") : temporaria;
    // One folder per user: PORT.INI of one user is not another's to read or replace.
    const QString nome = temporaria.isEmpty() ? QStringLiteral("KORVA-%1") : QStringLiteral("VELANTRO-%1");
    const QString pasta = QDir(base).filePath(nome.arg(getuid()));
    const QByteArray nativo = QFile::encodeName(pasta);
    QDir().mkpath(base);
    if (::mkdir(nativo.constData(), 0700) != 0 && errno != EEXIST)
        throw Error(QStringLiteral("Não foi possível criar a pasta de trabalho \"%1\"").arg(pasta));
    struct stat info {};
    // A folder left by someone else (or a link to one) is never used.
    if (::lstat(nativo.constData(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != getuid() ||
        ((info.st_mode & 077) != 0 && ::chmod(nativo.constData(), 0700) != 0))
        throw Error(QStringLiteral("A pasta de trabalho \"%1\" não pertence ao usuário").arg(pasta));
    qCDebug(lcWeighing) << "work folder" << pasta;
    return pasta + QLatin1Char('/');
}

} // namespace korva
