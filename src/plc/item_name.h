#pragma once

#include <optional>
#include <string_view>

namespace korva::plc {

// The holding register an item name addresses: "HR<n>" is n, "HR<n>[i]" is n + i; no sign, no blanks,
// decimal digits only, the result within 0..65535. Anything else addresses nothing.
std::optional<int> registerOfItem(std::string_view name);

} // namespace korva::plc
