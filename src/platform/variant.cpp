#include "variant.h"

#include "format.h"

#include <cmath>

namespace korva {

Variant Variant::null() {
    Variant v;
    v.v_ = NullTag{};
    return v;
}

Variant::Type Variant::type() const {
    // The order of the enum must match that of the alternatives in v_ (bool and Bool are both 2);
    // otherwise the std::get calls below throw.
    return static_cast<Type>(v_.index());
}

bool Variant::isNumber() const {
    const Type t = type();
    return t == Type::Int || t == Type::Int64 || t == Type::Double;
}

QString Variant::toString() const {
    switch (type()) {
    case Type::Unassigned:
    case Type::Null:
        return {};
    case Type::Bool:
        return std::get<bool>(v_) ? QStringLiteral("True") : QStringLiteral("False");
    case Type::Int:
        return QString::number(std::get<int>(v_));
    case Type::Int64:
        return QString::number(std::get<std::int64_t>(v_));
    case Type::Double:
        return floatToStr(std::get<double>(v_));
    case Type::Text:
        return std::get<QString>(v_);
    case Type::DateTime:
        return dateTimeToStr(std::get<korva::DateTime>(v_));
    }
    return {};
}

double Variant::toDouble() const {
    switch (type()) {
    case Type::Bool:
        return std::get<bool>(v_) ? 1 : 0;
    case Type::Int:
        return std::get<int>(v_);
    case Type::Int64:
        return double(std::get<std::int64_t>(v_));
    case Type::Double:
        return std::get<double>(v_);
    case Type::Text:
        // Text that is no number counts as 0, not as an error.
        return tryStrToFloat(std::get<QString>(v_)).value_or(0.0);
    case Type::DateTime:
        return std::get<korva::DateTime>(v_).days;
    default:
        return 0;
    }
}

std::int64_t Variant::toInt64() const {
    switch (type()) {
    case Type::Int:
        return std::get<int>(v_);
    case Type::Int64:
        return std::get<std::int64_t>(v_);
    default:
        // Rounds halves away from zero, 2.5 to 3 and -2.5 to -3. Int64 skips this path because
        // double is exact only up to 2^53.
        return std::llround(toDouble());
    }
}

korva::DateTime Variant::toDateTime() const {
    switch (type()) {
    case Type::DateTime:
        return std::get<korva::DateTime>(v_);
    case Type::Text:
        return tryStrToDateTime(std::get<QString>(v_)).value_or(korva::DateTime());
    default:
        return korva::DateTime(toDouble());
    }
}

} // namespace korva
