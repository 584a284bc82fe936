/*
 * Turns a production day into the two moments that bound it, and measures the time left until the
 * next one.
 */
#include "dia_producao.h"

#include "production/ciclo/ordem_produto.h"

#include <QTime>

namespace korva {

PeriodoDia periodoDoDia(QDate dia, const QString& horaInicioDia) {
    const QTime hora =
        horaInicioDia.isEmpty() ? QTime(0, 0) : QTime::fromString(horaInicioDia, QStringLiteral("HH:mm"));
    // An hour that cannot be read counts as midnight, like an empty one.
    const QTime inicio = hora.isValid() ? hora : QTime(0, 0);
    return {QDateTime(dia, inicio), QDateTime(dia.addDays(1), inicio)};
}

qint64 msAteProximoDia(DateTime agora, const QString& horaTransacao, const QString& horaInicioDia) {
    const QDate dia = diaDeProducao(agora, horaTransacao, horaInicioDia).toQDateTime().date();
    // A clock already past the day's end gives 0, not a negative wait.
    return std::max<qint64>(0, agora.toQDateTime().msecsTo(periodoDoDia(dia, horaInicioDia).fim));
}

} // namespace korva
