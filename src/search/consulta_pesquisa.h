#pragma once

#include "platform/db/query.h"
#include "platform/variant.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace korva {

// The search statements of the record pickers, built from their parts every time: the caller's
// statement as a derived table, the search condition, the extra filters and the ordering. Names from
// outside reach a statement only as result columns of the opened query, quoted with their real
// spelling; search texts only as bound values.

// One result column of the opened query.
struct ColunaPesquisa {
    QString nome;     // as the grid titles and the column list show it
    QString nomeReal; // as the database spells it
    unsigned int tipo = 0;
};

using ColunasPesquisa = std::vector<ColunaPesquisa>;

ColunasPesquisa colunasDaConsulta(const db::Query& q);

// Index of the result column of that name (without regard to case), or -1.
int indiceColuna(const ColunasPesquisa& colunas, const QString& nome);
// As indiceColuna, but refuses a name that is not a result column.
const ColunaPesquisa& colunaPorNome(const ColunasPesquisa& colunas, const QString& nome);

// "name" with inner double quotes doubled.
QString identificadorSql(const QString& nomeReal);

// The name of the bound search value in every search statement.
QString parametroPesquisa();

enum class ModoCaixa { Maiusculas, Minusculas, Identico };

struct CondicaoPesquisa {
    QString texto; // holds the placeholder, never the searched text
    Variant valor; // bound to parametroPesquisa()
};

// The operator part of a condition: "Contendo", "Iniciado" and "Finalizado" become LIKE with the
// wildcards around the value ("%" and "_" typed by the user stay wildcards), a comparison operator
// compares with the value. Refuses any other operator.
CondicaoPesquisa predicado(const QString& operador, const QString& valor);

// The whole condition on one column: the column as the grid shows it, in the case mode, with the
// trimmed text; under "Idêntico" a comparison is made in the column's own type.
CondicaoPesquisa condicaoPesquisa(const ColunaPesquisa& coluna, ModoCaixa modo, const QString& operador,
                                  const QString& texto);

struct OrdemPesquisa {
    QString nomeReal;
    bool descendente = false;
};

// select t.* from (<sql>) t [where <condições, with and>] [order by "col" asc|desc]
QString comandoPesquisa(const QString& sqlBase, const QStringList& condicoes,
                        const std::optional<OrdemPesquisa>& ordem);

// The result columns of a statement, read without fetching a row (a derived table limited to none).
ColunasPesquisa descreverConsulta(const QString& sqlBase, const QString& conexao);

} // namespace korva
