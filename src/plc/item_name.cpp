/*
 * Parses an item name strictly from left to right into a register number: the prefix, a base and
 * an optional index in brackets, which is added to the base.
 */
#include "item_name.h"

namespace korva::plc {

namespace {

constexpr long kLastRegister = 65535;

// Reads a run of digits at `pos`; empty runs and values past the last register are refused.
std::optional<long> digits(std::string_view s, std::size_t& pos) {
    const std::size_t start = pos;
    long value = 0;
    while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') {
        value = value * 10 + (s[pos] - '0');
        // Checked after each digit, so value stays below 655360 and cannot overflow, however long
        // the run.
        if (value > kLastRegister) return std::nullopt;
        ++pos;
    }
    if (pos == start) return std::nullopt;
    return value;
}

} // namespace

std::optional<int> registerOfItem(std::string_view name) {
    if (name.substr(0, 2) != "HR") return std::nullopt;
    std::size_t pos = 2;
    const auto base = digits(name, pos);
    if (!base) return std::nullopt;
    long address = *base;
    if (pos < name.size()) {
        if (name[pos] != '[') return std::nullopt;
        ++pos;
        const auto index = digits(name, pos);
        // The length is tested first, so name[pos] is not read past the end for "HR10[3".
        if (!index || pos + 1 != name.size() || name[pos] != ']') return std::nullopt;
        address += *index;
    }
    // Both parts can be in range and the sum not: "HR65535[1]" gives 65536 and is refused.
    if (address > kLastRegister) return std::nullopt;
    return int(address);
}

} // namespace korva::plc
