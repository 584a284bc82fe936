/*
 * Shows a report's rows in a modal dialog and returns the values of the chosen row, or of the rows
 * marked with check boxes, as a list of strings. The caller fills parametrosPesquisa and calls
 * Open, which works on a copy and clears the dialog's state when it ends. FMarcas holds one mark
 * per row; the grid model reads and writes it through Marcada and Marcar, and AjustarGrade refills
 * it from the query. FColunaAtiva, together with the visibility of pnAtivo, switches the
 * active/inactive filter and the red rows on.
 */
#include "C_PesquisaGlobal5Report.h"

#include "platform/dialog_service.h"
#include "platform/errors.h"

#include <QAction>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

namespace korva {

namespace {

// The report grid: the SEL column as check boxes kept by the dialog, inactive rows in red.
class ModeloRelatorio : public ModeloConsulta {
public:
    ModeloRelatorio(db::Query& q, TF_PesquisaGlobal5Report* f) : ModeloConsulta(q, f), f_(f) {}

    QVariant data(const QModelIndex& i, int role) const override {
        if (!i.isValid()) return {};
        const bool selecao = f_->MultiplaSelecao() && i.column() == 0;
        if (selecao && role == Qt::CheckStateRole) return f_->Marcada(i.row()) ? Qt::Checked : Qt::Unchecked;
        // Blank text, so the cell shows its check box without the column's value beside it.
        if (selecao && role == Qt::DisplayRole) return {};
        if (role == Qt::ForegroundRole && f_->LinhaInativa(i.row())) return QColor(Qt::red);
        return ModeloConsulta::data(i, role);
    }
    Qt::ItemFlags flags(const QModelIndex& i) const override {
        Qt::ItemFlags f = ModeloConsulta::flags(i);
        if (f_->MultiplaSelecao() && i.column() == 0) f |= Qt::ItemIsUserCheckable;
        return f;
    }
    bool setData(const QModelIndex& i, const QVariant& v, int role) override {
        if (!i.isValid() || !f_->MultiplaSelecao() || i.column() != 0 || role != Qt::CheckStateRole) return false;
        f_->Marcar(i.row(), v.toInt() == Qt::Checked);
        return true;
    }
    void marcasMudaram() {
        // With no rows there is no valid last index to report, so nothing is emitted.
        if (rowCount() > 0) emit dataChanged(index(0, 0), index(rowCount() - 1, 0), {Qt::CheckStateRole});
    }
    void linhaMudou(int linha) { emit dataChanged(index(linha, 0), index(linha, 0), {Qt::CheckStateRole}); }

private:
    TF_PesquisaGlobal5Report* f_;
};

// The cast holds because the dialog's constructor replaces the base's model with a
// ModeloRelatorio.
ModeloRelatorio* modeloRelatorio(ModeloConsulta* m) {
    return static_cast<ModeloRelatorio*>(m);
}

} // namespace

TF_PesquisaGlobal5Report::TF_PesquisaGlobal5Report(QWidget* parent)
    : TF_PesquisaBase(QStringLiteral("F_PesquisaGlobal5Report"), QStringLiteral("B_Pesquisa"),
                      QStringLiteral("&Pesquisar"),
                      operadoresPesquisa5(),
                      parent) {
    configurarPesquisa5();

    auto* antigo = Modelo;
    Modelo = new ModeloRelatorio(Query, this);
    // The view gets the new model before the old one is deleted, so it never points at a destroyed
    // model.
    DBGrid1->setModel(Modelo);
    delete antigo;
    DBGrid1->setObjectName(QStringLiteral("cxGrid1"));
    QPalette cores = DBGrid1->palette();
    // Both groups are set so the selected row keeps its colours when the window is not the active
    // one.
    for (auto grupo : {QPalette::Active, QPalette::Inactive}) {
        cores.setColor(grupo, QPalette::Highlight, QColor(10, 36, 106));
        cores.setColor(grupo, QPalette::HighlightedText, Qt::white);
    }
    DBGrid1->setPalette(cores);

    pnSelecao = new QWidget(this);
    pnSelecao->setObjectName(QStringLiteral("pnSelecao"));
    btnSelecionarTodos = new QPushButton(QStringLiteral("Selecionar Todos"), pnSelecao);
    btnSelecionarTodos->setObjectName(QStringLiteral("btnSelecionarTodos"));
    btnDesmarcarTodos = new QPushButton(QStringLiteral("Desmarcar Todos"), pnSelecao);
    btnDesmarcarTodos->setObjectName(QStringLiteral("btnDesmarcarTodos"));
    btnInverterSelecao = new QPushButton(QStringLiteral("Inverter Seleção"), pnSelecao);
    btnInverterSelecao->setObjectName(QStringLiteral("btnInverterSelecao"));
    auto* selecao = new QHBoxLayout(pnSelecao);
    selecao->setContentsMargins(0, 0, 0, 0);
    for (QPushButton* b : {btnSelecionarTodos, btnDesmarcarTodos, btnInverterSelecao}) {
        b->setAutoDefault(false);
        selecao->addWidget(b);
    }
    selecao->addStretch();

    pnAtivo = new QWidget(this);
    pnAtivo->setObjectName(QStringLiteral("pnAtivo"));
    cbAtivos = new QCheckBox(QStringLiteral("Ativos"), pnAtivo);
    cbAtivos->setObjectName(QStringLiteral("cbAtivos"));
    cbAtivos->setChecked(true);
    cbInativos = new QCheckBox(QStringLiteral("Inativos"), pnAtivo);
    cbInativos->setObjectName(QStringLiteral("cbInativos"));
    auto* ativo = new QHBoxLayout(pnAtivo);
    ativo->setContentsMargins(0, 0, 0, 0);
    ativo->addWidget(cbAtivos);
    ativo->addWidget(cbInativos);
    ativo->addStretch();

    // Relies on the base having built a vertical layout; the two panels go in right after its
    // first item, pnAtivo above pnSelecao.
    auto* tela = static_cast<QVBoxLayout*>(layout());
    tela->insertWidget(1, pnAtivo);
    tela->insertWidget(2, pnSelecao);
    pnSelecao->hide();
    pnAtivo->hide();

    connect(btnSelecionarTodos, &QPushButton::clicked, this, [this] { MarcarTodas(1); });
    connect(btnDesmarcarTodos, &QPushButton::clicked, this, [this] { MarcarTodas(0); });
    connect(btnInverterSelecao, &QPushButton::clicked, this, [this] { MarcarTodas(-1); });
    // clicked answers the user's action and not setChecked, so ticking the boxes from code starts
    // no search here.
    for (QCheckBox* c : {cbAtivos, cbInativos})
        connect(c, &QCheckBox::clicked, this, [this] { Executar([this] { Pesquisar(); }); });

    ResetarParametros();
}

void TF_PesquisaGlobal5Report::ResetarParametros() {
    parametrosPesquisa = TParametrosPesquisa();
}

std::optional<QStringList> TF_PesquisaGlobal5Report::Open() {
    // Copied because done() resets parametrosPesquisa when the dialog is cancelled, while this
    // call is still running.
    const TParametrosPesquisa p = parametrosPesquisa;
    struct Fim {
        TF_PesquisaGlobal5Report* f;
        // Runs after the returned list has been built, so closing the query and clearing the marks
        // cannot affect it.
        ~Fim() {
            f->ResetarParametros();
            f->FecharConsulta();
            f->FColunaAtiva.reset();
            f->FMarcas.clear();
        }
    } fim{this};
    try {
        FMultipla = p.utilizaMultiplasSelecao;
        FColunaAtiva.reset();
        QString nomeAtivo = p.nomeCampoAtivo.trimmed();
        if (nomeAtivo.isEmpty() && p.Sql.toUpper().contains(QLatin1String("ATIVO")))
            nomeAtivo = QStringLiteral("ATIVO");
        // Hidden while the statement opens: FiltrosExtras and LinhaInativa take a hidden panel as
        // no active filter.
        pnAtivo->hide();
        pnSelecao->setVisible(FMultipla);
        AbrirConsulta(p.Sql, QString());
        // The active flag's name comes from the caller: only a result column is accepted.
        if (!nomeAtivo.isEmpty()) FColunaAtiva = colunaPorNome(FColunas, nomeAtivo);
        pnAtivo->setVisible(FColunaAtiva.has_value());
        PrepararListas(int(p.DefaultField.toInt64()), int(p.DefaultOperator.toInt64()));
        AjustarGrade();
        pnPesquisa->show();
        if (exec() != QDialog::Accepted) return std::nullopt;
        const int resultField = int(p.ResultField.toInt64());
        // With multiple selection, column 0 holds the marks and the caller's numbering starts
        // after it: ResultField 2 is column 2 there, but column 1 otherwise.
        const int coluna = FMultipla ? resultField : resultField - 1;
        if (resultField < 1 || coluna >= Query.fieldCount())
            throw Error(QStringLiteral("Campo de resultado %1 inexistente na pesquisa").arg(resultField));
        // Filled whole before it is handed over: an error on the way returns no list.
        return Resultado(coluna);
    } catch (...) {
        // Errors end like a Cancel, including the one thrown above for a bad ResultField; the
        // caller sees no list in either case.
        return std::nullopt;
    }
}

QStringList TF_PesquisaGlobal5Report::Resultado(int coluna) {
    QStringList lista;
    const int linhaAtual = LinhaAtual();
    if (linhaAtual < 0) return lista;
    // A lone row is returned whether or not it is marked. With several rows only the marked ones
    // count, so the list can be empty.
    if (!FMultipla || Query.recordCount() == 1) {
        lista << Query.field(coluna).asString();
        return lista;
    }
    for (int i = 0; i < Query.recordCount(); ++i) {
        if (!Marcada(i)) continue;
        Query.moveTo(i);
        lista << Query.field(coluna).asString();
    }
    // The loop moved the query's cursor, so it goes back to the row the user was on.
    Query.moveTo(linhaAtual);
    return lista;
}

// Rows beyond FMarcas count as unmarked, which covers a repaint while the marks do not yet match
// the rows.
bool TF_PesquisaGlobal5Report::Marcada(int linha) const {
    return linha >= 0 && linha < int(FMarcas.size()) && FMarcas[size_t(linha)];
}

void TF_PesquisaGlobal5Report::Marcar(int linha, bool marcada) {
    if (linha < 0 || linha >= int(FMarcas.size())) return;
    FMarcas[size_t(linha)] = marcada;
    modeloRelatorio(Modelo)->linhaMudou(linha);
}

void TF_PesquisaGlobal5Report::MarcarTodas(int modo) {
    // A mode of 1 or 0 is written to every row, and a negative one flips each mark. The char
    // reference needs elements that are real chars, which a vector of bool would not give.
    for (char& m : FMarcas)
        m = modo < 0 ? !m : char(modo);
    modeloRelatorio(Modelo)->marcasMudaram();
}

bool TF_PesquisaGlobal5Report::LinhaInativa(int linha) const {
    // isHidden tells whether the panel itself was hidden, so the answer is already right before
    // the dialog is on screen.
    if (!FColunaAtiva || pnAtivo->isHidden()) return false;
    const int coluna = indiceColuna(FColunas, FColunaAtiva->nome);
    // Anything other than the text "1" counts as inactive, an empty value included.
    return Modelo->texto(linha, coluna) != QLatin1String("1");
}

// The mark column, a SEL column and the active flag are kept out of the search list; the grid has
// its own rule in ColunaOcultaNaGrade.
bool TF_PesquisaGlobal5Report::ColunaOculta(int indice) const {
    if (FMultipla && indice == 0) return true;
    const ColunaPesquisa& c = FColunas[size_t(indice)];
    if (c.nome.compare(QLatin1String("SEL"), Qt::CaseInsensitive) == 0) return true;
    return FColunaAtiva && FColunaAtiva->nomeReal == c.nomeReal;
}

bool TF_PesquisaGlobal5Report::ColunaOcultaNaGrade(int indice) const {
    // The grid binds ten query columns after its check-box column.
    return FMultipla ? indice > ColunasDaGrade : indice >= ColunasDaGrade;
}

QStringList TF_PesquisaGlobal5Report::FiltrosExtras() const {
    // Both boxes ticked means no restriction; both unticked is stopped earlier, in
    // ExecutarPesquisa.
    if (!FColunaAtiva || pnAtivo->isHidden() || cbAtivos->isChecked() == cbInativos->isChecked()) return {};
    const QString coluna = QStringLiteral("t.") + identificadorSql(FColunaAtiva->nomeReal);
    return {coluna + (cbAtivos->isChecked() ? QStringLiteral(" = 1") : QStringLiteral(" = 0"))};
}

void TF_PesquisaGlobal5Report::ExecutarPesquisa() {
    if (!pnAtivo->isHidden() && !cbAtivos->isChecked() && !cbInativos->isChecked()) {
        DialogRequest r;
        r.kind = QStringLiteral("dialog");
        r.text = QStringLiteral("Informe uma das situações, \"Ativo\" ou \"Inativo\" !");
        r.icon = DialogIcon::Information;
        showDialog(r);
        // Returns before any statement is built, so the grid keeps its rows.
        return;
    }
    TF_PesquisaBase::ExecutarPesquisa();
}

void TF_PesquisaGlobal5Report::FocarAoMostrar() {
    Word_Search->setFocus();
    Word_Search->selectAll();
}

void TF_PesquisaGlobal5Report::LinhaDuploClique(int linha) {
    // The row is marked first so that it is part of the result, along with rows marked earlier.
    if (FMultipla) Marcar(linha, true);
    Confirmar();
}

void TF_PesquisaGlobal5Report::AjustarGrade() {
    TF_PesquisaBase::AjustarGrade();
    // The marks are rebuilt on each call from the query's first column, where 1 means marked, so
    // marks the user set do not outlast a reopen.
    FMarcas.assign(size_t(Query.recordCount()), 0);
    if (FMultipla && Query.fieldCount() > 0) {
        const int atual = Query.recNo();
        for (int i = 0; i < Query.recordCount(); ++i) {
            Query.moveTo(i);
            FMarcas[size_t(i)] = Query.field(0).asInteger() == 1;
        }
        // Reading the marks moved the cursor, so the position saved before the loop is restored.
        Query.moveTo(atual);
    }
    int pesquisaveis = 0;
    for (int i = 0; i < int(FColunas.size()); ++i)
        pesquisaveis += ColunaOculta(i) ? 0 : 1;
    // Up to three searchable columns share the grid's width; from four on, the user can resize
    // them.
    DBGrid1->horizontalHeader()->setSectionResizeMode(pesquisaveis > 3 ? QHeaderView::Interactive
                                                                        : QHeaderView::Stretch);
}

void TF_PesquisaGlobal5Report::showEvent(QShowEvent* e) {
    for (QCheckBox* c : {cbAtivos, cbInativos}) {
        // Each showing starts with only active rows selected, and the blocker keeps this reset
        // from sending signals.
        const QSignalBlocker semSinal(c);
        c->setChecked(c == cbAtivos);
    }
    TF_PesquisaBase::showEvent(e);
    // The first search runs once the dialog is up, so that a single row can confirm it.
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (isVisible()) Executar([this] { Pesquisar(); });
        },
        Qt::QueuedConnection);
}

// accept and reject both end here in Qt, so one test covers every way of leaving without
// accepting.
void TF_PesquisaGlobal5Report::done(int r) {
    if (r != QDialog::Accepted) ResetarParametros();
    TF_PesquisaBase::done(r);
}

} // namespace korva
