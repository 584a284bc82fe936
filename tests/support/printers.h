#pragma once

#include "platform/variant.h"

#include <QString>
#include <QStringList>

#include <ostream>

// Readable gtest failure messages for the Qt and plant value types: texts quoted, lists as their
// quoted items.
inline void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}
inline void PrintTo(const QStringList& l, std::ostream* os) {
    *os << '{';
    for (qsizetype i = 0; i < l.size(); ++i) {
        *os << (i ? ", " : " ");
        PrintTo(l[i], os);
    }
    *os << " }";
}

namespace korva {
inline void PrintTo(const Variant& v, std::ostream* os) {
    *os << (v.isUnassigned() ? "unassigned" : v.isNull() ? "null" : '"' + v.toString().toStdString() + '"');
}
inline void PrintTo(const DateTime& d, std::ostream* os) {
    *os << d.toQDateTime().toString(Qt::ISODateWithMs).toStdString();
}
} // namespace korva
