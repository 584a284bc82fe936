#pragma once

#include "C_PesquisaBase.h"

namespace korva {

// The picker over the caller's statement, searched by column, operator and case mode.
class TF_PesquisaGlobal2 : public TF_PesquisaBase {
    Q_OBJECT
public:
    explicit TF_PesquisaGlobal2(QWidget* parent = nullptr);

    int ResultField = 1;
    bool WordSearch = false;
    QWidget* TableForm = nullptr; // carried for the caller

    // The ResultField-th (1-based) value of the chosen row, or null on Cancel. DefaultField and
    // DefaultOperator preselect 1-based entries of the column and operator lists.
    Variant Open(const QString& SQL, int ResultField, int DefaultField, int DefaultOperator, pgStyle Style);
};

} // namespace korva
