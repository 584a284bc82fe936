#pragma once

#include <QString>
#include <QStringView>

namespace korva {

// The characters 0 to 9 of the text, in order; everything else dropped.
QString SomenteNumeros(QStringView texto);

} // namespace korva
