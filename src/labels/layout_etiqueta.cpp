// A copy's layout: read, then printed as a template layout or as a field layout.

#include "labels/U_GeraEtiquetaProducao.h"
#include "labels/etiqueta_zpl.h"
#include "labels/saida_impressora.h"
#include "labels/valores_etiqueta.h"
#include "platform/db/query.h"
#include "platform/errors.h"
#include "platform/format.h"

#include <cmath>

namespace korva {

bool TGeraEtiquetaTesteira::ImprimirLayout(bool secundaria) {
    const double id = secundaria ? etiqueta.idLayoutImpressaoSecundaria : etiqueta.idLayoutImpressao;
    if (secundaria && std::trunc(id) <= 0) return true;

    const auto inicio = std::chrono::steady_clock::now();
    db::Query q(dataBaseNameThread);
    q.setSql(QStringLiteral(
        "/*PRG #8214*/ select L.ID_LAYOUT_EXP, L.DESCRICAO, L.PREFIXO, L.EXTENSAO, L.TIPO, L.ID_IDIOMA, "
        "L.SQL, L.ATIVO, coalesce(L.NOVO_LAYOUT, 0) NOVO_LAYOUT from KORVA_VEN.LAYOUT_EXP L "
        "where L.ID_LAYOUT_EXP = :ID_LAYOUT"));
    q.setParam(QStringLiteral("ID_LAYOUT"), id);
    q.open();
    if (q.isEmpty()) {
        const QString texto =
            QStringLiteral("Verifique a existência do Layout Informado(") + floatToStr(id) + QStringLiteral(")!");
        Mostrar(texto, 20);
        Falhou(texto);
        throw FimDoTrabalho{};
    }
    const auto lido = std::chrono::steady_clock::now();
    tempos_.consultaLayout += lido - inicio;
    const auto envioAntes = tempoEnvioNestaThread();
    const bool modelo = q.fieldByName(QStringLiteral("NOVO_LAYOUT")).asFloat() == 1;
    const bool impressa =
        modelo ? ImprimirModelo(id, q.fieldByName(QStringLiteral("SQL")).asString())
               : ImprimirCampos(id, q.fieldByName(QStringLiteral("DESCRICAO")).asString(),
                                q.fieldByName(QStringLiteral("SQL")).asString(),
                                q.fieldByName(QStringLiteral("ATIVO")).value());
    const auto envio = tempoEnvioNestaThread() - envioAntes;
    tempos_.envio += envio;
    tempos_.preenchimento += std::chrono::steady_clock::now() - lido - envio;
    etiquetaImpressa = impressa;
    return impressa;
}

QString TGeraEtiquetaTesteira::MensagemSemLinha(double idLayout, const db::Query& q) const {
    QString texto = QStringLiteral("Etiqueta não impressa, faça a pesagem novamente.Layout (") + floatToStr(idLayout) +
                    QStringLiteral(") ! Parametros: ");
    const QStringList nomes = q.paramNames();
    for (const QString& nome : nomes)
        texto += nome + QStringLiteral(" = ") + q.paramValue(nome).toString() + quebra;
    return texto + QStringLiteral("Total parametros: ") + QString::number(nomes.size());
}

bool TGeraEtiquetaTesteira::ImprimirModelo(double idLayout, const QString& sqlLayout) {
    TParametrosEtiquetaList lista;
    db::Query doLayout(dataBaseNameThread);
    doLayout.setSql(sqlLayout);
    for (const ParametroEtiqueta& p : ParametrosEtiqueta(true)) {
        if (doLayout.hasParam(p.nome) && !lista.GetParam(p.nome)) lista.Add(p.nome, p.valor(), p.tipoDados);
    }
    for (const auto& [nome, valor] : etiqueta.Q_ParametrosAdicionais)
        lista.Add(nome, valor, tipo_dados::texto);
    int enviadas = 0;
    try {
        lista.ImprimirEtiquetaZPL(etiqueta.portaImpressora, etiqueta.sqlFixaImpressao, QString(), idLayout,
                                  &enviadas);
    } catch (const Error& e) {
        Mostrar(e.message(), 20);
        Falhou(e.message());
        return false;
    }
    if (enviadas > 0) return true;
    // No row for the box: as with a field layout, nothing was printed.
    db::Query usado(dataBaseNameThread);
    usado.setSql(etiqueta.sqlFixaImpressao.trimmed().isEmpty() ? sqlLayout : etiqueta.sqlFixaImpressao);
    for (const QString& nome : usado.paramNames()) {
        if (const PParametrosEtiqueta item = lista.GetParam(nome)) usado.setParam(nome, item->valor);
    }
    const QString texto = MensagemSemLinha(idLayout, usado);
    Mostrar(texto, 20);
    Falhou(texto);
    CancelarEtiqueta(QStringLiteral("02-") + texto);
    return false;
}

} // namespace korva
