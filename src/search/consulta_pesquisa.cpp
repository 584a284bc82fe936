/*
 * Turns a picker's search into SQL text plus one bound value. The columns of an opened query are
 * collected first; a column, a case mode, an operator and the typed text then become a condition,
 * and comandoPesquisa wraps the caller's statement with the conditions and the ordering. Apart
 * from the case mode "Idêntico" with a comparison operator, both sides are compared as text in the
 * form the grid shows.
 */
#include "consulta_pesquisa.h"

#include "platform/errors.h"
#include "platform/format.h"

namespace korva {

namespace {

// PostgreSQL type oids of the columns whose grid text differs from the server's text form.
enum Oid : unsigned int {
    Bool = 16,
    Char = 18,
    Name = 19,
    Int8 = 20,
    Int2 = 21,
    Int4 = 23,
    Text = 25,
    Float4 = 700,
    Float8 = 701,
    Bpchar = 1042,
    Varchar = 1043,
    Date = 1082,
    Timestamp = 1114,
    TimestampTz = 1184,
    Numeric = 1700
};

// Type 0 counts as text, so such a column enters the condition without a conversion.
bool ehTexto(unsigned int t) {
    return t == Text || t == Varchar || t == Bpchar || t == Char || t == Name || t == 0;
}
bool ehNumero(unsigned int t) {
    return t == Int2 || t == Int4 || t == Int8 || t == Float4 || t == Float8 || t == Numeric;
}
bool ehData(unsigned int t) {
    return t == Date || t == Timestamp || t == TimestampTz;
}

QString literalSql(const QString& texto) {
    QString s = texto;
    // A quote inside the literal is doubled, or it would end the literal early.
    s.replace(QLatin1Char('\''), QLatin1String("''"));
    return QLatin1Char('\'') + s + QLatin1Char('\'');
}

// The column as text, as the grid shows it (decimal separator of the workstation, dates "dd/mm/yyyy"
// with the time when not midnight), so that LIKE and the case modes see what the user sees.
QString textoDaColuna(const ColunaPesquisa& c) {
    const QString col = QStringLiteral("t.") + identificadorSql(c.nomeReal);
    if (ehTexto(c.tipo)) return col;
    if (c.tipo == Int2 || c.tipo == Int4 || c.tipo == Int8) return col + QStringLiteral("::text");
    // Integers have returned above, so these are fractional types. trim_scale drops trailing
    // zeros: with a comma as separator, 12.500 becomes 12.5 and then the text 12,5.
    if (ehNumero(c.tipo))
        return QStringLiteral("replace(trim_scale(%1::numeric)::text, '.', %2)")
            .arg(col, literalSql(FormatSettings::global().decimalSeparator));
    if (c.tipo == Date) return QStringLiteral("to_char(%1, 'DD/MM/YYYY')").arg(col);
    if (ehData(c.tipo))
        return QStringLiteral("to_char(%1, case when %1::time = '00:00' then 'DD/MM/YYYY' "
                              "else 'DD/MM/YYYY HH24:MI:SS' end)")
            .arg(col);
    if (c.tipo == Bool) return QStringLiteral("case when %1 then 'True' else 'False' end").arg(col);
    return col + QStringLiteral("::text");
}

// The text as a value of the column's own type where the workstation writes it differently from the
// server (decimal comma, "dd/mm/yyyy"); anything else is left for the server to read or refuse.
Variant valorNoTipo(const ColunaPesquisa& c, const QString& texto) {
    // A text that does not parse falls through to the last return and is bound unchanged.
    if (ehNumero(c.tipo)) {
        if (auto v = tryStrToFloat(texto)) return Variant(*v);
    } else if (ehData(c.tipo)) {
        if (auto d = tryStrToDateTime(texto)) return Variant(*d);
    }
    return Variant(texto);
}

// Shared by predicado, which accepts these operators, and condicaoPesquisa, which picks the typed
// comparison by them; one list keeps the two in step.
const QStringList& operadoresComparacao() {
    static const QStringList ops{QStringLiteral("="), QStringLiteral("<"),  QStringLiteral("<="),
                                 QStringLiteral(">"), QStringLiteral(">="), QStringLiteral("<>")};
    return ops;
}

} // namespace

ColunasPesquisa colunasDaConsulta(const db::Query& q) {
    ColunasPesquisa colunas;
    colunas.reserve(q.fieldCount());
    for (int i = 0; i < q.fieldCount(); ++i)
        colunas.push_back({q.fieldNames()[i], q.fieldRealName(i), q.fieldType(i)});
    return colunas;
}

int indiceColuna(const ColunasPesquisa& colunas, const QString& nome) {
    // Both names are tested column by column and the first hit wins, so an earlier column's real
    // name goes before a later column's title.
    for (size_t i = 0; i < colunas.size(); ++i)
        if (colunas[i].nome.compare(nome, Qt::CaseInsensitive) == 0 ||
            colunas[i].nomeReal.compare(nome, Qt::CaseInsensitive) == 0)
            return int(i);
    return -1;
}

const ColunaPesquisa& colunaPorNome(const ColunasPesquisa& colunas, const QString& nome) {
    const int i = indiceColuna(colunas, nome);
    if (i < 0) throw Error(QStringLiteral("Campo '%1' não encontrado na pesquisa").arg(nome));
    // Refers into the caller's list: it must outlive the result and stay unchanged meanwhile.
    return colunas[size_t(i)];
}

QString identificadorSql(const QString& nomeReal) {
    QString s = nomeReal;
    // Quoted names are case-sensitive in PostgreSQL, hence the real spelling. The name a"b becomes
    // "a""b".
    s.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + s + QLatin1Char('"');
}

QString parametroPesquisa() {
    return QStringLiteral("PESQUISA_VALOR");
}

CondicaoPesquisa predicado(const QString& operador, const QString& valor) {
    const QString p = QLatin1Char(':') + parametroPesquisa();
    const QString pct = QStringLiteral("%");
    if (operador == QLatin1String("Contendo")) return {QStringLiteral("like ") + p, Variant(pct + valor + pct)};
    if (operador == QLatin1String("Iniciado")) return {QStringLiteral("like ") + p, Variant(valor + pct)};
    if (operador == QLatin1String("Finalizado")) return {QStringLiteral("like ") + p, Variant(pct + valor)};
    // The operator goes into the statement as it is, which the fixed list permits; other texts
    // reach the throw below.
    if (operadoresComparacao().contains(operador)) return {operador + QLatin1Char(' ') + p, Variant(valor)};
    throw Error(QStringLiteral("Operador '%1' inválido na pesquisa").arg(operador));
}

CondicaoPesquisa condicaoPesquisa(const ColunaPesquisa& coluna, ModoCaixa modo, const QString& operador,
                                  const QString& texto) {
    // For the column NOME, upper case, "Contendo" and the text " abc ", the result is
    // upper(t."NOME") like :PESQUISA_VALOR with %ABC% bound.
    const QString t = texto.trimmed();
    const bool comparacao = operadoresComparacao().contains(operador);
    CondicaoPesquisa c;
    switch (modo) {
    case ModoCaixa::Maiusculas:
        c = predicado(operador, t.toUpper());
        // Both parts are filled in by one arg call, so a "%2" inside a column name is not taken
        // for a placeholder. Comparisons here are made on text, where 10 comes before 9.
        c.texto = QStringLiteral("upper(%1) %2").arg(textoDaColuna(coluna), c.texto);
        break;
    case ModoCaixa::Minusculas:
        c = predicado(operador, t.toLower());
        c.texto = QStringLiteral("lower(%1) %2").arg(textoDaColuna(coluna), c.texto);
        break;
    case ModoCaixa::Identico:
        c = predicado(operador, t);
        if (comparacao) {
            // Replaces the text bound by predicado, and the bare column stands on the left: with a
            // comma as separator, "1,5" on a numeric column is compared as the number 1.5.
            c.valor = valorNoTipo(coluna, t);
            c.texto = QStringLiteral("t.%1 %2").arg(identificadorSql(coluna.nomeReal), c.texto);
        } else {
            c.texto = QStringLiteral("%1 %2").arg(textoDaColuna(coluna), c.texto);
        }
        break;
    }
    return c;
}

QString comandoPesquisa(const QString& sqlBase, const QStringList& condicoes,
                        const std::optional<OrdemPesquisa>& ordem) {
    // The caller's text on lines of its own, so that a final line comment cannot swallow the ")".
    QString sql = QStringLiteral("select t.* from (\n") + sqlBase.trimmed() + QStringLiteral("\n) t");
    // The conditions are joined without parentheses, so one holding an "or" must bring its own.
    if (!condicoes.isEmpty()) sql += QStringLiteral("\nwhere ") + condicoes.join(QStringLiteral("\n  and "));
    if (ordem)
        sql += QStringLiteral("\norder by ") + identificadorSql(ordem->nomeReal) +
               (ordem->descendente ? QStringLiteral(" desc") : QStringLiteral(" asc"));
    return sql;
}

ColunasPesquisa descreverConsulta(const QString& sqlBase, const QString& conexao) {
    db::Query q(conexao);
    // The server still has to analyse the whole statement, so an error in the caller's SQL shows
    // up at open.
    q.setSql(comandoPesquisa(sqlBase, {}, std::nullopt) + QStringLiteral("\nlimit 0"));
    q.open();
    return colunasDaConsulta(q);
}

} // namespace korva
