#pragma once

#include <QDialog>

#include <memory>

class QAction;
class QComboBox;
class QFrame;
class QGraphicsView;
class QKeyEvent;
class QLabel;
class QMenu;
class QPrintPreviewWidget;
class QPrinter;
class QToolButton;

namespace korva {

class Report;
class TNumEdit;

// The modal print preview of the library's reports: pages, zoom and print.
class TF_Preview : public QDialog {
    Q_OBJECT
public:
    explicit TF_Preview(QWidget* parent = nullptr);
    ~TF_Preview() override;

    // Shows the report modally; returns when the window closes. The caller owns the report.
    void Execute(Report& report);
    // Takes the report without showing the window (Execute does this first).
    void setReport(Report& report);
    Report* report() const { return FReport; }

    bool Executed = false;

    QPrintPreviewWidget* ppViewer1;
    QFrame* Panel1;
    QLabel* L_Status;
    QFrame* ToolBar1;
    QToolButton* B_Sair;
    QToolButton* B_Imprime;
    QFrame* Panel2;
    QToolButton* SpeedButton3;
    QToolButton* SpeedButton4;
    QToolButton* SpeedButton5;
    QToolButton* SpeedButton6;
    TNumEdit* NumEdit1;
    QFrame* Panel3;
    QComboBox* AdrockComboBox1;
    QMenu* PopupMenu1;
    QAction* Imprime1;
    QAction* Irparapgina1;
    QAction* Zoom1;
    QAction* Sair1;

    // The viewer's scroll area, whose bars the page keys move.
    QGraphicsView* visao() const;

    // Scroll positions that put a page's top, or its bottom, at the edge of the view.
    int topoPagina(int pagina) const;
    int fundoPagina(int pagina) const;

protected:
    void showEvent(QShowEvent* e) override;
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    void FormShow();
    void B_SairClick();
    void B_ImprimeClick();
    void SpeedButton3Click();
    void SpeedButton4Click();
    void SpeedButton5Click();
    void SpeedButton6Click();
    void NumEdit1Enter();
    void NumEdit1Exit();
    bool NumEdit1KeyDown(QKeyEvent* e);
    void AdrockComboBox1Change();
    void ppViewer1PageChange();
    void ppViewer1StatusChange();
    void Imprime1Click();
    void Irparapgina1Click();
    void Zoom1Click();
    void Sair1Click();

    void pintar(QPrinter* printer);
    void irParaPagina(int pagina);
    void verificarPagina();

    // Until the operator moves, the view keeps to the top of page 1 (the viewer centres it on every fit).
    void irAoTopo();
    bool FTopoPendente = false;
    std::unique_ptr<QPrinter> FImpressora; // the viewer's page device
    Report* FReport = nullptr;
    int FPaginaAtual = 0;
};

// The preview window while the error code table is shown; null otherwise.
extern TF_Preview* F_Preview;

} // namespace korva
