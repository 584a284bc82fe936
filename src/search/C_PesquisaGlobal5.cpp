/*
 * Adapts the shared search dialog to hide ROWID columns and to pick the starting focus from the
 * style passed to Open.
 */
#include "C_PesquisaGlobal5.h"

#include <QAction>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>

namespace korva {

TF_PesquisaGlobal5::TF_PesquisaGlobal5(QWidget* parent)
    : TF_PesquisaBase(QStringLiteral("F_PesquisaGlobal5"), QStringLiteral("B_Pesquisa"),
                      QStringLiteral("&Pesquisar"),
                      operadoresPesquisa5(),
                      parent) {
    configurarPesquisa5();
}

Variant TF_PesquisaGlobal5::Open(const QString& SQL, int ResultField_, int DefaultField, int DefaultOperator,
                                 pgStyle Style, const QString& OrderField) {
    ResultField = ResultField_;
    // Stored before the dialog is shown, because FocarAoMostrar reads it.
    WordSearch = Style == pgWordSearch;
    return AbrirPesquisa(SQL, ResultField, DefaultField, DefaultOperator, Style, OrderField);
}

// The index must lie within FColunas, as it is not checked; the name matches in any letter case.
bool TF_PesquisaGlobal5::ColunaOculta(int indice) const {
    return FColunas[size_t(indice)].nome.compare(QLatin1String("ROWID"), Qt::CaseInsensitive) == 0;
}

void TF_PesquisaGlobal5::FocarAoMostrar() {
    if (WordSearch) {
        Word_Search->setFocus();
        Word_Search->selectAll();
    } else {
        DBGrid1->setFocus();
    }
}

} // namespace korva
