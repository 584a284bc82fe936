#pragma once

#include "platform/db/pq_handles.h"
#include "platform/db/query.h"

#include <QString>
#include <QStringList>

#include <functional>

namespace korva::test {

// The plan of a statement with :name parameters, prepared on c and explained with the SQL literal
// `valor` gives for each parameter. ok is false with the server's message in texto when it fails.
struct PlanoConsulta {
    bool ok = false;
    QString texto;
};

inline PlanoConsulta explicarConsulta(PGconn* c, const QString& sql,
                                      const std::function<QString(const QString& nome)>& valor) {
    const auto [texto, nomes] = db::convertNamedParams(sql);
    pq::exec(c, "deallocate all");
    const pq::Result preparo(PQprepare(c, "q", texto.toUtf8().constData(), 0, nullptr));
    if (PQresultStatus(preparo.get()) != PGRES_COMMAND_OK)
        return {false, QString::fromUtf8(PQresultErrorMessage(preparo.get()))};
    QStringList valores;
    for (const QString& nome : nomes) valores << valor(nome.toLower());
    // A statement without parameters is executed without the parentheses.
    const QString execucao = valores.isEmpty() ? QStringLiteral("execute q")
                                               : QStringLiteral("execute q(%1)").arg(valores.join(QStringLiteral(", ")));
    const pq::Result plano = pq::exec(c, ("explain (costs off) " + execucao).toUtf8().constData());
    PGresult* r = plano.get();
    if (PQresultStatus(r) != PGRES_TUPLES_OK) return {false, QString::fromUtf8(PQresultErrorMessage(r))};
    PlanoConsulta out{true, {}};
    for (int i = 0; i < PQntuples(r); ++i) out.texto += QString::fromUtf8(PQgetvalue(r, i, 0)) + QLatin1Char('\n');
    return out;
}

} // namespace korva::test
