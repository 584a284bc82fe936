#pragma once

#include "C_PesquisaBase.h"

#include <QStringList>

#include <optional>
#include <vector>

class QCheckBox;

namespace korva {

// What the caller sets immediately before each TF_PesquisaGlobal5Report::Open.
struct TParametrosPesquisa {
    QString Sql;
    Variant ResultField = 1;     // 1-based; with several selections, counted after SEL
    Variant DefaultField = 2;    // 1-based entry of the column list
    Variant DefaultOperator = 3; // 1-based entry of the operator list
    QString nomeCampoAtivo;      // column flagging active rows (1 active, 0 inactive); empty: none
    pgStyle Style = pgWordSearch;
    bool utilizaMultiplasSelecao = false; // the first column is then SEL (0 or 1)
};

// The report picker: the parameters above, an active/inactive filter, several rows chosen through a
// check-box column, and a list of texts as the result.
class TF_PesquisaGlobal5Report : public TF_PesquisaBase {
    Q_OBJECT
public:
    explicit TF_PesquisaGlobal5Report(QWidget* parent = nullptr);

    TParametrosPesquisa parametrosPesquisa;

    QWidget* pnSelecao = nullptr;
    QPushButton* btnSelecionarTodos = nullptr;
    QPushButton* btnDesmarcarTodos = nullptr;
    QPushButton* btnInverterSelecao = nullptr;
    QWidget* pnAtivo = nullptr;
    QCheckBox* cbAtivos = nullptr;
    QCheckBox* cbInativos = nullptr;

    // On OK the chosen texts; on Cancel or any error none. The parameters are reset in every case.
    std::optional<QStringList> Open();
    void ResetarParametros();

    // The grid's columns bound to query columns (ten at most, after the check-box column).
    static constexpr int ColunasDaGrade = 10;

    bool Marcada(int linha) const;
    void Marcar(int linha, bool marcada);
    bool MultiplaSelecao() const { return FMultipla; }
    // Whether the row is drawn as inactive.
    bool LinhaInativa(int linha) const;

protected:
    bool ColunaOculta(int indice) const override;
    bool ColunaOcultaNaGrade(int indice) const override;
    QStringList FiltrosExtras() const override;
    void ExecutarPesquisa() override;
    void TituloClicado(int) override {}
    std::optional<OrdemPesquisa> OrdemMostrada() const override { return std::nullopt; }
    void FocarAoMostrar() override;
    void LinhaDuploClique(int linha) override;
    void AjustarGrade() override;
    void showEvent(QShowEvent* e) override;
    void done(int r) override;

private:
    void MarcarTodas(int modo); // 1 all, 0 none, -1 flip
    QStringList Resultado(int coluna);

    bool FMultipla = false;
    std::optional<ColunaPesquisa> FColunaAtiva;
    std::vector<char> FMarcas;
};

} // namespace korva
