#pragma once

#include "platform/datetime.h"

#include <QDate>
#include <QDateTime>
#include <QString>

namespace korva {

// A production day of the plant and the moments it spans: from its date at the hour the plant's day
// starts ("HH:MM"; empty, midnight) to the same hour of the next date, that one excluded. A day that
// starts after midnight holds the first hours of the next calendar date.
struct PeriodoDia {
    QDateTime inicio, fim;
};
PeriodoDia periodoDoDia(QDate dia, const QString& horaInicioDia);

// Milliseconds from `agora` (the plant's clock) to the start of the next production day.
qint64 msAteProximoDia(DateTime agora, const QString& horaTransacao, const QString& horaInicioDia);

} // namespace korva
