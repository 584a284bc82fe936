#pragma once

#include "platform/variant.h"

#include <QHash>
#include <QString>

namespace korva {
namespace db {
class Query;
}

// A copy of one row of a query, kept after the query moves or closes: the reading thread takes the
// window's current parameter rows at start and never reads the window's queries again.
// Fields are found by name without regard to case; a missing field reads as null.
class Registro {
public:
    Registro() = default;
    // The query's current row; an empty record when the query is closed or past its last row.
    static Registro daLinhaAtual(const db::Query& q);

    bool vazio() const { return campos_.isEmpty(); }
    bool contem(const QString& nome) const;
    Variant valor(const QString& nome) const;
    bool nulo(const QString& nome) const { return valor(nome).isEmptyOrNull(); }
    QString texto(const QString& nome) const { return valor(nome).toString(); }
    double numero(const QString& nome) const { return valor(nome).toDouble(); }
    std::int64_t inteiro(const QString& nome) const { return valor(nome).toInt64(); }
    void definir(const QString& nome, const Variant& v);

private:
    QHash<QString, Variant> campos_; // upper-cased names
};

} // namespace korva
