#pragma once

#include "dialogs/report.h"
#include "platform/db/query.h"

#include <QObject>

class QWidget;

namespace korva {

// The printable table of the line's error codes: the constant list Q_ListError and its report
// ppRListError. One per monitor window, so the logo is loaded once for as long as the window lives.
class TRelatorioTabelaErros : public QObject {
    Q_OBJECT
public:
    explicit TRelatorioTabelaErros(QObject* parent = nullptr);

    // The monitor's one table (created with it on first use).
    static TRelatorioTabelaErros& doMonitor(QWidget* monitor);

    // Reopens the list and fills the report's rows.
    void reabrir();

    db::Query Q_ListError;
    Report ppRListError;
    int ppImage2Tag = 0; // 1 once the logo was loaded

private:
    void ppRListErrorBeforePrint();
};

// The rows of Q_ListError in order: code, description and the two sample readings.
struct LinhaTabelaErros {
    const char* codigo;
    const char* descricao;
    const char* label1;
    const char* label2;
};
const std::vector<LinhaTabelaErros>& linhasTabelaErros();

// The monitor's "Tabela de Erros" button: the error code table in the modal preview, owned by parent.
void btnTabelaErrosExecutar(QWidget* parent);

} // namespace korva
