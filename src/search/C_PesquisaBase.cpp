/*
 * A search dialog over one SQL statement: it shows the rows in a grid, narrows and sorts them by
 * running the statement again with conditions and an order, and returns a field of the chosen row.
 * AbrirPesquisa drives the whole cycle of opening, filling the lists, running modally, reading the
 * value and closing. Each change of rows goes through AbrirComando, which remembers the condition
 * and order in force so that sorting keeps the filter and searching keeps the sort. User actions
 * arrive through Executar.
 */
#include "C_PesquisaBase.h"

#include "platform/errors.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableView>
#include <QVBoxLayout>

namespace korva {

// Positions matter when this list fills ComboBox2, because PrepararListas picks the default by its
// 1-based place: 3 selects "Contendo".
QStringList TF_PesquisaBase::operadoresPesquisa5() {
    return {QStringLiteral("Iniciado"), QStringLiteral("Finalizado"), QStringLiteral("Contendo"),
            QStringLiteral("="),        QStringLiteral("<"),          QStringLiteral("<="),
            QStringLiteral(">"),        QStringLiteral(">="),         QStringLiteral("<>")};
}

// Call it after the constructor, since it needs the button and the action to exist. Searching
// starts disabled, and the first text typed in Word_Search enables it. The other flag makes
// ExecutarPesquisa accept the dialog by itself when a single row is found.
void TF_PesquisaBase::configurarPesquisa5() {
    FConfirmaLinhaUnica = true;
    FPesquisaExigeTexto = true;
    B_Pesquisa->setEnabled(false);
    acPesquisar->setEnabled(false);
}

// The model is built over the Query member before the widgets, because MontarTela attaches it to
// the grid.
TF_PesquisaBase::TF_PesquisaBase(const QString& nome, const QString& nomeBotaoPesquisa,
                                 const QString& textoPesquisa, const QStringList& operadores, QWidget* parent)
    : QDialog(parent) {
    setObjectName(nome);
    setWindowTitle(QStringLiteral("Pesquisa "));
    resize(640, 420);
    Modelo = new ModeloConsulta(Query, this);
    MontarTela(nomeBotaoPesquisa, textoPesquisa, operadores);
}

void TF_PesquisaBase::MontarTela(const QString& nomeBotaoPesquisa, const QString& textoPesquisa,
                                 const QStringList& operadores) {
    auto nomear = [](QObject* o, const char* n) { o->setObjectName(QLatin1String(n)); };

    pnPesquisa = new QWidget(this);
    nomear(pnPesquisa, "pnPesquisa");
    Word_Search = new QLineEdit(pnPesquisa);
    nomear(Word_Search, "Word_Search");
    B_Pesquisa = new QPushButton(textoPesquisa, pnPesquisa);
    B_Pesquisa->setObjectName(nomeBotaoPesquisa);

    pnCondicao = new QWidget(pnPesquisa);
    nomear(pnCondicao, "pnCondicao");
    // Left empty here: its entries are the columns of the statement, which are known only after
    // the query opens.
    ComboBox1 = new QComboBox(pnCondicao);
    nomear(ComboBox1, "ComboBox1");
    ComboBox2 = new QComboBox(pnCondicao);
    nomear(ComboBox2, "ComboBox2");
    ComboBox2->addItems(operadores);
    RadioMaiuscula = new QRadioButton(QStringLiteral("&Maiúsculas"), pnCondicao);
    nomear(RadioMaiuscula, "RadioMaiuscula");
    // Radio buttons under the same parent exclude one another, so with this one checked at the
    // start there is always one mode for CondicaoAtual to read.
    RadioMaiuscula->setChecked(true);
    RadioMinuscula = new QRadioButton(QStringLiteral("Mi&núsculas"), pnCondicao);
    nomear(RadioMinuscula, "RadioMinuscula");
    RadioIdentico = new QRadioButton(QStringLiteral("&Idêntico"), pnCondicao);
    nomear(RadioIdentico, "RadioIdentico");

    auto* linhaTexto = new QHBoxLayout;
    linhaTexto->addWidget(Word_Search, 1);
    linhaTexto->addWidget(B_Pesquisa);
    auto* linhaCondicao = new QHBoxLayout(pnCondicao);
    linhaCondicao->setContentsMargins(0, 0, 0, 0);
    linhaCondicao->addWidget(ComboBox1, 1);
    linhaCondicao->addWidget(ComboBox2);
    linhaCondicao->addWidget(RadioMaiuscula);
    linhaCondicao->addWidget(RadioMinuscula);
    linhaCondicao->addWidget(RadioIdentico);
    auto* painel = new QVBoxLayout(pnPesquisa);
    painel->setContentsMargins(0, 0, 0, 0);
    painel->addLayout(linhaTexto);
    painel->addWidget(pnCondicao);

    DBGrid1 = new QTableView(this);
    nomear(DBGrid1, "DBGrid1");
    DBGrid1->setModel(Modelo);
    DBGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    DBGrid1->setSelectionBehavior(QAbstractItemView::SelectRows);
    DBGrid1->setSelectionMode(QAbstractItemView::SingleSelection);
    DBGrid1->verticalHeader()->hide();
    // Fixed row heights: the view never measures the rows it does not show.
    DBGrid1->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    DBGrid1->horizontalHeader()->setSectionsClickable(true);
    DBGrid1->horizontalHeader()->setHighlightSections(false);
    DBGrid1->horizontalHeader()->setStretchLastSection(true);

    B_OK = new QPushButton(QStringLiteral("&OK"), this);
    nomear(B_OK, "B_OK");
    B_Cancela = new QPushButton(QStringLiteral("&Cancela"), this);
    nomear(B_Cancela, "B_Cancela");
    B_Tabela = new QPushButton(QStringLiteral("&Tabela"), this);
    nomear(B_Tabela, "B_Tabela");
    B_Tabela->hide();
    // Enter belongs to the search box and the grid, never to a default button.
    for (QPushButton* b : {B_Pesquisa, B_OK, B_Cancela, B_Tabela}) {
        b->setAutoDefault(false);
        b->setDefault(false);
    }
    auto* botoes = new QHBoxLayout;
    botoes->addWidget(B_Tabela);
    botoes->addStretch();
    botoes->addWidget(B_OK);
    botoes->addWidget(B_Cancela);

    auto* tela = new QVBoxLayout(this);
    tela->addWidget(pnPesquisa);
    tela->addWidget(DBGrid1, 1);
    tela->addLayout(botoes);

    acPesquisar = new QAction(textoPesquisa, this);
    nomear(acPesquisar, "acPesquisar");
    acPesquisar->setShortcut(Qt::Key_F3);
    // F3 searches from anywhere in the window. Enter and Escape below are limited to the widget
    // that has the focus, so the OK shortcut doesn't take Enter away from Word_Search, where it
    // starts a search.
    acPesquisar->setShortcutContext(Qt::WindowShortcut);
    acOK = new QAction(QStringLiteral("OK"), this);
    nomear(acOK, "acOK");
    acOK->setShortcuts({QKeySequence(Qt::Key_Return), QKeySequence(Qt::Key_Enter)});
    acOK->setShortcutContext(Qt::WidgetShortcut);
    acCancela = new QAction(QStringLiteral("Cancela"), this);
    nomear(acCancela, "acCancela");
    acCancela->setShortcut(Qt::Key_Escape);
    acCancela->setShortcutContext(Qt::WidgetShortcut);
    acLocalizar = new QAction(textoPesquisa.contains(QLatin1String("Localizar")) ? QStringLiteral("&Localizar")
                                                                                  : QStringLiteral("Localizar"),
                              this);
    nomear(acLocalizar, "acLocalizar");

    // A shortcut limited to its widget fires only where the action was added, so the dialog and
    // the grid each need the actions. The same list also serves as their context menu.
    for (QWidget* w : {static_cast<QWidget*>(this), static_cast<QWidget*>(DBGrid1)}) {
        w->addAction(acPesquisar);
        w->addAction(acOK);
        w->addAction(acCancela);
        w->setContextMenuPolicy(Qt::ActionsContextMenu);
    }
    DBGrid1->installEventFilter(this);
    Word_Search->addAction(acLocalizar);
    Word_Search->setContextMenuPolicy(Qt::ActionsContextMenu);

    // Used by Enter in the text box and by its menu action. These don't depend on the button being
    // clickable, so its state is tested here. The search may confirm a single row and close the
    // dialog, hence the visibility test before moving the focus to the grid.
    auto pesquisarEIrParaGrade = [this] {
        if (!B_Pesquisa->isEnabled()) return;
        Executar([this] { Pesquisar(); });
        if (isVisible()) DBGrid1->setFocus();
    };
    connect(B_Pesquisa, &QPushButton::clicked, this, [this] { Executar([this] { Pesquisar(); }); });
    connect(acPesquisar, &QAction::triggered, this, [this] {
        if (B_Pesquisa->isEnabled()) Executar([this] { Pesquisar(); });
    });
    connect(Word_Search, &QLineEdit::returnPressed, this, pesquisarEIrParaGrade);
    connect(acLocalizar, &QAction::triggered, this, pesquisarEIrParaGrade);
    // The flag is read each time the text changes, not when connecting, so configurarPesquisa5
    // takes effect although it runs after this.
    connect(Word_Search, &QLineEdit::textChanged, this, [this](const QString& texto) {
        if (!FPesquisaExigeTexto) return;
        B_Pesquisa->setEnabled(!texto.isEmpty());
        acPesquisar->setEnabled(!texto.isEmpty());
    });
    connect(B_OK, &QPushButton::clicked, this, [this] { Executar([this] { Confirmar(); }); });
    connect(acOK, &QAction::triggered, this, [this] { Executar([this] { Confirmar(); }); });
    connect(B_Cancela, &QPushButton::clicked, this, &QDialog::reject);
    connect(acCancela, &QAction::triggered, this, &QDialog::reject);
    connect(DBGrid1, &QTableView::doubleClicked, this,
            [this](const QModelIndex& i) { Executar([this, i] { LinhaDuploClique(i.row()); }); });
    connect(DBGrid1->horizontalHeader(), &QHeaderView::sectionClicked, this,
            [this](int coluna) { Executar([this, coluna] { TituloClicado(coluna); }); });
}

QString TF_PesquisaBase::Predicado(const QString& operador, const QString& valor) const {
    return predicado(operador, valor).texto;
}

void TF_PesquisaBase::Pesquisar() {
    ExecutarPesquisa();
}

// The common entry for user actions. Qt stacks override cursors, so each set needs its own
// restore, and a nested call gives back the cursor of the outer one.
void TF_PesquisaBase::Executar(const std::function<void()>& acao) {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    guarded(acao);
    QApplication::restoreOverrideCursor();
}

// Starts over with a new base statement, dropping the condition and order of the previous one. The
// order column is looked up in a description of the statement, so that the real column name goes
// into the command; a blank name means no order.
void TF_PesquisaBase::AbrirConsulta(const QString& sql, const QString& colunaOrdem) {
    FSqlBase = sql;
    FCondicao.reset();
    FOrdem.reset();
    FColunas.clear();
    std::optional<OrdemPesquisa> ordem;
    const QString nomeOrdem = colunaOrdem.trimmed();
    if (!nomeOrdem.isEmpty()) {
        const ColunasPesquisa colunas = descreverConsulta(sql, QStringLiteral("Data_Base"));
        ordem = OrdemPesquisa{colunaPorNome(colunas, nomeOrdem).nomeReal, false};
    }
    AbrirComando(std::nullopt, ordem);
}

// The base statement is always combined afresh with the conditions and the order, so earlier
// filters don't pile up. The search condition carries its value as a bound parameter, while the
// extra filters come as text only.
void TF_PesquisaBase::AbrirComando(const std::optional<CondicaoPesquisa>& condicao,
                                   const std::optional<OrdemPesquisa>& ordem) {
    QStringList condicoes;
    if (condicao) condicoes << condicao->texto;
    condicoes << FiltrosExtras();
    const QString sql = comandoPesquisa(FSqlBase, condicoes, ordem);
    // Opened aside, so that a statement the database refuses leaves the rows on screen.
    db::Query nova;
    nova.setSql(sql);
    if (condicao) nova.setParam(parametroPesquisa(), condicao->valor);
    nova.open();
    // Query is replaced inside the model's own call because the grid reads its rows through that
    // model. The fields below change only once the opening has succeeded, so they describe what is
    // on screen even after a refused statement.
    Modelo->substituir([&] { Query = std::move(nova); });
    FComando = sql;
    FCondicao = condicao;
    FOrdem = ordem;
    FColunas = colunasDaConsulta(Query);
    AjustarGrade();
}

// Passes the members themselves by reference; AbrirComando then assigns them to themselves, which
// leaves them as they were.
void TF_PesquisaBase::ReabrirConsulta() {
    AbrirComando(FCondicao, FOrdem);
}

CondicaoPesquisa TF_PesquisaBase::CondicaoAtual() const {
    const ColunaPesquisa& coluna = colunaPorNome(FColunas, ComboBox1->currentText());
    const ModoCaixa modo = RadioMaiuscula->isChecked()   ? ModoCaixa::Maiusculas
                           : RadioMinuscula->isChecked() ? ModoCaixa::Minusculas
                                                         : ModoCaixa::Identico;
    return condicaoPesquisa(coluna, modo, ComboBox2->currentText(), Word_Search->text());
}

// Both defaults count from 1, and a value out of range falls back to the first entry. With five
// columns listed, defaultField 3 selects index 2, while 0 or 9 selects index 0. Hidden columns are
// not in the list, so defaultField counts only the listed ones, unlike the result field in
// ValorDaLinha, which counts them all.
void TF_PesquisaBase::PrepararListas(int defaultField, int defaultOperator) {
    ComboBox1->clear();
    for (int i = 0; i < int(FColunas.size()); ++i)
        if (!ColunaOculta(i)) ComboBox1->addItem(FColunas[size_t(i)].nome);
    if (ComboBox1->count() > 0)
        ComboBox1->setCurrentIndex(defaultField >= 1 && defaultField <= ComboBox1->count() ? defaultField - 1 : 0);
    ComboBox2->setCurrentIndex(defaultOperator >= 1 && defaultOperator <= ComboBox2->count() ? defaultOperator - 1
                                                                                            : 0);
}

// Keeps the search condition in force and changes only the order. An index outside the columns is
// ignored.
void TF_PesquisaBase::OrdenarPorColuna(int coluna, bool descendente) {
    if (coluna < 0 || coluna >= int(FColunas.size())) return;
    const ColunaPesquisa& c = colunaPorNome(FColunas, FColunas[size_t(coluna)].nome);
    AbrirComando(FCondicao, OrdemPesquisa{c.nomeReal, descendente});
}

bool TF_PesquisaBase::ColunaOculta(int) const {
    return false;
}

Variant TF_PesquisaBase::AbrirPesquisa(const QString& sql, int resultField, int defaultField,
                                       int defaultOperator, pgStyle style, const QString& orderField) {
    // Closes the query on each way out, be it a choice, a cancel or an exception. The returned
    // value is built before this destructor runs, so ValorDaLinha still reads from an open query.
    struct Fechar {
        TF_PesquisaBase* f;
        ~Fechar() { f->FecharConsulta(); }
    } fechar{this};
    AbrirConsulta(sql, orderField);
    PrepararListas(defaultField, defaultOperator);
    pnPesquisa->setVisible(style == pgWordSearch);
    // A cancelled search gives a null value, and so does accepting with no rows; the caller can't
    // tell the two apart.
    if (exec() != QDialog::Accepted) return Variant::null();
    return ValorDaLinha(resultField);
}

void TF_PesquisaBase::FecharConsulta() {
    Modelo->substituir([this] { Query.close(); });
}

// Runs the typed condition under the present order. When single-row confirmation is on, one row
// closes the dialog at once, several put the grid on the first, and none leaves the dialog open
// for another try.
void TF_PesquisaBase::ExecutarPesquisa() {
    AbrirComando(CondicaoAtual(), FOrdem);
    if (!FConfirmaLinhaUnica) return;
    if (Query.recordCount() == 1)
        Confirmar();
    else if (Query.recordCount() > 1)
        DBGrid1->setCurrentIndex(Modelo->index(0, 0));
}

void TF_PesquisaBase::TituloClicado(int coluna) {
    OrdenarPorColuna(coluna, false);
}

// isHidden tells whether the panel itself was hidden, as AbrirPesquisa does for styles without a
// word search, whatever the state of the windows around it.
void TF_PesquisaBase::FocarAoMostrar() {
    if (!pnPesquisa->isHidden())
        Word_Search->setFocus();
    else
        DBGrid1->setFocus();
}

void TF_PesquisaBase::Confirmar() {
    accept();
}

void TF_PesquisaBase::LinhaDuploClique(int) {
    Confirmar();
}

// Runs after each opening, since a new result can bring other columns and always brings other
// rows.
void TF_PesquisaBase::AjustarGrade() {
    for (int i = 0; i < int(FColunas.size()); ++i)
        DBGrid1->setColumnHidden(i, ColunaOcultaNaGrade(i));
    // The clicked title's arrow is put right by what the statement really ran (the header flips it first).
    QHeaderView* titulos = DBGrid1->horizontalHeader();
    // Stays -1 when the order names no column of the result; the arrow is then switched off.
    int ordenada = -1;
    const std::optional<OrdemPesquisa> ordem = OrdemMostrada();
    for (int i = 0; ordem && i < int(FColunas.size()); ++i)
        if (FColunas[size_t(i)].nomeReal == ordem->nomeReal) ordenada = i;
    titulos->setSortIndicatorShown(ordenada >= 0);
    titulos->setSortIndicator(ordenada,
                              ordem && ordem->descendente ? Qt::DescendingOrder : Qt::AscendingOrder);
    // Each column as wide as its title (with the arrow) and the values of the first rows; a very long text
    // stops at two thirds of the dialog so that the other columns stay in view. The last takes the rest.
    DBGrid1->resizeColumnsToContents();
    // A dialog 640 wide gives a limit of 426. The floor of 150 takes over only in a narrow one:
    // 210 wide would give 140.
    const int limite = std::max(150, width() * 2 / 3);
    for (int i = 0; i < Modelo->columnCount(); ++i)
        if (titulos->sectionSize(i) > limite) titulos->resizeSection(i, limite);
    // Puts the grid on the first row, so that OK has a row to return even if the user never
    // touches the grid.
    if (Query.recordCount() > 0) DBGrid1->setCurrentIndex(Modelo->index(0, 0));
}

// Also moves the query's cursor to the grid's row, which is what lets the caller read fields right
// after it. With no current row in the grid the first one counts; -1 means the query is closed or
// empty.
int TF_PesquisaBase::LinhaAtual() {
    if (!Query.active() || Query.recordCount() == 0) return -1;
    const QModelIndex i = DBGrid1->currentIndex();
    const int linha = i.isValid() ? i.row() : 0;
    Query.moveTo(linha);
    return linha;
}

// campo counts from 1, so 2 reads field(1). A number outside the fields raises an error, whereas a
// result without rows quietly gives null.
Variant TF_PesquisaBase::ValorDaLinha(int campo) {
    if (campo < 1 || campo > Query.fieldCount())
        throw Error(QStringLiteral("Campo de resultado %1 inexistente na pesquisa").arg(campo));
    if (LinhaAtual() < 0) return Variant::null();
    return Query.field(campo - 1).value();
}

bool TF_PesquisaBase::eventFilter(QObject* o, QEvent* e) {
    // Enter in the grid confirms the row when no shortcut took the key first.
    if (o == DBGrid1 && e->type() == QEvent::KeyPress) {
        const int tecla = static_cast<QKeyEvent*>(e)->key();
        if (tecla == Qt::Key_Return || tecla == Qt::Key_Enter) {
            // Returning true keeps the key from the grid's own handling, which would otherwise see
            // it after the row was already confirmed.
            Executar([this] { Confirmar(); });
            return true;
        }
    }
    return QDialog::eventFilter(o, e);
}

void TF_PesquisaBase::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    FocarAoMostrar();
}

} // namespace korva
