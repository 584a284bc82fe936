/*
 * Sets up the shared search dialog with nine operators and hands each call to AbrirPesquisa, which
 * opens the statement and returns the chosen value.
 */
#include "C_PesquisaGlobal2.h"

namespace korva {

TF_PesquisaGlobal2::TF_PesquisaGlobal2(QWidget* parent)
    : TF_PesquisaBase(QStringLiteral("F_PesquisaGlobal2"), QStringLiteral("B_Pesquisa"),
                      QStringLiteral("&Pesquisar"),
                      {QStringLiteral("Contendo"), QStringLiteral("Iniciado"), QStringLiteral("Finalizado"),
                       QStringLiteral("="), QStringLiteral("<"), QStringLiteral("<="), QStringLiteral(">"),
                       QStringLiteral(">="), QStringLiteral("<>")},
                      parent) {}

Variant TF_PesquisaGlobal2::Open(const QString& SQL, int ResultField_, int DefaultField, int DefaultOperator,
                                 pgStyle Style) {
    ResultField = ResultField_;
    WordSearch = Style == pgWordSearch;
    // The empty last argument means no initial ordering; DefaultOperator 1 stands for "Contendo",
    // the first entry of the constructor's list.
    return AbrirPesquisa(SQL, ResultField, DefaultField, DefaultOperator, Style, QString());
}

} // namespace korva
