/*
 * Prints ZPL template labels: the template for the printer's resolution is taken from the layout,
 * the layout's SQL runs with the parameters collected in the list, and each row found is filled
 * into the template and sent to the port. ImprimirEtiquetaZPL reads layout and resolution itself,
 * while ImprimirModeloZPL gets the layout from its caller, who may have it cached. A missing
 * layout, an empty template or a parameter that is unknown or does not convert raises an Error
 * before the query opens, when no label has been sent. A failure on a later row leaves the earlier
 * labels sent.
 */
#include "labels/etiqueta_zpl.h"

#include "labels/cache_etiqueta.h"
#include "labels/campos_zpl.h"
#include "labels/saida_impressora.h"
#include "platform/cp1252.h"
#include "platform/db/query.h"
#include "platform/errors.h"
#include "platform/format.h"
#include "platform/logging.h"
#include "plugin/rotinas_banco.h"

#include <cmath>
#include <optional>

namespace korva {

int TParametrosEtiquetaList::Add(std::unique_ptr<TParametrosEtiqueta> Value) {
    items_.push_back(std::move(Value));
    return Count() - 1;
}

int TParametrosEtiquetaList::Add(const QString& nome, const Variant& valor, int tipoDados) {
    return Add(std::make_unique<TParametrosEtiqueta>(TParametrosEtiqueta{nome, valor, tipoDados}));
}

// Ignores case and returns the first match, so a name added twice keeps answering with its first
// value. The pointer stays owned by the list and is null when the name is unknown.
PParametrosEtiqueta TParametrosEtiquetaList::GetParam(const QString& ParamName) const {
    const QString procurado = ParamName.toUpper();
    for (const auto& item : items_) {
        if (item->nome.toUpper() == procurado) return item.get();
    }
    return nullptr;
}

namespace {

// Text that does not parse as a number gives nothing, which the callers turn into a failed
// conversion; a date counts as its number of days.
std::optional<double> comoNumero(const Variant& v) {
    switch (v.type()) {
    case Variant::Type::Text:
        return tryStrToFloat(v.toString().trimmed());
    case Variant::Type::DateTime:
        return v.toDateTime().days;
    default:
        return v.toDouble();
    }
}

// The value converted to the parameter's field type, or nothing when it does not convert.
std::optional<Variant> valorDoTipo(const Variant& v, int tipoDados) {
    // Comes before the type is looked at, so an unassigned value is bound as null for every
    // tipoDados instead of failing the conversion.
    if (v.isEmptyOrNull()) return Variant::null();
    switch (tipoDados) {
    case tipo_dados::texto:
        return Variant(v.toString());
    case tipo_dados::inteiro: {
        const auto n = comoNumero(v);
        // The limit lies just under the largest 64-bit integer, about 9.223e18; casting a larger
        // number, an infinity or a NaN would be undefined.
        if (!n || !std::isfinite(*n) || std::fabs(*n) > 9.2e18) return std::nullopt;
        // In the default rounding mode 2.5 gives 2 and 3.5 gives 4.
        return Variant(static_cast<std::int64_t>(std::nearbyint(*n))); // rounds half to even
    }
    case tipo_dados::real: {
        const auto n = comoNumero(v);
        return n ? std::optional<Variant>(Variant(*n)) : std::nullopt;
    }
    case tipo_dados::dataHora: {
        if (v.type() == Variant::Type::Text) {
            const auto d = tryStrToDateTime(v.toString().trimmed());
            return d ? std::optional<Variant>(Variant(*d)) : std::nullopt;
        }
        // A value that is not text is taken as a day count, the form DateTime is built from.
        return Variant(DateTime(v.toDouble()));
    }
    default:
        return v;
    }
}

// The template layout, or the message of one that is missing or not a template.
LayoutEtiqueta lerModelo(double idLayout, const QString& identificador) {
    const std::optional<LayoutEtiqueta> layout = LerLayoutEtiqueta(idLayout);
    if (!layout || !layout->modelo)
        throw Error(QStringLiteral("Layout Etiqueta (") + identificador +
                    QStringLiteral(") não localizado. Por favor verifique."));
    return *layout;
}

// The template of the resolution, after checking that the layout can be printed with it.
QString modeloDaResolucao(const LayoutEtiqueta& layout, const QString& resolucao, const QString& identificador) {
    const auto vazio = [&](const QString& campo) {
        return Error(QStringLiteral("O campo ") + campo + QStringLiteral(" do Layout Etiqueta (") +
                     identificador + QStringLiteral(") está vazio. Por favor verifique."));
    };
    if (layout.sql.trimmed().isEmpty()) throw vazio(QStringLiteral("Comando SQL"));
    const struct {
        const char* resolucao;
        const QString& modelo;
        const char* campo;
    } modelos[] = {{"1", layout.zpl203, "Código ZPL 203 dpi"},
                   {"2", layout.zpl300, "Código ZPL 300 dpi"},
                   {"3", layout.zpl600, "Código ZPL 600 dpi"}};
    for (const auto& m : modelos) {
        if (resolucao != QLatin1String(m.resolucao)) continue;
        if (m.modelo.trimmed().isEmpty()) throw vazio(QString::fromUtf8(m.campo));
        return m.modelo;
    }
    return {};
}

// The placeholders one row can fill: each column's value, and its decoded text where the template
// asks for the Unicode form.
std::vector<ValorCampoZpl> valoresDaLinha(const QString& modelo, const db::Query& q) {
    std::vector<ValorCampoZpl> valores;
    for (int i = 0; i < q.fieldCount(); ++i) {
        const db::Field campo = q.field(i);
        const QString nome = campo.name();
        valores.emplace_back(nome, campo.asString());
        const QString unicode = QStringLiteral("UNICODE ") + nome;
        // The same exact-case test PreencherModeloZpl makes, so the conversion is spared where the
        // key would not be filled. Column DESCRICAO answers to "UNICODE DESCRICAO" as well as to
        // its own name.
        if (modelo.contains(QStringLiteral("<<") + unicode + QStringLiteral(">>"), Qt::CaseSensitive)) {
            const QString ansi = cp1252::decode(cp1252::encode(campo.asString()));
            valores.emplace_back(unicode, HexParaTexto(ansi));
        }
    }
    return valores;
}

} // namespace

std::optional<LayoutEtiqueta> LerLayoutEtiqueta(double idLayout, const QString& conexao) {
    db::Query q(conexao);
    q.setSql(QStringLiteral(
        "/*PRG #8214*/ select L.ID_LAYOUT_EXP, L.DESCRICAO, L.SQL, L.ATIVO, coalesce(L.NOVO_LAYOUT, 0) NOVO_LAYOUT, "
        "L.LAYOUT_ETIQUETA, L.LAYOUT_ETIQUETA_300dpi, L.LAYOUT_ETIQUETA_600dpi from KORVA_VEN.LAYOUT_EXP L "
        "where L.ID_LAYOUT_EXP = :ID_LAYOUT"));
    q.setParam(QStringLiteral("ID_LAYOUT"), idLayout);
    q.open();
    if (q.isEmpty()) return std::nullopt;
    LayoutEtiqueta l;
    l.id = idLayout;
    l.descricao = q.fieldByName(QStringLiteral("DESCRICAO")).asString();
    l.sql = q.fieldByName(QStringLiteral("SQL")).asString();
    l.ativo = q.fieldByName(QStringLiteral("ATIVO")).value();
    // The query turns a null flag into 0, so only a stored 1 makes a template layout; lerModelo
    // refuses the others.
    l.modelo = q.fieldByName(QStringLiteral("NOVO_LAYOUT")).asFloat() == 1;
    l.zpl203 = q.fieldByName(QStringLiteral("LAYOUT_ETIQUETA")).asString();
    l.zpl300 = q.fieldByName(QStringLiteral("LAYOUT_ETIQUETA_300dpi")).asString();
    l.zpl600 = q.fieldByName(QStringLiteral("LAYOUT_ETIQUETA_600dpi")).asString();
    return l;
}

QString ResolucaoImpressoraEstacao(const Variant& empresa) {
    db::Query q;
    q.setSql(QStringLiteral("select B.RESOLUCAO_IMPRESSORA_ZEBRA from korva_pcp.parametro_balanca b "
                            "where b.codigo_empresa = :codigo_empresa and b.estacao = :estacao"));
    q.setParam(QStringLiteral("codigo_empresa"), empresa);
    q.setParam(QStringLiteral("estacao"), NomeEstacao());
    q.open();
    // A station without a row gets "1", which modeloDaResolucao maps to the 203 dpi template.
    return q.isEmpty() ? QStringLiteral("1") : q.field(0).asString();
}

// Reads the layout and picks its template as a print would, then drops the result: the caller
// learns of a problem through the Error, and no label is sent.
void VerificarLayoutZPL(double idLayout, const QString& resolucao) {
    const QString identificador = floatToStr(idLayout);
    modeloDaResolucao(lerModelo(idLayout, identificador),
                      resolucao.isEmpty() ? ResolucaoImpressoraEstacao(EmpresaAtual()) : resolucao, identificador);
}

bool TParametrosEtiquetaList::ImprimirEtiquetaZPL(const QString& porta, const QString& sqlFixa,
                                                  const QString& resolucao, double idLayout,
                                                  int* enviadas) {
    // Zeroed first, so that an Error leaving before the assignment below does not leave the caller
    // an old count.
    if (enviadas) *enviadas = 0;
    const QString identificador = floatToStr(idLayout);
    const QString resolucaoUsada = resolucao.isEmpty() ? ResolucaoImpressoraEstacao(EmpresaAtual()) : resolucao;
    const LayoutEtiqueta layout = lerModelo(idLayout, identificador);
    const int n = ImprimirModeloZPL(porta, sqlFixa, resolucaoUsada, layout,
                                    [idLayout] { SetarDataUtilizacaoLayout(QStringLiteral("Data_Base"), idLayout); });
    if (enviadas) *enviadas = n;
    return true;
}

// Returns the number of labels sent. A statement that finds no row is not an error here and gives
// 0, so the caller must decide what that means.
int TParametrosEtiquetaList::ImprimirModeloZPL(const QString& porta, const QString& sqlFixa,
                                               const QString& resolucao, const LayoutEtiqueta& layout,
                                               const std::function<void()>& usado) {
    int enviadas = 0;
    const QString identificador = floatToStr(layout.id);
    const QString modelo = modeloDaResolucao(layout, resolucao, identificador);

    db::Query q;
    // A fixed statement replaces the layout's own, yet the layout's SQL must still be filled,
    // because modeloDaResolucao has checked it above.
    q.setSql(sqlFixa.isEmpty() ? layout.sql : sqlFixa);
    const QStringList parametros = q.paramNames();
    // Every name is checked before the first one is bound, so an unknown parameter is reported
    // ahead of any conversion problem.
    for (const QString& nome : parametros) {
        const PParametrosEtiqueta item = GetParam(nome);
        if (!item || item->nome.toUpper() != nome.toUpper())
            throw Error(QStringLiteral("Parâmetro (") + nome +
                        QStringLiteral(") informado no SQL do Layout de Etiqueta (") + identificador +
                        QStringLiteral(") não previsto na Rotina de Impressão"));
    }
    for (const QString& nome : parametros) {
        const PParametrosEtiqueta item = GetParam(nome);
        const std::optional<Variant> valor = valorDoTipo(item->valor, item->tipoDados);
        if (!valor)
            throw Error(QStringLiteral("Atenção Problemas no parâmetro ") + nome +
                        QStringLiteral(" com valor ") + item->valor.toString() +
                        QStringLiteral(" e tipo de dados ") + QString::number(item->tipoDados));
        q.setParam(nome, *valor);
    }

    q.open();
    for (; !q.eof(); q.next()) {
        EnviarTextoImpressora(PreencherModeloZpl(modelo, valoresDaLinha(modelo, q)), porta);
        ++enviadas;
        qCDebug(lcPrint) << "template label of layout" << identificador << "sent to" << porta;
        // Runs after each label sent, so a result without rows records no use, and three rows make
        // three calls.
        if (usado) usado();
    }
    return enviadas;
}

} // namespace korva
