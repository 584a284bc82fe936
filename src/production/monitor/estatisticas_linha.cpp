/*
 * Keeps a run's counters in memory and turns them into the texts of the live band. iniciar()
 * clears everything and sets the start; registrar() then files each box as accepted, rejected
 * under its code, or in stock without a label, and etiquetaReimpressa() can later move one from
 * the last group to the accepted. faixa() formats the counters and texto() joins its figures. The
 * caller supplies the times, which must not go backwards, since the one-minute window is trimmed
 * from its front.
 */
#include "estatisticas_linha.h"

#include "platform/format.h"

#include <algorithm>
#include <vector>

namespace korva {

namespace {
constexpr auto kMinuto = std::chrono::minutes(1);
}

void EstatisticasLinha::iniciar(Relogio::time_point agora) {
    *this = EstatisticasLinha{};
    inicio_ = agora;
}

void EstatisticasLinha::registrar(const QString& vERRO, double pesoLiquido, double tempoProprioMs,
                                  Relogio::time_point agora, double idLoteEntrada) {
    ultimoMinuto_.push_back(agora);
    ultimoTempo_ = tempoProprioMs;
    if (vERRO.isEmpty()) {
        ++aceitas_;
        ultimoPeso_ = pesoLiquido;
        return;
    }
    // An ERROR_9992 without an entry goes on to be counted as rejected, because no box went into
    // stock. The set holds an entry once, however often its label fails.
    if (idLoteEntrada > 0 && vERRO.startsWith(QLatin1String("ERROR_9992"))) {
        semEtiqueta_.insert(idLoteEntrada);
        return;
    }
    ++rejeitadas_;
    // "ERROR_0008: ..." counts under 0008; a text without a code under its first words.
    const QString codigo = vERRO.startsWith(QLatin1String("ERROR_")) ? vERRO.mid(6, 4) : vERRO.left(12);
    ++porCodigo_[codigo];
}

bool EstatisticasLinha::etiquetaReimpressa(double idLoteEntrada) {
    // An entry of another run, or one already reprinted, is not in the set: nothing is counted
    // twice.
    if (semEtiqueta_.erase(idLoteEntrada) == 0) return false;
    ++aceitas_;
    return true;
}

double EstatisticasLinha::caixasPorMinutoUltimoMinuto(Relogio::time_point agora) {
    while (!ultimoMinuto_.empty() && agora - ultimoMinuto_.front() > kMinuto) ultimoMinuto_.pop_front();
    // The window is one minute long, so its count is already the rate per minute.
    return double(ultimoMinuto_.size());
}

bool EstatisticasLinha::primeiroMinuto(Relogio::time_point agora) const {
    return agora - inicio_ < kMinuto;
}

double EstatisticasLinha::caixasPorMinutoDesdeInicio(Relogio::time_point agora) const {
    const double minutos = std::chrono::duration<double>(agora - inicio_).count() / 60.0;
    return minutos > 0 ? (aceitas_ + rejeitadas_) / minutos : 0;
}

QString EstatisticasLinha::principaisRejeicoes(int quantos) const {
    std::vector<std::pair<QString, int>> v(porCodigo_.begin(), porCodigo_.end());
    // The map is ordered by code and the sort is stable, so equal counts stay in code order: 0005
    // once, 0008 twice and 0012 once, with quantos 2, give "0008×2 0005×1".
    std::stable_sort(v.begin(), v.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    QStringList partes;
    for (int i = 0; i < int(v.size()) && i < quantos; ++i)
        partes << QStringLiteral("%1×%2").arg(v[i].first).arg(v[i].second);
    return partes.join(QLatin1Char(' '));
}

EstatisticasLinha::Faixa EstatisticasLinha::faixa(Relogio::time_point agora) {
    Faixa f;
    if (caixas() == 0) return f; // nothing measured yet: no figure, rather than a zero that looks measured
    if (primeiroMinuto(agora)) {
        // A rate from a few seconds would be a guess: the boxes so far and the time they took.
        const auto segundos = std::chrono::duration_cast<std::chrono::seconds>(agora - inicio_).count();
        f.caixasMinuto = QStringLiteral("%1 em %2 s").arg(caixas()).arg(segundos);
    } else {
        f.caixasMinuto = QStringLiteral("%1 / %2").arg(
            formatFloat(QStringLiteral("0.0"), caixasPorMinutoUltimoMinuto(agora)),
            formatFloat(QStringLiteral("0.0"), caixasPorMinutoDesdeInicio(agora)));
    }
    f.aceitas = QString::number(aceitas_);
    f.rejeitadas = QString::number(rejeitadas_);
    f.semEtiqueta = QString::number(semEtiqueta());
    const QString principais = principaisRejeicoes();
    if (!principais.isEmpty()) f.rejeitadas += QStringLiteral(": ") + principais;
    if (aceitas_ > 0)
        f.ultimoLiquido = formatFloat(QStringLiteral("0.000"), ultimoPeso_) + QStringLiteral(" kg");
    f.tempoProprio = formatFloat(QStringLiteral("0"), ultimoTempo_) + QStringLiteral(" ms");
    return f;
}

QString EstatisticasLinha::texto(Relogio::time_point agora) {
    const Faixa f = faixa(agora);
    return QStringLiteral("Caixas/min: %1 | Aceitas %2 | Rejeitadas %3 | Em estoque, sem etiqueta %4 | "
                          "Último líquido %5 | Tempo próprio %6")
        .arg(f.caixasMinuto, f.aceitas, f.rejeitadas, f.semEtiqueta, f.ultimoLiquido, f.tempoProprio);
}

} // namespace korva
