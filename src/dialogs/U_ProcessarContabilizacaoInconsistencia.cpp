/*
 * Lists accounting inconsistencies from the database in a read-only grid and prints the same
 * records as a report. The constructor builds the widgets, the query and the report's layout, then
 * calls FormCreate, which sets the header texts and loads the list. One pass of reabrirLista feeds
 * both the grid and Relatorio.rows, so a print shows the records as last loaded and does not query
 * again. The column order is written out in colunas, in Relatorio.columns and in
 * preencherRelatorio; a new column has to be placed consistently in them.
 */
#include "U_ProcessarContabilizacaoInconsistencia.h"

#include "platform/installation_settings.h"

#include "platform/errors.h"
#include "platform/format.h"
#include "plugin/rotinas_banco.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QStandardItemModel>
#include <QTableView>
#include <QToolBar>
#include <QToolButton>

namespace korva {

namespace {

struct Coluna {
    const char* titulo;
    const char* campo;
    int largura;
};

// The order here is the order of the grid's columns. Descrição has width 0, which means no width
// is set for it: as the last section it stretches over whatever the others leave.
const Coluna colunas[] = {
    {"Empresa", "CODIGO_EMPRESA", 76}, {"Data", "DATA", 74},           {"Chave", "CHAVE", 69},
    {"Espécie", "ESPECIE", 126},       {"Documento", "DOCUMENTO", 146}, {"Descrição", "DESCRICAO", 0},
};

} // namespace

TF_ProcessarContabilizacaoInconsistencia::TF_ProcessarContabilizacaoInconsistencia(QWidget* parent)
    : TF_Single_Form5(parent) {
    setObjectName(QStringLiteral("F_ProcessarContabilizacaoInconsistencia"));
    setWindowTitle(QStringLiteral("Inconsistências Contábeis"));
    setWindowFlags(windowFlags() | Qt::WindowMaximizeButtonHint | Qt::WindowMinimizeButtonHint);
    resize(885, 560);

    ToolBar1->addSeparator();
    B_Imprime = new QToolButton(ToolBar1);
    B_Imprime->setObjectName(QStringLiteral("B_Imprime"));
    B_Imprime->setText(QStringLiteral("&Imprime"));
    B_Imprime->setToolTip(QStringLiteral("Imprimir o relatório"));
    B_Imprime->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    B_Imprime->setFixedSize(70, 26);
    B_Imprime->setFocusPolicy(Qt::NoFocus);
    ToolBar1->addWidget(B_Imprime);
    connect(B_Imprime, &QToolButton::clicked, this, [this] { guarded([this] { B_ImprimeClick(); }); });

    DS_Inconsistencia = new QStandardItemModel(this);
    DS_Inconsistencia->setObjectName(QStringLiteral("DS_Inconsistencia"));
    cxGrid1 = new QTableView(this);
    cxGrid1->setObjectName(QStringLiteral("cxGrid1"));
    cxGrid1->setModel(DS_Inconsistencia);
    cxGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    cxGrid1->verticalHeader()->hide();
    cxGrid1->horizontalHeader()->setDefaultAlignment(Qt::AlignCenter);
    cxGrid1->horizontalHeader()->setStretchLastSection(true);
    areaCliente->addWidget(cxGrid1, 1);

    auto* rodape = new QHBoxLayout;
    rodape->setContentsMargins(0, 0, 0, 0);
    cxGrid1Rodape = new QLabel(this);
    cxGrid1Rodape->setObjectName(QStringLiteral("cxGrid1Rodape"));
    cxGrid1Rodape->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // The label takes its width from the first entry of colunas, so reordering that table also
    // changes the footer.
    cxGrid1Rodape->setFixedWidth(colunas[0].largura);
    rodape->addWidget(cxGrid1Rodape);
    rodape->addStretch();
    areaCliente->addLayout(rodape);

    // The grid shows descricao, the first 250 characters of the error text. The full
    // descricao_erro still arrives through i.* and is what the report prints.
    Q_Inconsistencia.setSql(QStringLiteral("select i.*, substr(i.descricao_erro, 1, 250) as descricao "
                                           "from korva_fis.inconsistencia_contabilizacao i "
                                           "order by i.data, i.especie"));

    Relatorio.title = QStringLiteral("Relação Inconsistências Contabilização");
    // The five fixed widths add up to 305 points. A page has 595 - 2 * 28 = 539 points between its
    // margins, so Descrição starts out with 234 before the other columns grow.
    Relatorio.columns = {{QStringLiteral("Empresa"), 45, Qt::AlignRight},
                         {QStringLiteral("Data"), 55, Qt::AlignLeft},
                         {QStringLiteral("Chave"), 55, Qt::AlignRight},
                         {QStringLiteral("Espécie"), 70, Qt::AlignLeft},
                         {QStringLiteral("Documento"), 80, Qt::AlignLeft},
                         {QStringLiteral("Descrição"), 0, Qt::AlignLeft}};
    Relatorio.footerText = InstallationSettings::load().suiteName;
    Relatorio.printedLabel = QStringLiteral("Emissão: ");
    // Without a %2 in the format, the footer shows the page number but not the page count.
    Relatorio.pageFormat = QStringLiteral("Pag.: %1");
    // The callback captures this; Relatorio is a member of the form, so it does not outlive what
    // it points to.
    Relatorio.beforePrint = [this] { RelatorioBeforePrint(); };

    // Has to stay last, because it loads the list and so needs the model, the grid, the footer
    // label and the SQL. Called from a constructor, it runs this class's FormCreate even for a
    // derived form.
    FormCreate();
}

void TF_ProcessarContabilizacaoInconsistencia::FormCreate() {
    TF_Single_Form5::FormCreate();
    sEmpresaContabil = NomeEmpresa(EmpresaAtual().toDouble());
    const QString hoje = dateToStr(DataHoraServidor());
    sPeriodoContabil = hoje + QStringLiteral(" a ") + hoje;
    reabrirLista();
}

void TF_ProcessarContabilizacaoInconsistencia::FormShow() {
    TF_Single_Form5::FormShow();
}

void TF_ProcessarContabilizacaoInconsistencia::reabrirLista() {
    Q_Inconsistencia.close();
    Q_Inconsistencia.open();
    // clear() drops the header labels and columns as well as the rows, which is why the titles and
    // the column widths are set again on every reload.
    DS_Inconsistencia->clear();
    QStringList titulos;
    for (const Coluna& c : colunas)
        titulos << QString::fromUtf8(c.titulo);
    DS_Inconsistencia->setHorizontalHeaderLabels(titulos);
    for (Q_Inconsistencia.first(); !Q_Inconsistencia.eof(); Q_Inconsistencia.next()) {
        QList<QStandardItem*> linha;
        for (const Coluna& c : colunas) {
            auto* item = new QStandardItem(Q_Inconsistencia.fieldByName(QLatin1String(c.campo)).asString());
            if (QLatin1String(c.campo) == QLatin1String("CODIGO_EMPRESA") ||
                QLatin1String(c.campo) == QLatin1String("CHAVE"))
                item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            linha << item;
        }
        DS_Inconsistencia->appendRow(linha);
    }
    for (int i = 0; i < int(std::size(colunas)); ++i)
        if (colunas[i].largura > 0) cxGrid1->setColumnWidth(i, colunas[i].largura);
    cxGrid1Rodape->setText(formatFloat(QStringLiteral("Total:,0"), Q_Inconsistencia.recordCount()));
    // Walks the same open result a second time, so it has to come after the grid's loop and before
    // the query is closed.
    preencherRelatorio();
}

// Builds each row in the order of Relatorio.columns, since the report matches cells to columns by
// position alone. It takes the uncut error text because report cells wrap.
void TF_ProcessarContabilizacaoInconsistencia::preencherRelatorio() {
    Relatorio.rows.clear();
    for (Q_Inconsistencia.first(); !Q_Inconsistencia.eof(); Q_Inconsistencia.next()) {
        auto campo = [this](const char* nome) { return Q_Inconsistencia.fieldByName(QLatin1String(nome)).asString(); };
        Relatorio.rows.push_back({campo("CODIGO_EMPRESA"), campo("DATA"), campo("CHAVE"), campo("ESPECIE"),
                                  campo("DOCUMENTO"), campo("DESCRICAO_ERRO")});
    }
    Q_Inconsistencia.first();
}

// Assigns the lines instead of appending, so printing twice does not repeat them. Their number
// affects the header's height, so they must be set before the pages are laid out.
void TF_ProcessarContabilizacaoInconsistencia::RelatorioBeforePrint() {
    Relatorio.headerLines = {QStringLiteral("Empresa: ") + sEmpresaContabil,
                             QStringLiteral("Período: ") + sPeriodoContabil};
}

void TF_ProcessarContabilizacaoInconsistencia::B_ImprimeClick() {
    // The explicit render() matters: paintAll lays out only a report that has not been rendered
    // yet, so without it a second print would repeat the old rows and print time.
    Relatorio.render();
    printReport(Relatorio);
}

} // namespace korva
