// The number of a box that comes to the label job without one (and of every copy after the first).

#include "labels/U_GeraEtiquetaProducao.h"
#include "platform/db/query.h"
#include "platform/format.h"
#include "platform/logging.h"
#include "plugin/rotinas_banco.h"

namespace korva {

// Builds the number in two independent steps: a failure reading the factory code is only logged
// and the number is still attempted, while a failure in the second step gives an empty string,
// which callers must treat as no number.
QString TGeraEtiquetaTesteira::ProximoNumeroCaixa() {
    try {
        db::Query q(dataBaseNameThread);
        q.setSql(QStringLiteral("/*PRG #8214*/ select codigo_fabrica from korva_pcp.linha_producao "
                                "where id_linha_producao = :id_linha_producao"));
        q.setParam(QStringLiteral("id_linha_producao"), static_cast<double>(etiqueta.idLinhaProducao));
        q.open();
        // A line without a row clears the old code; a query that throws before this point leaves
        // it in place.
        etiqueta.codigoFabricaCodBar = q.isEmpty() ? QString() : q.field(0).asString();
    } catch (const std::exception& e) {
        qCDebug(lcLabels) << "factory code of line" << static_cast<double>(etiqueta.idLinhaProducao)
                          << "not read:" << e.what();
    }
    try {
        const Variant empresa =
            BuscarValorCampo(QStringLiteral("KORVA_PCP.LINHA_PRODUCAO"), QStringLiteral("CODIGO_EMPRESA"),
                             QStringLiteral("ID_LINHA_PRODUCAO"), static_cast<double>(etiqueta.idLinhaProducao));
        db::Query q(dataBaseNameThread);
        q.setSql(QStringLiteral("/*PRG #8214*/ select p.*, e.sif, p.imprime_empresa "
                                "from korva_pcp.parametro_numero_etiqueta p "
                                "join korva_fis.empresa e on e.codigo_empresa = p.codigo_empresa "
                                "where e.codigo_empresa = :codigo_empresa"));
        // A null company matches no row, since an SQL comparison with null is never true. The
        // default format then applies, without a company suffix.
        q.setParam(QStringLiteral("codigo_empresa"), empresa.isEmptyOrNull() ? Variant::null()
                                                                              : Variant(empresa.toDouble()));
        q.open();
        const QString formato =
            q.isEmpty() ? QString() : q.fieldByName(QStringLiteral("formato_numero_caixa")).asString();
        const double imprimeEmpresa =
            q.isEmpty() ? 0 : q.fieldByName(QStringLiteral("imprime_empresa")).asFloat();
        // Drawn before the factory code is checked, so the empty return below leaves this value
        // unused.
        const double valor = ProximoValorSequence(QStringLiteral("KORVA_PCP.SQ_NUMERO_CAIXA"));
        QString numero = formatFloat(formato.isEmpty() ? QStringLiteral("00000000") : formato, valor);
        if (imprimeEmpresa == 1) {
            // With the default format, value 1234 and factory code "7" give "00001234" and then
            // "00001234007". A code that is not a number yields an empty string rather than a
            // number lacking its suffix.
            const auto fabrica = tryStrToFloat(etiqueta.codigoFabricaCodBar.trimmed());
            if (!fabrica) return QString();
            numero += formatFloat(QStringLiteral("000"), *fabrica);
        }
        return numero;
    } catch (const std::exception& e) {
        qCDebug(lcLabels) << "no box number:" << e.what();
        return QString();
    }
}

} // namespace korva
