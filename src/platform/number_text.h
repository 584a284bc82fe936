#pragma once

#include <QChar>
#include <QStringView>

#include <optional>

namespace korva {

// Text to number the way the workstation's conversion reads it: blanks before and after, an optional
// sign, digits with at most one decimal separator, an optional exponent. No thousands separators.
// Empty text, anything else, and values out of range give nullopt. Needs only Qt Core, so the scale
// parser and its fuzzer can use it alone.
std::optional<double> parseNumber(QStringView text, QChar decimalSeparator);

} // namespace korva
