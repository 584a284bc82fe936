#pragma once

#include <QString>

namespace korva {

// The Torfresma reply to a box: "200: Transação OK" when the box has no error, otherwise "400: " and
// the box's message. It goes out in Windows-1252, nothing appended.
QString RespostaTorfresma(const QString& vERRO);

} // namespace korva
