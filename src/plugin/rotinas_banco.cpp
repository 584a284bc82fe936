/*
 * Fetches single values from the database, maintains the rows of korva.clausula_in, and works out
 * the workstation's name and hex-coded text. The database functions share one pattern: a local
 * query gets its text, then its parameters, then runs, and a result is taken from the current row.
 * Absence and failure are reported differently from one function to the next: a null Variant, an
 * empty optional or a thrown Error.
 */
#include "rotinas_banco.h"

#include "platform/db/query.h"
#include "platform/errors.h"

#include <QHostInfo>

#include <unistd.h>

namespace korva {

DateTime DataHoraServidor() {
    db::Query q;
    q.setSql(QStringLiteral("select korva.sysdate() as \"Data\" from dual"));
    q.open();
    return q.fieldByName(QStringLiteral("Data")).asDateTime();
}

QString UsuarioBanco() {
    // session_user stays the login user when a role is set, as the plant's "user" does.
    db::Query q;
    q.setSql(QStringLiteral("select session_user as \"USER\" from dual"));
    q.open();
    return q.fieldByName(QStringLiteral("USER")).asString();
}

Variant EmpresaAtual() {
    db::Query q;
    q.setSql(QStringLiteral("select pkg_korva.get_empresa() as empresa from dual"));
    q.open();
    const db::Field f = q.fieldByName(QStringLiteral("EMPRESA"));
    // A session without a company is handed on as null, so the caller can tell it from a company
    // number.
    if (f.isNull()) return Variant::null();
    return Variant(int(f.asInteger()));
}

QString NomeEmpresa(double empresa) {
    // Zero and negative numbers stand for all companies and are answered without a query.
    if (empresa <= 0) return QStringLiteral("<Todas>");
    db::Query q;
    q.setSql(
        QStringLiteral("select razao_social as nome from korva_fis.empresa where codigo_empresa = :empresa"));
    q.setParam(QStringLiteral("empresa"), empresa);
    q.open();
    return q.fieldByName(QStringLiteral("NOME")).asString().toUpper();
}

// No row, a null logo, bytes QImage cannot decode and any exception all end as an empty optional,
// so a caller has one case to handle and a database error does not reach it.
std::optional<QImage> LogotipoEmpresa() {
    try {
        db::Query q;
        q.setSql(QStringLiteral("select logotipo from korva_fis.empresa "
                                "where codigo_empresa = pkg_korva.get_empresa()"));
        q.open();
        if (q.isEmpty() || q.fieldByName(QStringLiteral("LOGOTIPO")).isNull()) return std::nullopt;
        QImage image;
        if (!image.loadFromData(q.fieldByName(QStringLiteral("LOGOTIPO")).asBytes())) return std::nullopt;
        return image;
    } catch (...) {
        return std::nullopt;
    }
}

double ProximoValorSequence(const QString& sequence) {
    const QString name = sequence.trimmed();
    try {
        // The name is a constant of the calling code; regclass still refuses anything but a sequence.
        db::Query q;
        // nextval draws the number for good: a later rollback does not give it back, so gaps in
        // the series are normal.
        q.setSql(QStringLiteral("select nextval(cast(:nome as regclass)) as sequencial from dual"));
        q.setParam(QStringLiteral("nome"), name);
        q.open();
        return q.fieldByName(QStringLiteral("SEQUENCIAL")).asFloat();
    } catch (const std::exception&) {
        // Every std::exception raised above, whatever its cause, reaches the caller as this one
        // message.
        throw Error(QStringLiteral("Sequence ") + name + QStringLiteral(" não existe!"));
    }
}

void ApagarClausulaIn(int chave) {
    db::Query q;
    q.setSql(QStringLiteral("delete from korva.clausula_in where chave = :chave"));
    q.setParam(QStringLiteral("chave"), chave);
    q.execSql();
}

// Adds one row under the key per call, filling only the column that fits the value's type: 12 goes
// to numero, "A" to caracter. A type outside the four handled here, null included, throws before
// any query is made.
void InserirClausulaIn(int chave, const Variant& valor) {
    QString coluna;
    switch (valor.type()) {
    case Variant::Type::Int:
    case Variant::Type::Double:
        coluna = QStringLiteral("numero");
        break;
    case Variant::Type::DateTime:
        coluna = QStringLiteral("data");
        break;
    case Variant::Type::Text:
        coluna = QStringLiteral("caracter");
        break;
    default:
        throw Error(QStringLiteral("Tipo de dado inválido!"));
    }
    db::Query q;
    q.setSql(QStringLiteral("insert into korva.clausula_in (chave, %1) values (:chave, :dados)").arg(coluna));
    q.setParam(QStringLiteral("chave"), chave);
    // Bound typed: the server receives the exact number or date-time instead of a locale-dependent text.
    q.setParam(QStringLiteral("dados"), valor);
    q.execSql();
}

Variant LerConfiguracao(const QString& coluna) {
    db::Query q;
    // A column name cannot be a bound parameter, so it becomes part of the statement text.
    q.setSql(QStringLiteral("select %1 from korva.config_korva").arg(coluna));
    q.open();
    if (q.isEmpty()) return Variant::null();
    return q.field(0).value();
}

Variant BuscarValorCampo(const QString& tabela, const QString& campo, const QString& chave,
                         const Variant& valor, const QString& condicao) {
    db::Query q;
    QString sql = QStringLiteral("SELECT ") + campo + QStringLiteral(" FROM ") + tabela +
                  QStringLiteral(" WHERE ") + chave + QStringLiteral(" = :1");
    // The parentheses keep an "or" inside the condition from bypassing the key test: "a = 1 or b =
    // 2" must hold together with the key match, not instead of it.
    if (!condicao.isEmpty()) sql += QStringLiteral("\nAND (") + condicao + QLatin1Char(')');
    q.setSql(sql);
    q.setParam(QStringLiteral("1"), valor.isEmptyOrNull() ? valor : Variant(valor.toString()));
    q.open();
    if (q.isEmpty()) return Variant::null();
    return q.field(0).value();
}

void SetarDataUtilizacaoLayout(const QString& connectionName, double idLayout) {
    db::Query q(connectionName);
    q.setSql(QStringLiteral("select pkg_layout_exp.setar_data_utilizacao(:id_layout_exp)"));
    q.setParam(QStringLiteral("ID_LAYOUT_EXP"), idLayout);
    q.execSql();
}

QString NomeEstacao() {
    const QString cliente = qEnvironmentVariable("ClientName");
    const QString aparado = cliente.trimmed();
    // The length test counts trimmed characters: "PC1" has three, so the host name is used, while
    // "PC01" is kept. The comparisons with the two fixed words are exact, including case.
    const bool usarComputador = aparado.isEmpty() || aparado == QLatin1String("Console") ||
                                aparado == QLatin1String("MS Sans Serif") || aparado.size() < 4 ||
                                cliente.contains(QLatin1Char('?')) || cliente.contains(QChar(0x00FF));
    if (!usarComputador) return cliente.toUpper();
    char host[256] = {};
    // One byte less than the buffer is offered, so the zero at its end survives and even a cut-off
    // name stays terminated.
    gethostname(host, sizeof host - 1);
    return NomeComputador(host);
}

QString NomeComputador(const QByteArray& nomeHost) {
    // For example "pc-linha01-embalagem.planta" loses ".planta", is cut to "pc-linha01-emba" and
    // comes back as "PC-LINHA01-EMBA".
    return QString::fromLocal8Bit(nomeHost).section(QLatin1Char('.'), 0, 0).left(15).toUpper();
}

// Reads two hex digits per byte and two bytes per UTF-16 unit, low byte first: "41004200" gives
// the bytes 41 00 42 00 and the text "AB". A last digit without a partner is ignored.
QString HexParaTexto(const QString& hex) {
    const int pares = int(hex.size() / 2);
    QByteArray bytes;
    bytes.reserve(pares);
    for (int i = 0; i < pares; ++i) {
        bool ok = false;
        const int b = hex.mid(2 * i, 2).toInt(&ok, 16);
        if (!ok) break; // what was decoded so far stands
        bytes.append(char(b));
    }
    QString out;
    // The bound i + 1 drops a last byte without a partner, so "410042" gives just "A".
    for (int i = 0; i + 1 < bytes.size(); i += 2)
        out += QChar(char16_t(uchar(bytes[i]) | (uchar(bytes[i + 1]) << 8)));
    return out;
}

} // namespace korva
