// A copy's layout: read, then printed as a template layout or as a field layout.

#include "labels/U_GeraEtiquetaProducao.h"
#include "labels/cache_etiqueta.h"
#include "labels/etiqueta_zpl.h"
#include "labels/saida_impressora.h"
#include "labels/valores_etiqueta.h"
#include "platform/db/query.h"
#include "platform/errors.h"
#include "platform/format.h"
#include "plugin/rotinas_banco.h"

#include <QDate>

#include <cmath>

namespace korva {

// Takes the layout from the cache, reading it on a miss, and lets layout->modelo choose between
// the template and the field route. A secondary layout whose id truncates to zero or less counts
// as done: an id of 0.5 returns true with nothing printed and etiquetaImpressa left as it was.
bool TGeraEtiquetaTesteira::ImprimirLayout(bool secundaria) {
    const double id = secundaria ? etiqueta.idLayoutImpressaoSecundaria : etiqueta.idLayoutImpressao;
    if (secundaria && std::trunc(id) <= 0) return true;

    const auto inicio = std::chrono::steady_clock::now();
    const std::optional<LayoutEtiqueta> layout =
        cache_->layout(id, [&] { return LerLayoutEtiqueta(id, dataBaseNameThread); });
    if (!layout) {
        const QString texto =
            QStringLiteral("Verifique a existência do Layout Informado(") + floatToStr(id) + QStringLiteral(")!");
        Mostrar(texto, 20);
        Falhou(texto);
        // A missing layout leaves by exception, not by returning false, so neither the timings nor
        // etiquetaImpressa below are updated for it.
        throw FimDoTrabalho{};
    }
    const auto lido = std::chrono::steady_clock::now();
    tempos_.consultaLayout += lido - inicio;
    const auto envioAntes = tempoEnvioNestaThread();
    const bool impressa =
        layout->modelo ? ImprimirModelo(*layout) : ImprimirCampos(id, layout->descricao, layout->sql, layout->ativo);
    const auto envio = tempoEnvioNestaThread() - envioAntes;
    tempos_.envio += envio;
    // The thread's send total only grows, so the difference around the call is this label's share.
    // If printing takes 500 ms, 300 of them handing data to the printer, envio gains 300 and
    // preenchimento the other 200.
    tempos_.preenchimento += std::chrono::steady_clock::now() - lido - envio;
    etiquetaImpressa = impressa;
    return impressa;
}

// Lists the values as they are bound on q, so the caller has to set the parameters first.
QString TGeraEtiquetaTesteira::MensagemSemLinha(double idLayout, const db::Query& q) const {
    QString texto = QStringLiteral("Etiqueta não impressa, faça a pesagem novamente.Layout (") + floatToStr(idLayout) +
                    QStringLiteral(") ! Parametros: ");
    const QStringList nomes = q.paramNames();
    for (const QString& nome : nomes)
        texto += nome + QStringLiteral(" = ") + q.paramValue(nome).toString() + quebra;
    return texto + QStringLiteral("Total parametros: ") + QString::number(nomes.size());
}

Variant TGeraEtiquetaTesteira::EmpresaConectada() {
    return cache_->valor(QStringLiteral("empresa conectada"), [] { return EmpresaAtual(); });
}

void TGeraEtiquetaTesteira::RegistrarUsoLayout(double idLayout) {
    const QDate hoje = QDate::currentDate();
    if (!cache_->usoPendente(idLayout, hoje)) return;
    SetarDataUtilizacaoLayout(dataBaseNameThread, idLayout);
    // Marked only after the database call has returned: if that call throws, the layout is not
    // recorded in the cache as used today.
    cache_->marcarUso(idLayout, hoje);
}

bool TGeraEtiquetaTesteira::ImprimirModelo(const LayoutEtiqueta& layout) {
    const double idLayout = layout.id;
    const QString& sqlLayout = layout.sql;
    TParametrosEtiquetaList lista;
    db::Query doLayout(dataBaseNameThread);
    doLayout.setSql(sqlLayout);
    // Only names the layout's statement asks for are added, and p.valor() runs only for those, so
    // unneeded lookups are never made. When a name occurs twice, the first entry wins.
    for (const ParametroEtiqueta& p : ParametrosEtiqueta(true)) {
        if (doLayout.hasParam(p.nome) && !lista.GetParam(p.nome)) lista.Add(p.nome, p.valor(), p.tipoDados);
    }
    for (const auto& [nome, valor] : etiqueta.Q_ParametrosAdicionais)
        lista.Add(nome, valor, tipo_dados::texto);
    int enviadas = 0;
    try {
        const QString resolucao = cache_->valor(QStringLiteral("resolucao"), [this] {
            return Variant(ResolucaoImpressoraEstacao(EmpresaConectada()));
        }).toString();
        enviadas = lista.ImprimirModeloZPL(etiqueta.portaImpressora, etiqueta.sqlFixaImpressao, resolucao, layout,
                                           [this, idLayout] { RegistrarUsoLayout(idLayout); });
    } catch (const Error& e) {
        Mostrar(e.message(), 20);
        Falhou(e.message());
        return false;
    }
    if (enviadas > 0) return true;
    // No row for the box: as with a field layout, nothing was printed.
    db::Query usado(dataBaseNameThread);
    // This query is never opened. It takes the statement that applied, the fixed one unless blank,
    // so that the message can list its parameters with their values.
    usado.setSql(etiqueta.sqlFixaImpressao.trimmed().isEmpty() ? sqlLayout : etiqueta.sqlFixaImpressao);
    for (const QString& nome : usado.paramNames()) {
        if (const PParametrosEtiqueta item = lista.GetParam(nome)) usado.setParam(nome, item->valor);
    }
    const QString texto = MensagemSemLinha(idLayout, usado);
    Mostrar(texto, 20);
    Falhou(texto);
    // Reached only when no label was sent; the error path above returns without cancelling.
    CancelarEtiqueta(QStringLiteral("02-") + texto);
    return false;
}

} // namespace korva
