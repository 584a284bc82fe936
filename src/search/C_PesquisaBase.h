#pragma once

#include "ModeloConsulta.h"
#include "consulta_pesquisa.h"
#include "platform/db/query.h"
#include "platform/variant.h"

#include <QDialog>

#include <functional>
#include <optional>

class QAction;
class QComboBox;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTableView;
class QWidget;

namespace korva {

enum pgStyle { pgSingle, pgWordSearch };

// What the four record pickers share: the search panel, the grid over the query's rows, the buttons and
// menus, and the search statement built from the caller's statement, the chosen column, operator and
// case mode, and the ordering.
class TF_PesquisaBase : public QDialog {
    Q_OBJECT
public:
    db::Query Query;

    QWidget* pnPesquisa = nullptr;
    QLineEdit* Word_Search = nullptr;
    QWidget* pnCondicao = nullptr;
    QComboBox* ComboBox1 = nullptr; // columns
    QComboBox* ComboBox2 = nullptr; // operators
    QRadioButton* RadioMaiuscula = nullptr;
    QRadioButton* RadioMinuscula = nullptr;
    QRadioButton* RadioIdentico = nullptr;
    QTableView* DBGrid1 = nullptr;
    QPushButton* B_Pesquisa = nullptr; // "B_Pesquisa" or "B_Localiza"
    QPushButton* B_OK = nullptr;
    QPushButton* B_Cancela = nullptr;
    QPushButton* B_Tabela = nullptr;
    QAction* acPesquisar = nullptr;
    QAction* acOK = nullptr;
    QAction* acCancela = nullptr;
    QAction* acLocalizar = nullptr; // search box menu

    // The operator's condition with a placeholder for the bound value.
    QString Predicado(const QString& operador, const QString& valor) const;

    // Runs a search as the button does.
    void Pesquisar();

    // The search statement last opened (for the record).
    const QString& ComandoAtual() const { return FComando; }

protected:
    // The two "5" dialogs: their operator list, in order, and the rest they share (one row confirms
    // at once, a search needs a text, so searching starts disabled).
    static QStringList operadoresPesquisa5();
    void configurarPesquisa5();
    TF_PesquisaBase(const QString& nome, const QString& nomeBotaoPesquisa, const QString& textoPesquisa,
                    const QStringList& operadores, QWidget* parent);

    // --- the wrapped statement (the last three dialogs) ---
    // Takes the caller's statement and opens it whole; the columns are read first, so the ordering
    // column is checked before a statement names it.
    void AbrirConsulta(const QString& sql, const QString& colunaOrdem);
    // Builds the statement from its parts and opens it; with a search condition, binds its value. The
    // condition and ordering become the current ones only once the statement has run.
    void AbrirComando(const std::optional<CondicaoPesquisa>& condicao, const std::optional<OrdemPesquisa>& ordem);
    void ReabrirConsulta();
    // The condition of the current column, operator, case mode and text.
    CondicaoPesquisa CondicaoAtual() const;
    // Fills the column list (columns not hidden) and selects the 1-based entries given.
    void PrepararListas(int defaultField, int defaultOperator);
    void OrdenarPorColuna(int coluna, bool descendente);
    // Opens the caller's statement, shows the dialog and returns the ResultField-th value of the chosen
    // row, or null; the query is closed afterwards.
    Variant AbrirPesquisa(const QString& sql, int resultField, int defaultField, int defaultOperator,
                          pgStyle style, const QString& orderField);
    void FecharConsulta();

    // Columns left out of the column list, and out of the grid.
    virtual bool ColunaOculta(int indice) const;
    virtual bool ColunaOcultaNaGrade(int indice) const { return ColunaOculta(indice); }
    // Conditions added to the search's, with "and".
    virtual QStringList FiltrosExtras() const { return {}; }
    // The search itself; the base runs the wrapped statement's search.
    virtual void ExecutarPesquisa();
    virtual void TituloClicado(int coluna);
    virtual void FocarAoMostrar();
    virtual void Confirmar();
    virtual void LinhaDuploClique(int linha);
    // The grid's columns after a reopen: sized to their titles and values, the sort shown.
    virtual void AjustarGrade();
    // The ordering the grid's titles show; none where the dialog does not sort.
    virtual std::optional<OrdemPesquisa> OrdemMostrada() const { return FOrdem; }

    // The grid's current row (moves the query's cursor there); -1 when none.
    int LinhaAtual();
    // The value of the 1-based column of the current row; Error when out of range.
    Variant ValorDaLinha(int campo);

    void showEvent(QShowEvent* e) override;
    bool eventFilter(QObject* o, QEvent* e) override;

    // Runs a handler of the form: hourglass while it runs; what escapes goes to the error window.
    void Executar(const std::function<void()>& acao);

    ModeloConsulta* Modelo = nullptr;
    ColunasPesquisa FColunas;
    QString FSqlBase;
    QString FComando;
    std::optional<CondicaoPesquisa> FCondicao;
    std::optional<OrdemPesquisa> FOrdem;
    bool FConfirmaLinhaUnica = false;
    bool FPesquisaExigeTexto = false;

private:
    void MontarTela(const QString& nomeBotaoPesquisa, const QString& textoPesquisa,
                    const QStringList& operadores);
};

} // namespace korva
