#pragma once

#include <QByteArray>
#include <QString>

namespace korva {

// The Torfresma reply to a box, as the bytes sent: "200: Transação OK" when the box has no error,
// otherwise "400: " and the box's message; Windows-1252, nothing appended.
QByteArray RespostaTorfresma(const QString& vERRO);

} // namespace korva
