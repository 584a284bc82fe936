#pragma once

// Small value helpers shared by the label job's steps.

#include "platform/variant.h"

#include <QString>

namespace korva {

// The label messages' line break.
inline const QString quebra = QStringLiteral("\r");

// A key or number parameter: null stays null, anything else binds as a real.
inline Variant comoReal(const Variant& v) {
    return v.isEmptyOrNull() ? Variant::null() : Variant(v.toDouble());
}

} // namespace korva
