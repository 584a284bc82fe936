/*
 * Previews a report on screen, with page navigation, zoom and printing. Execute stores the report
 * and shows the window; FormShow gives the page box the focus, and NumEdit1Enter then renders the
 * report and asks the viewer to repaint, which comes back through pintar. Buttons, keys and the
 * page box change page through irParaPagina, while verificarPagina brings the box and the status
 * line into step with the viewer. Executed tells whether the report has been rendered in this
 * showing, and FTopoPendente whether the view must still be held at the top of page 1.
 */
#include "U_Preview.h"

#include "NumEdit.h"
#include "janela_modal.h"
#include "report.h"

#include "platform/errors.h"

#include <QAction>
#include <QComboBox>
#include <QFrame>
#include <QGraphicsItem>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace korva {

TF_Preview* F_Preview = nullptr;

namespace {

QToolButton* botao(QWidget* parent, const char* nome, const QString& texto, const QString& dica) {
    auto* b = new QToolButton(parent);
    b->setObjectName(QLatin1String(nome));
    b->setText(texto);
    b->setToolTip(dica);
    // Without focus of its own, a click leaves the caret in the page box: the page keys go on
    // working and the box does not fire its exit handler.
    b->setFocusPolicy(Qt::NoFocus);
    b->setAutoRaise(true);
    return b;
}

QAction* acao(QWidget* janela, QMenu* menu, const char* nome, const QString& texto, const QKeySequence& atalho) {
    auto* a = new QAction(texto, janela);
    a->setObjectName(QLatin1String(nome));
    a->setShortcut(atalho);
    a->setShortcutContext(Qt::WindowShortcut);
    menu->addAction(a);
    // The menu and the window share one action, so the shortcut also works while the menu is
    // closed.
    janela->addAction(a);
    return a;
}

// Takes the scene's items without a parent as the pages. The scene lists its items by stacking
// order, so they are sorted by top edge, which puts page n at index n - 1. Without a view or scene
// the list is empty.
std::vector<QRectF> paginasDaCena(const QGraphicsView* v) {
    std::vector<QRectF> paginas;
    if (!v || !v->scene()) return paginas;
    for (const QGraphicsItem* item : v->scene()->items())
        if (!item->parentItem()) paginas.push_back(item->sceneBoundingRect());
    std::sort(paginas.begin(), paginas.end(), [](const QRectF& a, const QRectF& b) { return a.top() < b.top(); });
    return paginas;
}

} // namespace

TF_Preview::TF_Preview(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("F_Preview"));
    setWindowTitle(QStringLiteral("Visualização"));
    setWindowFlags(windowFlags() | Qt::WindowMaximizeButtonHint | Qt::WindowMinimizeButtonHint);

    // A laid-out strip rather than a QToolBar: on a narrow screen a tool bar hides what does not fit,
    // and the page box must always be there.
    ToolBar1 = new QFrame(this);
    ToolBar1->setObjectName(QStringLiteral("ToolBar1"));
    auto* barra = new QHBoxLayout(ToolBar1);
    barra->setContentsMargins(2, 2, 2, 2);
    B_Sair = botao(this, "B_Sair", QStringLiteral("&Sair"), QStringLiteral("Fechar a janela"));
    B_Imprime = botao(this, "B_Imprime", QStringLiteral("&Imprime"), QStringLiteral("Imprimir o relatório"));
    for (QToolButton* b : {B_Sair, B_Imprime}) {
        b->setFixedSize(87, 50);
        barra->addWidget(b);
    }
    auto* divisor = new QFrame(ToolBar1);
    divisor->setFrameShape(QFrame::VLine);
    divisor->setFrameShadow(QFrame::Sunken);
    barra->addWidget(divisor);

    Panel2 = new QFrame(this);
    Panel2->setObjectName(QStringLiteral("Panel2"));
    auto* navegacao = new QHBoxLayout(Panel2);
    SpeedButton3 = botao(Panel2, "SpeedButton3", QStringLiteral("|◀"), QStringLiteral("Primeira página"));
    SpeedButton4 = botao(Panel2, "SpeedButton4", QStringLiteral("◀"), QStringLiteral("Página anterior"));
    SpeedButton5 = botao(Panel2, "SpeedButton5", QStringLiteral("▶"), QStringLiteral("Próxima página"));
    SpeedButton6 = botao(Panel2, "SpeedButton6", QStringLiteral("▶|"), QStringLiteral("Última página"));
    auto* paginacao = new QLabel(QStringLiteral("Paginação"), Panel2);
    NumEdit1 = new TNumEdit(Panel2);
    NumEdit1->setObjectName(QStringLiteral("NumEdit1"));
    NumEdit1->setAlignment_(Qt::AlignHCenter);
    NumEdit1->setDecimals(0);
    NumEdit1->setShowSeparator(true);
    NumEdit1->setToolTip(QStringLiteral("Ir para a página ..."));
    NumEdit1->setValue(1);
    NumEdit1->setFixedWidth(60);
    for (QWidget* w : std::initializer_list<QWidget*>{SpeedButton3, SpeedButton4, paginacao, NumEdit1, SpeedButton5,
                                                      SpeedButton6})
        navegacao->addWidget(w);
    barra->addWidget(Panel2);

    Panel3 = new QFrame(this);
    Panel3->setObjectName(QStringLiteral("Panel3"));
    auto* zoom = new QHBoxLayout(Panel3);
    zoom->addWidget(new QLabel(QStringLiteral("Zoom"), Panel3));
    AdrockComboBox1 = new QComboBox(Panel3);
    AdrockComboBox1->setObjectName(QStringLiteral("AdrockComboBox1"));
    AdrockComboBox1->setToolTip(QStringLiteral("Zoom"));
    // AdrockComboBox1Change recognises the first three entries by their exact text and reads the
    // others as percentages, so a new entry must be a number with a percent sign or get a branch
    // there.
    AdrockComboBox1->addItems({QStringLiteral("Largura da Página"), QStringLiteral("Página Inteira"),
                               QStringLiteral("Tamanho Normal"), QStringLiteral("10%"), QStringLiteral("25%"),
                               QStringLiteral("50%"), QStringLiteral("75%"), QStringLiteral("100%"),
                               QStringLiteral("150%")});
    zoom->addWidget(AdrockComboBox1);
    barra->addWidget(Panel3);
    barra->addStretch();

    FImpressora = std::make_unique<QPrinter>(QPrinter::HighResolution);
    FImpressora->setOutputFormat(QPrinter::PdfFormat); // the preview never reaches a printer
    setUpReportPrinter(*FImpressora);
    // The viewer only borrows the printer; FImpressora goes on owning it and was set up before
    // being handed over.
    ppViewer1 = new QPrintPreviewWidget(FImpressora.get(), this);
    ppViewer1->setObjectName(QStringLiteral("ppViewer1"));
    ppViewer1->setFocusPolicy(Qt::NoFocus);
    if (QGraphicsView* v = visao()) {
        v->setFocusPolicy(Qt::NoFocus);
        v->setBackgroundBrush(palette().color(QPalette::Dark));
        v->installEventFilter(this);
        // The bar emits this signal for the operator's scrolling but not for setValue, so the
        // queued move to the top does not cancel itself.
        connect(v->verticalScrollBar(), &QScrollBar::actionTriggered, this,
                [this] { FTopoPendente = false; });
    }
    ppViewer1->setZoomFactor(1.0);
    // Agrees with the first entry of the zoom box, which FormShow selects.
    ppViewer1->fitToWidth();

    Panel1 = new QFrame(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    auto* status = new QHBoxLayout(Panel1);
    status->setContentsMargins(4, 2, 4, 2);
    L_Status = new QLabel(QStringLiteral("..."), Panel1);
    L_Status->setObjectName(QStringLiteral("L_Status"));
    status->addWidget(L_Status);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(ToolBar1);
    layout->addWidget(ppViewer1, 1);
    layout->addWidget(Panel1);

    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    Imprime1 = acao(this, PopupMenu1, "Imprime1", QStringLiteral("Imprime"), QKeySequence(Qt::CTRL | Qt::Key_P));
    PopupMenu1->addSeparator();
    Irparapgina1 = acao(this, PopupMenu1, "Irparapgina1", QStringLiteral("Ir para página ..."),
                        QKeySequence(Qt::CTRL | Qt::Key_G));
    Zoom1 = acao(this, PopupMenu1, "Zoom1", QStringLiteral("Zoom"), QKeySequence(Qt::CTRL | Qt::Key_Z));
    PopupMenu1->addSeparator();
    Sair1 = acao(this, PopupMenu1, "Sair1", QStringLiteral("Sair"), QKeySequence(Qt::Key_Escape));
    setContextMenuPolicy(Qt::CustomContextMenu);
    connect(this, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& p) { PopupMenu1->popup(mapToGlobal(p)); });

    // Connects a signal to a handler without arguments: whatever the signal carries is dropped,
    // and the handlers read the widgets instead. The connections come last, when the widgets the
    // handlers use exist.
    auto ligar = [this](auto* origem, auto sinal, void (TF_Preview::*handler)()) {
        connect(origem, sinal, this, [this, handler] { guarded([this, handler] { (this->*handler)(); }); });
    };
    ligar(B_Sair, &QToolButton::clicked, &TF_Preview::B_SairClick);
    ligar(B_Imprime, &QToolButton::clicked, &TF_Preview::B_ImprimeClick);
    ligar(SpeedButton3, &QToolButton::clicked, &TF_Preview::SpeedButton3Click);
    ligar(SpeedButton4, &QToolButton::clicked, &TF_Preview::SpeedButton4Click);
    ligar(SpeedButton5, &QToolButton::clicked, &TF_Preview::SpeedButton5Click);
    ligar(SpeedButton6, &QToolButton::clicked, &TF_Preview::SpeedButton6Click);
    ligar(NumEdit1, &TNumEdit::entrou, &TF_Preview::NumEdit1Enter);
    ligar(NumEdit1, &TNumEdit::saiu, &TF_Preview::NumEdit1Exit);
    ligar(AdrockComboBox1, &QComboBox::activated, &TF_Preview::AdrockComboBox1Change);
    ligar(ppViewer1, &QPrintPreviewWidget::previewChanged, &TF_Preview::verificarPagina);
    ligar(Imprime1, &QAction::triggered, &TF_Preview::Imprime1Click);
    ligar(Irparapgina1, &QAction::triggered, &TF_Preview::Irparapgina1Click);
    ligar(Zoom1, &QAction::triggered, &TF_Preview::Zoom1Click);
    ligar(Sair1, &QAction::triggered, &TF_Preview::Sair1Click);
    connect(ppViewer1, &QPrintPreviewWidget::paintRequested, this,
            [this](QPrinter* p) { guarded([this, p] { pintar(p); }); });
    // The filter sees keys before the page box does, which lets NumEdit1KeyDown turn them into
    // scrolling.
    NumEdit1->installEventFilter(this);
}

TF_Preview::~TF_Preview() {
    // Another window may be the one recorded by now, so the pointer is cleared only if it is this
    // one.
    if (F_Preview == this) F_Preview = nullptr;
}

// Only the address is kept, so the report must live as long as the window may paint or print it.
// Rendering waits for NumEdit1Enter.
void TF_Preview::setReport(Report& report) {
    FReport = &report;
}

void TF_Preview::Execute(Report& report) {
    setReport(report);
    DialogRequest pedido;
    pedido.kind = QStringLiteral("preview");
    pedido.text = report.title;
    exibirJanelaModal(*this, pedido);
}

// The view is an internal child of the viewer and is looked up at each call; callers must allow
// for null.
QGraphicsView* TF_Preview::visao() const {
    return ppViewer1->findChild<QGraphicsView*>();
}

void TF_Preview::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    guarded([this] { FormShow(); });
}

void TF_Preview::FormShow() {
    // Cleared at each showing, so that NumEdit1Enter renders again instead of returning at once.
    Executed = false;
    {
        const QSignalBlocker bloqueio(AdrockComboBox1);
        AdrockComboBox1->setCurrentIndex(0);
    }
    setWindowState(windowState() | Qt::WindowMaximized);
    activateWindow();
    // Comes last because taking the focus is what starts the rendering.
    NumEdit1->setFocus(Qt::OtherFocusReason);
}

void TF_Preview::pintar(QPrinter* printer) {
    // Until the page box first takes the focus there is nothing to show.
    if (FReport && Executed) FReport->paintAll(*printer);
}

// Renders once per showing; later entries into the box return at once. If render throws, Executed
// stays false and the next entry tries again.
void TF_Preview::NumEdit1Enter() {
    if (Executed || !FReport) return;
    FReport->render();
    // Must be set before updatePreview, which asks for the pages through pintar, and pintar draws
    // nothing while this is false.
    Executed = true;
    ppViewer1->updatePreview();
    // Pages count from 1, so 0 differs from any real page and makes verificarPagina fill in the
    // box.
    FPaginaAtual = 0;
    verificarPagina();
    FTopoPendente = true;
    irAoTopo();
}

void TF_Preview::irAoTopo() {
    // Queued: the viewer fits the page to the new size after the view's own resize handling.
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Both conditions are tested when the call runs, not when it is queued, since the
            // operator may have moved in between.
            if (FTopoPendente && visao()) visao()->verticalScrollBar()->setValue(topoPagina(1));
        },
        Qt::QueuedConnection);
}

// Compares the viewer's page with the last one seen, so the box is rewritten only on a change and
// a number being typed is otherwise left alone. The status line is refreshed each time, as the
// page count may have changed too.
void TF_Preview::verificarPagina() {
    if (ppViewer1->currentPage() != FPaginaAtual) {
        FPaginaAtual = ppViewer1->currentPage();
        ppViewer1PageChange();
    }
    ppViewer1StatusChange();
}

void TF_Preview::ppViewer1PageChange() {
    NumEdit1->setValue(ppViewer1->currentPage());
}

void TF_Preview::ppViewer1StatusChange() {
    // The count is ignored until the report is rendered, so the line reads "..." at first and
    // then, for instance, "Página 3 de 12".
    const int total = Executed ? ppViewer1->pageCount() : 0;
    L_Status->setText(total > 0 ? QStringLiteral("Página %1 de %2").arg(ppViewer1->currentPage()).arg(total)
                                : QStringLiteral("..."));
}

// Common path for moving to a page. With 12 pages, asking for 15 while on page 4 moves nothing and
// puts 4 back in the box; with no pages, every number is outside. Page 1 leaves FTopoPendente
// alone, since holding the top agrees with it.
void TF_Preview::irParaPagina(int pagina) {
    if (pagina != 1) FTopoPendente = false;
    if (pagina < 1 || pagina > ppViewer1->pageCount()) {
        // Outside the report: the box shows where the viewer is.
        NumEdit1->setValue(ppViewer1->currentPage());
        return;
    }
    ppViewer1->setCurrentPage(pagina);
    verificarPagina();
    // Needed when the page did not change, because verificarPagina then leaves the box untouched.
    NumEdit1->setValue(ppViewer1->currentPage());
}

// Leaving the box acts like Enter: the number typed is applied, or replaced if it is out of range.
void TF_Preview::NumEdit1Exit() {
    irParaPagina(int(NumEdit1->Value()));
}

void TF_Preview::SpeedButton3Click() {
    irParaPagina(1);
}
void TF_Preview::SpeedButton4Click() {
    // The limit keeps page 1 where it is: max(1, 0) gives 1. The next-page button does the same at
    // the other end, where min(12, 13) gives 12.
    irParaPagina(std::max(1, ppViewer1->currentPage() - 1));
}
void TF_Preview::SpeedButton5Click() {
    irParaPagina(std::min(ppViewer1->pageCount(), ppViewer1->currentPage() + 1));
}
void TF_Preview::SpeedButton6Click() {
    irParaPagina(ppViewer1->pageCount());
}

void TF_Preview::AdrockComboBox1Change() {
    // Cleared so that the resize or refit that follows a zoom no longer pulls the view back to
    // page 1.
    FTopoPendente = false;
    const QString item = AdrockComboBox1->currentText();
    if (item == QStringLiteral("Largura da Página")) {
        ppViewer1->fitToWidth();
    } else if (item == QStringLiteral("Página Inteira")) {
        ppViewer1->fitInView();
    } else if (item == QStringLiteral("Tamanho Normal")) {
        ppViewer1->setZoomFactor(1.0);
    } else {
        // "150%" loses its sign and becomes 150 / 100 = 1.5.
        ppViewer1->setZoomFactor(QString(item).remove(QLatin1Char('%')).toDouble() / 100.0);
    }
    // Gives the keyboard back to the page box, where the page and arrow keys are handled.
    NumEdit1->setFocus(Qt::OtherFocusReason);
}

void TF_Preview::B_ImprimeClick() {
    if (!FReport) return;
    // Prints from the report itself; FImpressora is set to PDF output and serves the viewer only.
    printReport(*FReport);
}

void TF_Preview::B_SairClick() {
    close();
}

void TF_Preview::Imprime1Click() {
    B_ImprimeClick();
}
void TF_Preview::Irparapgina1Click() {
    NumEdit1->setFocus(Qt::ShortcutFocusReason);
}
void TF_Preview::Zoom1Click() {
    AdrockComboBox1->setFocus(Qt::ShortcutFocusReason);
}
void TF_Preview::Sair1Click() {
    B_SairClick();
}

int TF_Preview::topoPagina(int pagina) const {
    const QGraphicsView* v = visao();
    const auto paginas = paginasDaCena(v);
    if (!v || pagina < 1 || pagina > int(paginas.size())) return 0;
    const QScrollBar* barra = v->verticalScrollBar();
    // mapFromScene measures from the visible edge, so the bar's value is added to get a scroll
    // position, less 10 pixels of space above the page. With the bar at 200 and the top seen at
    // 310, the result is 200 + 310 - 10 = 500. The clamp keeps it within the bar's range.
    const int y = barra->value() + v->mapFromScene(QPointF(0, paginas[pagina - 1].top())).y() - 10;
    return std::clamp(y, barra->minimum(), barra->maximum());
}

int TF_Preview::fundoPagina(int pagina) const {
    const QGraphicsView* v = visao();
    const auto paginas = paginasDaCena(v);
    if (!v || pagina < 1 || pagina > int(paginas.size())) return 0;
    const QScrollBar* barra = v->verticalScrollBar();
    // Same reckoning for the lower edge, less the height of the view: bar 200, bottom seen at 1310
    // and a view of 800 give 200 + 1310 + 10 - 800 = 720. For a page shorter than the view this
    // can be less than topoPagina.
    const int y = barra->value() + v->mapFromScene(QPointF(0, paginas[pagina - 1].bottom())).y() + 10 -
                  v->viewport()->height();
    return std::clamp(y, barra->minimum(), barra->maximum());
}

bool TF_Preview::eventFilter(QObject* o, QEvent* e) {
    // A resize makes the viewer fit and centre the page again, so the move to the top is queued
    // anew while it is still wanted.
    if (o == visao() && e->type() == QEvent::Resize && FTopoPendente) irAoTopo();
    if (o == NumEdit1 && e->type() == QEvent::KeyPress) {
        // True keeps the key from the box. It stays false unless NumEdit1KeyDown reports the key
        // as used.
        bool tratada = false;
        guarded([&] { tratada = NumEdit1KeyDown(static_cast<QKeyEvent*>(e)); });
        return tratada;
    }
    return QDialog::eventFilter(o, e);
}

// Turns keys pressed in the page box into scrolling and page changes, and returns true for those
// it used. The arrows, Home and End therefore act on the view, not on the caret.
bool TF_Preview::NumEdit1KeyDown(QKeyEvent* e) {
    QGraphicsView* v = visao();
    if (!v) return false;
    QScrollBar* vertical = v->verticalScrollBar();
    QScrollBar* horizontal = v->horizontalScrollBar();
    // The keypad flag is masked out, so Ctrl+Home and Ctrl+End also work from the numeric keypad.
    const bool soCtrl = (e->modifiers() & ~Qt::KeypadModifier) == Qt::ControlModifier;
    const int atual = ppViewer1->currentPage();
    const int passo = vertical->singleStep();
    // Any key counts as the operator moving, even a digit that is left to the box.
    FTopoPendente = false;
    switch (e->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        irParaPagina(int(NumEdit1->Value()));
        return true;
    case Qt::Key_PageUp:
        // Scrolls ten steps at a time, 200 pixels for a step of 20, until the page's top is
        // reached. From there it goes to the bottom of the previous page, so reading backwards is
        // continuous.
        if (vertical->value() > topoPagina(atual)) {
            vertical->setValue(vertical->value() - 10 * passo);
        } else if (atual > 1) {
            irParaPagina(atual - 1);
            vertical->setValue(fundoPagina(atual - 1));
        }
        return true;
    case Qt::Key_PageDown:
        // Mirror of PageUp. A page that fits in the view already has its bottom showing, so the
        // next page comes at the first press.
        if (vertical->value() < fundoPagina(atual)) {
            vertical->setValue(vertical->value() + 10 * passo);
        } else if (atual < ppViewer1->pageCount()) {
            irParaPagina(atual + 1);
            vertical->setValue(topoPagina(atual + 1));
        }
        return true;
    case Qt::Key_Home:
        // With Ctrl the key goes to the first page of the report; otherwise it goes to the top of
        // the current page. End works likewise.
        if (soCtrl)
            irParaPagina(1);
        else
            vertical->setValue(topoPagina(atual));
        return true;
    case Qt::Key_End:
        if (soCtrl)
            irParaPagina(ppViewer1->pageCount());
        else
            vertical->setValue(fundoPagina(atual));
        return true;
    case Qt::Key_Up:
        vertical->setValue(vertical->value() - passo);
        return true;
    case Qt::Key_Down:
        vertical->setValue(vertical->value() + passo);
        return true;
    case Qt::Key_Left:
        horizontal->setValue(horizontal->value() - horizontal->singleStep());
        return true;
    case Qt::Key_Right:
        horizontal->setValue(horizontal->value() + horizontal->singleStep());
        return true;
    default:
        // Digits and editing keys go on to the page box.
        return false;
    }
}

} // namespace korva
