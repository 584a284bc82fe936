#pragma once

#include "C_PesquisaBase.h"

#include <vector>

class QRadioButton;

namespace korva {

// The picker over a query the caller prepares in `Query`, searched through its parameter WordSearch
// with one text in three modes.
class TF_PesquisaGlobal : public TF_PesquisaBase {
    Q_OBJECT
public:
    explicit TF_PesquisaGlobal(QWidget* parent = nullptr);

    int ResultField = 1;
    bool WordSearch = false;
    QWidget* TableForm = nullptr; // carried for the caller
    std::vector<Variant> Results; // every value of the chosen row

    QRadioButton* RadioConteudo = nullptr;
    QRadioButton* RadioIniciado = nullptr;
    QRadioButton* RadioFinalizado = nullptr;

    // The ResultField-th value of the chosen row, or null on Cancel.
    Variant Open();
    // The index-th (1-based) value of the row last chosen; unassigned when there is none.
    Variant GetResults(int index) const;
    // Re-sorts the grid by the clicked column, ascending, then descending on the next click.
    void OrdenarGridPorTitulo(QTableView* grid, int coluna);

protected:
    void ExecutarPesquisa() override;
    void TituloClicado(int coluna) override;
    std::optional<OrdemPesquisa> OrdemMostrada() const override { return FOrdemTitulo; }

private:
    QString PadraoPesquisa() const;
    QString FSqlOriginal;
    std::optional<OrdemPesquisa> FOrdemTitulo;
};

} // namespace korva

// The library creates all four pickers from this header.
#include "C_PesquisaGlobal2.h"
#include "C_PesquisaGlobal5.h"
#include "C_PesquisaGlobal5Report.h"
