#pragma once

#include "C_Form5.h"
#include "report.h"

#include "platform/db/query.h"

class QLabel;
class QStandardItemModel;
class QTableView;

namespace korva {

// The accounting inconsistencies that the database's online check reported, in a grid and a report.
class TF_ProcessarContabilizacaoInconsistencia : public TF_Single_Form5 {
    Q_OBJECT
public:
    explicit TF_ProcessarContabilizacaoInconsistencia(QWidget* parent = nullptr);

    // Closes and opens Q_Inconsistencia again and refills the grid.
    void reabrirLista();

    QToolButton* B_Imprime;
    QTableView* cxGrid1;
    QStandardItemModel* DS_Inconsistencia;
    QLabel* cxGrid1Rodape; // the row count under the company column
    db::Query Q_Inconsistencia;
    Report Relatorio;
    QString sEmpresaContabil;
    QString sPeriodoContabil;

    void B_ImprimeClick();

protected:
    void FormCreate() override;
    void FormShow() override;

private:
    void RelatorioBeforePrint();
    void preencherRelatorio();
};

} // namespace korva
