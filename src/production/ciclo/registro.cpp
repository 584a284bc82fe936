/*
 * Copies a query row into a hash keyed by upper-cased names, and upper-cases each name looked up
 * or set so that case does not matter.
 */
#include "registro.h"

#include "platform/db/query.h"

namespace korva {

Registro Registro::daLinhaAtual(const db::Query& q) {
    Registro r;
    if (!q.active() || q.eof()) return r;
    for (int i = 0; i < q.fieldCount(); ++i) {
        const db::Field f = q.field(i);
        // When two columns have the same name apart from case, the later one replaces the earlier.
        r.campos_.insert(f.name().toUpper(), f.value());
    }
    return r;
}

bool Registro::contem(const QString& nome) const { return campos_.contains(nome.toUpper()); }

Variant Registro::valor(const QString& nome) const {
    const auto it = campos_.constFind(nome.toUpper());
    return it == campos_.constEnd() ? Variant::null() : *it;
}

void Registro::definir(const QString& nome, const Variant& v) { campos_.insert(nome.toUpper(), v); }

} // namespace korva
