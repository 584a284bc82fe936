#pragma once

#include <QString>

#include <chrono>
#include <deque>
#include <map>
#include <set>

namespace korva {

// Live figures of a running line, fed by the cycle's own end-of-box events: no query of its own.
class EstatisticasLinha {
public:
    using Relogio = std::chrono::steady_clock;

    void iniciar(Relogio::time_point agora);
    // One box: its error message (empty when accepted), net weight in kg, our own time in ms.
    // A box whose label did not print (ERROR_9992 on its entry) is in stock: counted apart, not rejected.
    void registrar(const QString& vERRO, double pesoLiquido, double tempoProprioMs, Relogio::time_point agora,
                   double idLoteEntrada = 0);
    // The label of a box of this run was printed again: it counts as accepted from now on.
    bool etiquetaReimpressa(double idLoteEntrada);

    // Boxes of the last 60 s; in the run's first minute, of the run so far.
    double caixasPorMinutoUltimoMinuto(Relogio::time_point agora);
    double caixasPorMinutoDesdeInicio(Relogio::time_point agora) const;
    bool primeiroMinuto(Relogio::time_point agora) const;
    int caixas() const { return aceitas_ + rejeitadas_ + semEtiqueta(); }
    int aceitas() const { return aceitas_; }
    int rejeitadas() const { return rejeitadas_; }
    int semEtiqueta() const { return int(semEtiqueta_.size()); }
    // "0008×2 0005×1": the most frequent codes first, at most `quantos`.
    QString principaisRejeicoes(int quantos = 3) const;
    double ultimoPesoLiquido() const { return ultimoPeso_; }
    double ultimoTempoProprioMs() const { return ultimoTempo_; }

    // The texts of the live figures band, one per figure: empty until the first box (the last net weight
    // until the first accepted one); in the first minute the boxes so far and the seconds run.
    struct Faixa {
        QString caixasMinuto, aceitas, rejeitadas, semEtiqueta, ultimoLiquido, tempoProprio;
    };
    Faixa faixa(Relogio::time_point agora);
    // The same in one line.
    QString texto(Relogio::time_point agora);

private:
    Relogio::time_point inicio_{};
    std::deque<Relogio::time_point> ultimoMinuto_;
    int aceitas_ = 0, rejeitadas_ = 0;
    std::set<double> semEtiqueta_; // entries of this run whose label did not print
    std::map<QString, int> porCodigo_;
    double ultimoPeso_ = 0, ultimoTempo_ = 0;
};

} // namespace korva
