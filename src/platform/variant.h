#pragma once

#include "datetime.h"

#include <QString>

#include <cstdint>
#include <variant>

namespace korva {

// A value that tells unassigned, null, numbers, text and date-times apart, as the plant's routines
// choose columns and conversions by a value's type.
class Variant {
public:
    enum class Type { Unassigned, Null, Bool, Int, Int64, Double, Text, DateTime };

    Variant() = default;
    static Variant null();
    Variant(bool b) : v_(b) {}
    Variant(int i) : v_(i) {}
    Variant(std::int64_t i) : v_(i) {}
    Variant(double d) : v_(d) {}
    Variant(const QString& s) : v_(s) {}
    Variant(const char* s) : v_(QString::fromUtf8(s)) {}
    Variant(korva::DateTime d) : v_(d) {}

    Type type() const;
    bool isUnassigned() const { return type() == Type::Unassigned; }
    bool isNull() const { return type() == Type::Null; }
    bool isEmptyOrNull() const { return isUnassigned() || isNull(); }
    bool isNumber() const;

    // Conversions with the process-wide format settings; null and unassigned give "" and 0.
    QString toString() const;
    double toDouble() const;
    std::int64_t toInt64() const;
    korva::DateTime toDateTime() const;

    friend bool operator==(const Variant& a, const Variant& b) { return a.v_ == b.v_; }

private:
    struct NullTag {
        friend bool operator==(NullTag, NullTag) { return true; }
    };
    std::variant<std::monostate, NullTag, bool, int, std::int64_t, double, QString, korva::DateTime> v_;
};

} // namespace korva
