#pragma once

#include "C_PesquisaBase.h"

namespace korva {

// As TF_PesquisaGlobal2, with an initial ordering, ROWID columns hidden, and a search that finds one
// row choosing it at once.
class TF_PesquisaGlobal5 : public TF_PesquisaBase {
    Q_OBJECT
public:
    explicit TF_PesquisaGlobal5(QWidget* parent = nullptr);

    int ResultField = 1;
    bool WordSearch = false;
    QWidget* TableForm = nullptr; // carried for the caller

    // As TF_PesquisaGlobal2::Open; OrderField, when not empty, names the result column to order by.
    Variant Open(const QString& SQL, int ResultField, int DefaultField, int DefaultOperator, pgStyle Style,
                 const QString& OrderField = QString());

protected:
    bool ColunaOculta(int indice) const override;
    void FocarAoMostrar() override;
};

} // namespace korva
