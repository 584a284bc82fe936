#include "U_ProducaoAutomatizada.h"

#include "alerta_operador.h"
#include "consultas_janela.h"
#include "controles_monitor.h"
#include "grade_mensagens.h"
#include "grade_producao.h"
#include "production/ciclo/etiqueta_caixa.h"
#include "production/ciclo/ordem_produto.h"
#include "relatorio_tabela_erros.h"
#include "modelo_main_table.h"
#include "reimpressao_etiquetas.h"
#include "painel_ligacoes.h"
#include "production/ciclo/thread_leitura.h"
#include "production/linhas/tipo_linha.h"

#include "platform/dialog_service.h"
#include "platform/errors.h"
#include "platform/format.h"
#include "platform/logging.h"
#include "plugin/rotinas_banco.h"
#include "plugin/versao_esquema.h"
#include "weighing/parametrizacao_periferico.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QDateEdit>
#include <QDateTime>
#include <QEventLoop>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyle>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

#include <algorithm>
#include <map>

namespace korva {

TF_ProducaoAutomatizada* F_ProducaoAutomatizada = nullptr;

namespace {

const QString kIniciar = QStringLiteral("Iniciar");
const QString kParar = QStringLiteral("Parar");
const QString kParado = QStringLiteral("Parado");
constexpr int kRenovacaoPadraoMs = 1500000;
const QColor kVerde = QColor(Qt::green).darker(130);
const QColor kVermelhoParar(204, 0, 0);

void pintarPainel(QFrame* painel, const QColor& cor) {
    painel->setAutoFillBackground(true);
    QPalette p = painel->palette();
    p.setColor(QPalette::Window, cor);
    p.setColor(QPalette::Button, cor);
    painel->setPalette(p);
    for (auto* b : painel->findChildren<QPushButton*>()) {
        b->setStyleSheet(QStringLiteral("QPushButton { background-color: %1; color: white; font-weight: bold;"
                                        " border: none; }")
                             .arg(cor.name()));
    }
}

QFrame* swatch(const QString& nome, const QColor& cor, QWidget* pai) {
    auto* f = new QFrame(pai);
    f->setObjectName(nome);
    f->setFixedSize(16, 14);
    f->setAutoFillBackground(true);
    QPalette p = f->palette();
    p.setColor(QPalette::Window, cor);
    f->setPalette(p);
    f->setFrameShape(QFrame::Box);
    return f;
}

} // namespace

// The window as one thread sees it: every call lands on the UI thread in the order made, and only the
// current thread's status reaches the status text (a renewed thread's predecessor may still finish).
class TF_ProducaoAutomatizada::Adaptador : public JanelaLinha {
public:
    explicit Adaptador(TF_ProducaoAutomatizada* j) : janela(j) {}
    QPointer<TF_ProducaoAutomatizada> janela;
    TThreadLeitura* thread = nullptr;

    void definirStatus(const QString& texto) override {
        auto* t = thread;
        QMetaObject::invokeMethod(
            janela.data(),
            [j = janela, t, texto] {
                if (j && (j->thread_ == t || !j->thread_)) j->definirStatus(j->pnLigacoes->status(texto));
            },
            Qt::QueuedConnection);
    }
    void monitoragem(const QString& linha) override {
        qCDebug(lcCycle) << linha;
        // An idle PLC line logs on every poll: with the log panel off, nothing crosses to the UI thread.
        if (!janela || !janela->monitorando_) return;
        QMetaObject::invokeMethod(
            janela.data(), [j = janela, linha] { if (j) j->Monitoragem(linha); }, Qt::QueuedConnection);
    }
    void atualizarGrade() override {
        QMetaObject::invokeMethod(
            janela.data(), [j = janela] { if (j) guarded([&] { j->ExecutaBotaoAtualizar(); }); },
            Qt::QueuedConnection);
    }
    void marcarErroThread(bool reinicia) override {
        auto* t = thread;
        QMetaObject::invokeMethod(
            janela.data(),
            [j = janela, t, reinicia] {
                if (j && j->thread_ == t) {
                    j->vErroThread = true;
                    j->vReiniciaThread = reinicia;
                }
            },
            Qt::QueuedConnection);
    }
    bool impressaoErro(int qtd, double idioma, const QString& numeroCaixa,
                       const Registro& linhaCaixa) override {
        // Runs on the reading thread: the label job reads the thread's own copies of the window's rows.
        return thread && ImprimirEtiquetaErro(thread->contexto(),
                                              linhaCaixa.vazio() ? thread->linhaProducao() : linhaCaixa, qtd,
                                              idioma, numeroCaixa);
    }
    DadosRecebidos& dados() override { return janela->dados_; }
    void estadoLigacao(const Ligacao& ligacao, EstadoLigacao estado) override {
        auto* t = thread;
        QMetaObject::invokeMethod(
            janela.data(),
            [j = janela, t, ligacao, estado] {
                if (j && (!t || j->thread_ == t)) j->ligacaoMudou(ligacao, estado);
            },
            Qt::QueuedConnection);
    }
    void caixaConcluida(const QString& vERRO, double pesoLiquido, double tempoProprioMs,
                        double idLoteEntrada) override {
        QMetaObject::invokeMethod(
            janela.data(),
            [j = janela, vERRO, pesoLiquido, tempoProprioMs, idLoteEntrada] {
                if (!j) return;
                if (!vERRO.isEmpty()) j->alerta_->tocar(AlertaOperador::Motivo::CaixaRejeitada);
                j->estatisticas_.registrar(vERRO, pesoLiquido, tempoProprioMs,
                                           EstatisticasLinha::Relogio::now(), idLoteEntrada);
                j->mostrarEstatisticas();
            },
            Qt::QueuedConnection);
    }
};


TF_ProducaoAutomatizada::TF_ProducaoAutomatizada(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("F_ProducaoAutomatizada"));
    setWindowTitle(QStringLiteral("Produção Automática - Conexão Balança/Leitor Serial"));
    setWindowFlags(Qt::Window | Qt::WindowSystemMenuHint | Qt::WindowMaximizeButtonHint |
                   Qt::WindowCloseButtonHint);
    resize(1024, 700);
    montarLayout();
    definirStatus(kParado);
    Q_Empresa.setSql(consultas::Q_Empresa());
    Q_ValidaTodasLinhasAplipack.setSql(consultas::Q_ValidaTodasLinhas());
    Q_ValidaTodasLinhasTorfresma.setSql(consultas::Q_ValidaTodasLinhas());
    Q_Parametros.setSql(consultas::Q_Parametros());
    Q_ParametrosProducao.setSql(SqlParametrizacaoPeriferico(false));
    Q_Processo.setSql(consultas::Q_Processo());
    MainTable.setSql(consultas::MainTable());
    bool ok = false;
    const int renovacao = qEnvironmentVariableIntValue("KORVA_RENEWAL_MS", &ok);
    TimerThread->setInterval(ok && renovacao > 0 ? renovacao : kRenovacaoPadraoMs);
}

TF_ProducaoAutomatizada::~TF_ProducaoAutomatizada() {
    pararEsperarThreads();
    if (F_ProducaoAutomatizada == this) F_ProducaoAutomatizada = nullptr;
}

void TF_ProducaoAutomatizada::montarLayout() {
    auto* raiz = new QVBoxLayout(this);
    raiz->setContentsMargins(0, 0, 0, 0);
    raiz->setSpacing(0);
    raiz->addWidget(montarCabecalho());
    raiz->addWidget(pnLigacoes = new PainelLigacoes(this));
    alerta_ = std::make_unique<AlertaOperador>();
    connect(pnLigacoes, &PainelLigacoes::ligacaoPerdida, this,
            [this] { alerta_->tocar(AlertaOperador::Motivo::LigacaoPerdida); });
    raiz->addWidget(montarFaixaEstatisticas());
    raiz->addLayout(montarGrade(), 1);
    raiz->addWidget(montarLog());
    raiz->addWidget(montarLegenda());
    criarTemporizadores();
    ligarSinais();
}

// The line, the date and the station, the progress text and the start button.
QFrame* TF_ProducaoAutomatizada::montarCabecalho() {
    Panel1 = new QFrame(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setFixedHeight(114);
    auto* topo = new QHBoxLayout(Panel1);
    auto* campos = new QVBoxLayout;
    auto rotulado = [&](const char* nome, const QString& texto, QWidget* campo) {
        auto* l = new QLabel(texto, Panel1);
        l->setObjectName(QLatin1String(nome));
        auto* linha = new QHBoxLayout;
        l->setMinimumWidth(150);
        linha->addWidget(l);
        linha->addWidget(campo, 1);
        campos->addLayout(linha);
    };
    DBLookupComboBox1 = new QComboBox(Panel1);
    DBLookupComboBox1->setObjectName(QStringLiteral("DBLookupComboBox1"));
    QFont f20 = DBLookupComboBox1->font();
    f20.setPixelSize(20);
    DBLookupComboBox1->setFont(f20);
    DBLookupComboBox1->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    DBLookupComboBox1->setMinimumContentsLength(12);
    rotulado("Label1", QStringLiteral("Linha de Produção"), DBLookupComboBox1);
    cxDateEdit1 = new EditorData(Panel1);
    cxDateEdit1->setObjectName(QStringLiteral("cxDateEdit1"));
    cxDateEdit1->setDisplayFormat(QStringLiteral("dd/MM/yyyy"));
    cxDateEdit1->setCalendarPopup(true);
    rotulado("Label2", QStringLiteral("Data de Produção"), cxDateEdit1);
    edtestacao = new QLineEdit(Panel1);
    edtestacao->setObjectName(QStringLiteral("edtestacao"));
    edtestacao->setEnabled(false);
    rotulado("Label3", QStringLiteral("Estação de Trabalho"), edtestacao);
    topo->addLayout(campos, 2);

    edtprogresso = new QLineEdit(Panel1);
    edtprogresso->setObjectName(QStringLiteral("edtprogresso"));
    edtprogresso->setReadOnly(true);
    QFont f32 = edtprogresso->font();
    f32.setPixelSize(32);
    edtprogresso->setFont(f32);
    edtprogresso->installEventFilter(this);
    topo->addWidget(edtprogresso, 3);

    pnInicio = new QFrame(Panel1);
    pnInicio->setObjectName(QStringLiteral("pnInicio"));
    pnInicio->setFixedWidth(160);
    auto* li = new QVBoxLayout(pnInicio);
    li->setContentsMargins(0, 0, 0, 0);
    btnInicio = new QPushButton(kIniciar, pnInicio);
    btnInicio->setObjectName(QStringLiteral("btnInicio"));
    btnInicio->setFlat(true);
    btnInicio->setFont(f20);
    btnInicio->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    li->addWidget(btnInicio);
    topo->addWidget(pnInicio);
    return Panel1;
}

// The day's records and the buttons beside them.
QLayout* TF_ProducaoAutomatizada::montarGrade() {
    auto* meio = new QHBoxLayout;
    cxGrid1DBTableView1 = new QTableView(this);
    cxGrid1DBTableView1->setObjectName(QStringLiteral("cxGrid1DBTableView1"));
    modelo_ = new ModeloMainTable(this);
    cxGrid1DBTableView1->setModel(modelo_);
    grade_ = new GradeProducao(modelo_, cxDateEdit1, this);
    grade_->linhaAtual = [this] {
        return Q_Empresa.eof() ? Variant(0)
                               : Q_Empresa.fieldByName(QStringLiteral("ID_LINHA_PRODUCAO")).value();
    };
    grade_->empresaAtual = [this] {
        return Q_Empresa.eof() ? Variant() : Q_Empresa.fieldByName(QStringLiteral("CODIGO_EMPRESA")).value();
    };
    cxGrid1DBTableView1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    cxGrid1DBTableView1->setSelectionMode(QAbstractItemView::NoSelection);
    cxGrid1DBTableView1->verticalHeader()->setVisible(false);
    ajustarColunasGrade();
    new GradeMensagens(cxGrid1DBTableView1, grade_, this);
    meio->addWidget(cxGrid1DBTableView1, 1);
    auto* Panel2 = new QFrame(this);
    Panel2->setObjectName(QStringLiteral("Panel2"));
    auto* l2 = new QVBoxLayout(Panel2);
    btnatualizar = new QPushButton(QStringLiteral("Atualizar"), Panel2);
    btnatualizar->setObjectName(QStringLiteral("btnatualizar"));
    btnatualizar->setToolTip(QStringLiteral("Atualiza Informações"));
    btnTabelaErros = new QPushButton(QStringLiteral("Erros"), Panel2);
    btnTabelaErros->setObjectName(QStringLiteral("btnTabelaErros"));
    btnTabelaErros->setToolTip(QStringLiteral("Tabela de Erros PLC/ERP"));
    l2->addWidget(btnatualizar);
    l2->addWidget(btnTabelaErros);
    reimpressao_ =
        new ReimpressaoEtiquetas(this, {cxGrid1DBTableView1, modelo_, [this] { return contextoAtual(); },
                                        [this] { atualizarGrade(false); },
                                        [this](double entrada) {
                                            if (estatisticas_.etiquetaReimpressa(entrada))
                                                mostrarEstatisticas();
                                        }});
    l2->addWidget(reimpressao_->btnReimprimirCaixa);
    l2->addWidget(reimpressao_->btnReimprimirTodas);
    l2->addStretch();
    meio->addWidget(Panel2);
    return meio;
}

// The diagnostic log, hidden until monitoring is switched on.
QFrame* TF_ProducaoAutomatizada::montarLog() {
    pnlLog = new QFrame(this);
    pnlLog->setObjectName(QStringLiteral("pnlLog"));
    pnlLog->setFixedHeight(83);
    auto* ll = new QVBoxLayout(pnlLog);
    ll->setContentsMargins(0, 0, 0, 0);
    mmMonitorar = new QPlainTextEdit(pnlLog);
    mmMonitorar->setObjectName(QStringLiteral("mmMonitorar"));
    mmMonitorar->setReadOnly(true);
    // Every step of every box writes a line: a day's run would fill the memory.
    mmMonitorar->setMaximumBlockCount(kLinhasLog);
    mmMonitorar->setVisible(false);
    ll->addWidget(mmMonitorar);
    pnlLog->setVisible(false);
    return pnlLog;
}

// The colours' legend and the hidden check boxes.
QFrame* TF_ProducaoAutomatizada::montarLegenda() {
    auto* pnLegenda = new QFrame(this);
    pnLegenda->setObjectName(QStringLiteral("pnLegenda"));
    pnLegenda->setFixedHeight(21);
    auto* lg = new QHBoxLayout(pnLegenda);
    lg->setContentsMargins(4, 0, 4, 0);
    auto* legendas = new QLabel(QStringLiteral("Legendas:"), pnLegenda);
    QFont negrito = legendas->font();
    negrito.setBold(true);
    legendas->setFont(negrito);
    lg->addWidget(legendas);
    lg->addWidget(swatch(QStringLiteral("pnERROR_9999"), ModeloMainTable::corErroGeral, pnLegenda));
    lg->addWidget(new QLabel(QStringLiteral("Erros gerais"), pnLegenda));
    lg->addWidget(swatch(QStringLiteral("pnERROR_0005"), ModeloMainTable::corCaixaUtilizada, pnLegenda));
    lg->addWidget(new QLabel(QStringLiteral("Caixa já utilizada"), pnLegenda));
    lg->addWidget(swatch(QStringLiteral("pnSemEtiqueta"), ModeloMainTable::corSemEtiqueta, pnLegenda));
    lg->addWidget(new QLabel(QStringLiteral("Em estoque, sem etiqueta"), pnLegenda));
    lg->addStretch();
    cbMonitorar = new QCheckBox(QStringLiteral("Monitorar"), pnLegenda);
    cbMonitorar->setObjectName(QStringLiteral("cbMonitorar"));
    cbMonitorar->setVisible(false);
    cbReiniciaThread = new QCheckBox(QStringLiteral("Reiniciar Processo Automaticamente"), pnLegenda);
    cbReiniciaThread->setObjectName(QStringLiteral("cbReiniciaThread"));
    cbReiniciaThread->setVisible(false);
    lg->addWidget(cbMonitorar);
    lg->addWidget(cbReiniciaThread);
    return pnLegenda;
}

void TF_ProducaoAutomatizada::criarTemporizadores() {
    TimerThread = new QTimer(this);
    TimerThread->setObjectName(QStringLiteral("TimerThread"));
    relogioEstatisticas_ = new QTimer(this);
    relogioEstatisticas_->setInterval(1000);
    connect(relogioEstatisticas_, &QTimer::timeout, this, [this] { mostrarEstatisticas(); });
    // The refresh after a box waits a moment and serves every box done meanwhile: painting the grid
    // right after a reply would hold the controller's next message, which this thread reads.
    atualizacaoPendente_ = new QTimer(this);
    atualizacaoPendente_->setSingleShot(true);
    atualizacaoPendente_->setInterval(kAtrasoAtualizacaoMs);
    connect(atualizacaoPendente_, &QTimer::timeout, this,
            [this] { guarded([&] { atualizarGradeAposCaixa(); }); });
}

void TF_ProducaoAutomatizada::ligarSinais() {
    connect(btnInicio, &QPushButton::clicked, this, [this] { guarded([&] { btnInicioClick(); }); });
    connect(btnatualizar, &QPushButton::clicked, this, [this] { guarded([&] { btnatualizarClick(); }); });
    connect(btnTabelaErros, &QPushButton::clicked, this, [this] { guarded([&] { btnTabelaErrosClick(); }); });
    connect(TimerThread, &QTimer::timeout, this, [this] { guarded([&] { TimerThreadTimer(); }); });
    connect(DBLookupComboBox1, &QComboBox::activated, this, [this](int linha) {
        guarded([&] {
            Q_Empresa.first();
            for (int i = 0; i < linha && !Q_Empresa.eof(); ++i) Q_Empresa.next();
            Q_EmpresaAfterScroll();
        });
    });
    connect(cxDateEdit1, &QDateEdit::dateChanged, this, [this] { guarded([&] { AtualizarBotaoInicio(); }); });
    connect(cbMonitorar, &QCheckBox::toggled, this, [this](bool on) {
        monitorando_ = on;
        if (on) mmMonitorar->clear();
        mmMonitorar->setVisible(on);
        pnlLog->setVisible(on);
    });
}

QFrame* TF_ProducaoAutomatizada::montarFaixaEstatisticas() {
    pnEstatisticas = new QFrame(this);
    pnEstatisticas->setObjectName(QStringLiteral("pnEstatisticas"));
    auto* faixa = new QHBoxLayout(pnEstatisticas);
    faixa->setContentsMargins(4, 2, 4, 2);
    faixa->setSpacing(4);
    // Large enough to be read from a few metres down the line; the colours are the start panel's and
    // the rejected rows'.
    QFont titulo = pnEstatisticas->font();
    titulo.setPixelSize(12);
    QFont valor = titulo;
    valor.setPixelSize(26);
    valor.setBold(true);
    auto celula = [&](const char* nome, const QString& texto, const QColor& fundo, const QColor& letra,
                      int esticar) {
        auto* c = new QFrame(pnEstatisticas);
        c->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        c->setAutoFillBackground(true);
        QPalette p = c->palette();
        p.setColor(QPalette::Window, fundo);
        p.setColor(QPalette::WindowText, letra);
        c->setPalette(p);
        auto* l = new QVBoxLayout(c);
        l->setContentsMargins(6, 1, 6, 2);
        l->setSpacing(0);
        auto* t = new RotuloElidido(c);
        t->setText(texto);
        t->setFont(titulo);
        auto* v = new RotuloElidido(c);
        v->setObjectName(QLatin1String(nome));
        v->setFont(valor);
        l->addWidget(t);
        l->addWidget(v);
        faixa->addWidget(c, esticar);
        return v;
    };
    const QColor branco(Qt::white), preto(Qt::black);
    lbCaixasMinuto = celula("lbCaixasMinuto", QStringLiteral("Caixas/min (último minuto / desde o início)"),
                            branco, preto, 4);
    lbAceitas = celula("lbAceitas", QStringLiteral("Aceitas"), kVerde, branco, 2);
    lbRejeitadas = celula("lbRejeitadas", QStringLiteral("Rejeitadas"), branco, preto, 5);
    // In stock without their label (the legend says so in full): not rejected, waiting for a reprint.
    lbSemEtiqueta = celula("lbSemEtiqueta", QStringLiteral("Sem etiqueta"), branco, preto, 2);
    lbSemEtiqueta->parentWidget()->setToolTip(QStringLiteral("Em estoque, sem etiqueta"));
    lbUltimoLiquido = celula("lbUltimoLiquido", QStringLiteral("Último líquido"), branco, preto, 3);
    lbTempoProprio = celula("lbTempoProprio", QStringLiteral("Tempo próprio"), branco, preto, 2);
    return pnEstatisticas;
}

void TF_ProducaoAutomatizada::mostrarEstatisticas() {
    const auto agora = EstatisticasLinha::Relogio::now();
    const EstatisticasLinha::Faixa f = estatisticas_.faixa(agora);
    lbCaixasMinuto->setText(f.caixasMinuto);
    lbAceitas->setText(f.aceitas);
    lbRejeitadas->setText(f.rejeitadas);
    lbUltimoLiquido->setText(f.ultimoLiquido);
    lbTempoProprio->setText(f.tempoProprio);
    pnEstatisticas->setToolTip(estatisticas_.caixas() ? estatisticas_.texto(agora) : QString());
    // Red is for a line that rejects: none rejected is plain.
    QWidget* celula = lbRejeitadas->parentWidget();
    QPalette p = celula->palette();
    p.setColor(QPalette::Window,
               estatisticas_.rejeitadas() > 0 ? ModeloMainTable::corErroGeral : QColor(Qt::white));
    celula->setPalette(p);
    lbSemEtiqueta->setText(f.semEtiqueta);
    QWidget* semEtiqueta = lbSemEtiqueta->parentWidget();
    p = semEtiqueta->palette();
    p.setColor(QPalette::Window,
               estatisticas_.semEtiqueta() > 0 ? ModeloMainTable::corSemEtiqueta : QColor(Qt::white));
    semEtiqueta->setPalette(p);
}

void TF_ProducaoAutomatizada::ajustarColunasGrade() {
    QTableView* grade = cxGrid1DBTableView1;
    QHeaderView* titulos = grade->horizontalHeader();
    const QFontMetrics fm = grade->fontMetrics();
    const int margem =
        2 * (grade->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, grade) + 1) + 4;
    const QString peso = formatFloat(QStringLiteral(",0.000;-,0.000"), -9999.999);
    const QString data = QStringLiteral("20:00:00"); // the time alone: the date editor gives the day
    // The widest text of each column: a time, a 10-digit pre-label, a 9-digit product, weights,
    // pieces, an 8-digit order and a 12-digit box number. The description and the message share the rest.
    const QString amostras[] = {
        data,                                                   // Registro
        QStringLiteral("0000000000"),                           // Serial
        QStringLiteral("000000000"),                            // Produto
        QString(),                                              // Descrição
        peso,                                                   // Peso Bruto
        formatFloat(QStringLiteral(",0.000;-,0.000"), -99.999), // Tara
        peso,                                                   // Peso Liquido
        QStringLiteral("000"),                                  // Qtd
        QStringLiteral("00000000"),                             // OP
        QStringLiteral("000000000000"),                         // Número
        QString(),                                              // Mensagem
    };
    for (int i = 0; i < modelo_->columnCount(); ++i) {
        int largura = titulos->sectionSizeHint(i);
        if (i < int(std::size(amostras)) && !amostras[i].isEmpty())
            largura = std::max(largura, fm.horizontalAdvance(amostras[i]) + margem);
        titulos->resizeSection(i, largura);
    }
    titulos->setStretchLastSection(true);
    grade->setWordWrap(false);
    grade->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    grade->verticalHeader()->setDefaultSectionSize(fm.height() + 6);
    grade->viewport()->installEventFilter(this);
}

bool TF_ProducaoAutomatizada::eventFilter(QObject* o, QEvent* e) {
    if (o == edtprogresso && e->type() == QEvent::Resize) ajustarFonteStatus();
    if (cxGrid1DBTableView1 && o == cxGrid1DBTableView1->viewport() && e->type() == QEvent::Resize) {
        // The description takes a third of what the fixed columns leave, never the message's (last)
        // room, which takes the rest and wraps.
        QHeaderView* titulos = cxGrid1DBTableView1->horizontalHeader();
        constexpr int descricao = 3, mensagem = 10;
        int fixas = 0;
        for (int i = 0; i < mensagem; ++i)
            if (i != descricao) fixas += titulos->sectionSize(i);
        const int resto = cxGrid1DBTableView1->viewport()->width() - fixas;
        const int espacoMensagem = fontMetrics().horizontalAdvance(QLatin1Char('x')) * kLetrasMensagem;
        titulos->resizeSection(descricao, std::clamp(std::min(resto / 3, resto - espacoMensagem),
                                                     titulos->sectionSizeHint(descricao), 280));
    }
    return QDialog::eventFilter(o, e);
}

void TF_ProducaoAutomatizada::ajustarBotoesJanela(bool rodando) {
    const Qt::WindowFlags f =
        Qt::Window | Qt::WindowMaximizeButtonHint |
        (rodando ? Qt::CustomizeWindowHint | Qt::WindowTitleHint : Qt::WindowSystemMenuHint);
    // Changed on the shown window itself: setWindowFlags would hide it, ending a modal run.
    overrideWindowFlags(f);
    if (QWindow* w = windowHandle()) w->setFlags(f);
}

void TF_ProducaoAutomatizada::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    if (mostrada_) return;
    mostrada_ = true;
    bool aberta = false;
    guarded([&] {
        FormShow();
        aberta = true;
    });
    if (!aberta) aberturaFalhou();
}

void TF_ProducaoAutomatizada::aberturaFalhou() {
    // The operator has seen the error once. Half-opened queries would only raise it again, or run a
    // line on another line's parameters: nothing here starts or refreshes until the window is reopened.
    falhaAbertura_ = true;
    AtualizarBotaoInicio();
    btnInicio->setText(QStringLiteral("Reabra a\njanela"));
    btnatualizar->setEnabled(false);
    DBLookupComboBox1->setEnabled(false);
    cxDateEdit1->setEnabled(false);
    definirStatus(QStringLiteral("Falha ao abrir a janela"));
}

void TF_ProducaoAutomatizada::FormShow() {
    setWindowFlags(Qt::Window | Qt::WindowSystemMenuHint | Qt::WindowMaximizeButtonHint);
    setWindowState(windowState() | Qt::WindowMaximized);
    if (!isVisible()) show();

    Q_Empresa.close();
    Q_Empresa.open();
    DBLookupComboBox1->clear();
    for (Q_Empresa.first(); !Q_Empresa.eof(); Q_Empresa.next())
        DBLookupComboBox1->addItem(Q_Empresa.fieldByName(QStringLiteral("DESCRICAO")).asString(),
                                   double(Q_Empresa.fieldByName(QStringLiteral("ID_LINHA_PRODUCAO")).asFloat()));
    Q_Empresa.first();
    // No line is chosen when the window opens: the operator picks one, so F10 alone starts nothing.
    DBLookupComboBox1->setCurrentIndex(-1);

    for (auto* q : {&Q_ValidaTodasLinhasAplipack, &Q_ValidaTodasLinhasTorfresma}) {
        q->close();
        q->setParam(QStringLiteral("fornecedor"), q == &Q_ValidaTodasLinhasAplipack ? QStringLiteral("Aplipack")
                                                                                    : QStringLiteral("Torfresma"));
        q->open();
    }
    const bool asuan = !Q_Empresa.isEmpty() &&
                       Q_Empresa.fieldByName(QStringLiteral("FORNECEDOR_ESTEIRA_AUTOMAT")).asString() ==
                           QLatin1String("Asuan");
    setWindowTitle(asuan ? QStringLiteral("Produção Automática - Asuan")
                         : QStringLiteral("Produção Automática - Conexão Balança/Leitor Serial"));
    cxDateEdit1->setDate(DataHoraServidor().date().toQDateTime().date());
    edtestacao->setText(NomeEstacao());
    if (!Q_Empresa.isEmpty()) Q_EmpresaAfterScroll();
    if (Q_Parametros.active() && !Q_Parametros.isEmpty()) {
        // The plant's production day: a day that starts after midnight still holds the small hours.
        const QDate dia =
            diaDeProducao(DateTime::fromQDateTime(cxDateEdit1->date().startOfDay()),
                          Q_Parametros.fieldByName(QStringLiteral("HORA_TRANSACAO")).asString(),
                          Q_Parametros.fieldByName(QStringLiteral("HORA_INICIO_DIA")).asString())
                .toQDateTime()
                .date();
        cxDateEdit1->setDate(dia);
    }
    grade_->definirDiaAtual(cxDateEdit1->date());
    AtualizarBotaoInicio();
    definirStatus(QStringLiteral("Aguardando iniciar o processo..."));
    TimerThread->stop();
}

void TF_ProducaoAutomatizada::abrirParametrosDaEmpresa() {
    // Reopened on every line change: a line of another company needs its own movement types.
    const Variant empresa = Q_Empresa.fieldByName(QStringLiteral("CODIGO_EMPRESA")).value();
    Q_Parametros.close();
    Q_Parametros.setParam(QStringLiteral("codigo_empresa"), empresa);
    Q_Parametros.open();
    Q_ParametrosProducao.close();
    Q_ParametrosProducao.setParam(QStringLiteral("CODIGO_EMPRESA"), empresa);
    Q_ParametrosProducao.setParam(QStringLiteral("NOME_ESTACAO"), edtestacao->text());
    Q_ParametrosProducao.setParam(QStringLiteral("ITEM_BALANCA"), 0);
    Q_ParametrosProducao.open();
}

void TF_ProducaoAutomatizada::Q_EmpresaAfterScroll() {
    AtualizarBotaoInicio();
    Q_Processo.close();
    Q_Processo.setParam(QStringLiteral("ID_LINHA_PRODUCAO"),
                        Q_Empresa.fieldByName(QStringLiteral("ID_LINHA_PRODUCAO")).value());
    Q_Processo.open();
    abrirParametrosDaEmpresa();
}

void TF_ProducaoAutomatizada::AtualizarBotaoInicio() {
    const bool pronto = !falhaAbertura_ && !edtestacao->text().isEmpty() &&
                        !DBLookupComboBox1->currentText().isEmpty() && !cxDateEdit1->vazia();
    if (pronto) {
        pnInicio->setEnabled(true);
        pintarPainel(pnInicio, btnInicio->text() == kParar ? kVermelhoParar : kVerde);
    } else {
        pnInicio->setEnabled(false);
        pintarPainel(pnInicio, QColor(0xa0, 0xa0, 0xa4));
    }
}

void TF_ProducaoAutomatizada::definirStatus(const QString& texto) {
    edtprogresso->setText(texto);
    ajustarFonteStatus();
    // Longer than the box even at the smallest size: its start shows, the whole text is in the tip.
    edtprogresso->setCursorPosition(0);
    edtprogresso->setToolTip(texto);
    // edtprogressoChange
    QPalette p = edtprogresso->palette();
    p.setColor(QPalette::Text, texto == kParado ? Qt::red : Qt::black);
    edtprogresso->setPalette(p);
}

void TF_ProducaoAutomatizada::ligacaoMudou(const Ligacao& ligacao, EstadoLigacao estado) {
    if (pnLigacoes->definir(ligacao, estado)) definirStatus(pnLigacoes->status());
}

void TF_ProducaoAutomatizada::ajustarFonteStatus() {
    // The whole status is read from a few metres: as large as the box lets it be, down to a size
    // still read at the line. A few measurements per text, not per paint.
    const QString texto = edtprogresso->text();
    const int largura = edtprogresso->contentsRect().width() - 2 * kMargemStatus;
    QFont f = edtprogresso->font();
    int tamanho = kFonteStatusMaxima;
    f.setPixelSize(tamanho);
    int avanco = QFontMetrics(f).horizontalAdvance(texto);
    if (avanco > largura && avanco > 0) {
        tamanho = std::max(kFonteStatusMinima, tamanho * largura / avanco);
        f.setPixelSize(tamanho);
        while (tamanho > kFonteStatusMinima && QFontMetrics(f).horizontalAdvance(texto) > largura)
            f.setPixelSize(--tamanho);
    }
    if (edtprogresso->font().pixelSize() != tamanho) edtprogresso->setFont(f);
}

void TF_ProducaoAutomatizada::btnInicioClick() {
    if (construindo_ || fechando_ || falhaAbertura_) return;
    if (btnInicio->text() != kIniciar) {
        vReiniciaThread = false;
        ControlarProcesso(false);
        return;
    }
    // A line runs only on the schema it was built for: on another, a statement would fail mid-box, or
    // worse, do something else.
    if (const int versao = VersaoEsquemaBanco(); versao != kVersaoEsquemaBanco) {
        qCWarning(lcCycle) << "plant schema version" << versao << "needed" << kVersaoEsquemaBanco;
        definirStatus(kParado);
        showWarning(QStringLiteral(".:: Advertência ::."), mensagemVersaoEsquema(versao, idiomaAplicado()));
        return;
    }
    // A run starts with no controller message taken: a box the previous run took but never finished
    // (the database went away under it) is taken again when the controller resends it. Cleared before
    // the set-up connects, so the first message of the new connection is kept.
    dados_.alterar([](DadosRecebidos::Campos& c) {
        c.vRetornossClientAutomatizacao.clear();
        c.vRetornossServerAutomatizacao.clear();
        c.vControleValor.clear();
    });
    // A line runs in one monitor only: a second one is told who runs it and opens nothing.
    const Registro linha = Registro::daLinhaAtual(Q_Empresa);
    const QString recusa = travaLinha_.tomar(int(linha.inteiro(QStringLiteral("ID_LINHA_PRODUCAO"))),
                                             linha.texto(QStringLiteral("DESCRICAO")), edtestacao->text());
    if (!recusa.isEmpty()) {
        showWarning(QStringLiteral(".:: Advertência ::."), recusa);
        return;
    }
    TThreadLeitura* t = nullptr;
    try {
        t = construirThread();
    } catch (...) {
        liberarLinhaSeParada();
        throw;
    }
    if (!t) {
        liberarLinhaSeParada();
        return;
    }
    if (const auto p = caixasPendentes_.find(t->contexto().idLinhaSelecionada); p != caixasPendentes_.end()) {
        t->retomarPendente(std::move(p->second));
        caixasPendentes_.erase(p);
    }
    estatisticas_.iniciar(EstatisticasLinha::Relogio::now());
    mostrarEstatisticas();
    relogioEstatisticas_->start();
    threads_ << t;
    connect(t, &QThread::finished, this, [this, t] { ExecutarDepoisThread(t); });
    thread_ = t;
    ControlarProcesso(true);
}

ContextoLinha TF_ProducaoAutomatizada::contextoAtual() {
    ContextoLinha ctx;
    ctx.linhaSelecionada = Registro::daLinhaAtual(Q_Empresa);
    ctx.idLinhaSelecionada = int(ctx.linhaSelecionada.inteiro(QStringLiteral("ID_LINHA_PRODUCAO")));
    ctx.parametros = Registro::daLinhaAtual(Q_Parametros);
    ctx.parametrosProducao = Registro::daLinhaAtual(Q_ParametrosProducao);
    ctx.processo = Registro::daLinhaAtual(Q_Processo);
    ctx.estacao = edtestacao->text();
    ctx.reiniciaThread = cbReiniciaThread->isChecked();
    Q_ValidaTodasLinhasAplipack.first();
    Q_ValidaTodasLinhasTorfresma.first();
    ctx.todasAplipack = Registro::daLinhaAtual(Q_ValidaTodasLinhasAplipack);
    ctx.todasTorfresma = Registro::daLinhaAtual(Q_ValidaTodasLinhasTorfresma);
    return ctx;
}

TThreadLeitura* TF_ProducaoAutomatizada::construirThread() {
    const ContextoLinha ctx = contextoAtual();
    mmMonitorar->clear();
    auto adaptador = std::make_unique<Adaptador>(this);
    TThreadLeitura* t = nullptr;
    construindo_ = true;
    try {
        t = new TThreadLeitura(ctx, *adaptador, this);
    } catch (...) {
        construindo_ = false;
        throw; // Abort after the operator was told; errors reach the application-wide handler
    }
    construindo_ = false;
    adaptador->thread = t;
    adaptadores_[t] = std::move(adaptador);
    if (!t->erroPreparacao().isEmpty()) {
        // A line whose set-up failed stays stopped, with what was opened closed again, and the
        // operator sees why (the server connection's failure has told them already).
        const QString erro = t->erroPreparacao();
        t->DesconectarThread();
        adaptadores_.erase(t);
        delete t;
        vErroThread = true;
        vReiniciaThread = false;
        definirStatus(kParado);
        if (!erro.startsWith(QLatin1String("ERROR_9995"))) showWarning(QStringLiteral(".:: Advertência ::."), erro);
        return nullptr;
    }
    return t;
}

void TF_ProducaoAutomatizada::ControlarProcesso(bool iniciar) {
    if (iniciar) {
        ajustarBotoesJanela(true);
        vErroThread = false;
        vReiniciaThread = cbReiniciaThread->isChecked();
        definirStatus(QStringLiteral("Aguardando a pesagem..."));
        btnInicio->setText(kParar);
        pintarPainel(pnInicio, kVermelhoParar);
        if (thread_ && thread_->tipoLinha().renovaPeriodicamente()) TimerThread->start();
        if (thread_) {
            thread_->LimparVariaveis();
            thread_->relerConstantes();
            const Variant v = LerConfiguracao(QStringLiteral("utiliza_rendimento"));
            thread_->utiliza_rendimento = v.isEmptyOrNull() ? Variant(0) : v;
            if (!thread_->isRunning() && !thread_->isFinished()) thread_->start();
        }
        DBLookupComboBox1->setEnabled(false);
        cxDateEdit1->setEnabled(false);
        pnLigacoes->iniciar(DBLookupComboBox1->currentText());
        pnLigacoes->status(edtprogresso->text());
        // From here on the grid follows the production day, boxes or not.
        grade_->definirRodando(true, Q_Parametros.active() && !Q_Parametros.isEmpty()
                                         ? Q_Parametros.fieldByName(QStringLiteral("HORA_INICIO_DIA")).asString()
                                         : QString());
        return;
    }
    ajustarBotoesJanela(false);
    pnLigacoes->limpar();
    relogioEstatisticas_->stop();
    grade_->definirRodando(false);
    definirStatus(kParado);
    btnInicio->setText(kIniciar);
    pintarPainel(pnInicio, kVerde);
    if (thread_ && thread_->tipoLinha().renovaPeriodicamente()) TimerThread->stop();
    if (sucessor_) {
        // Stopped during a renewal: the predecessor is already ending; its successor never starts.
        descartarSucessor();
    }
    if (thread_) thread_->pararAutomacao();
    if (thread_ && !thread_->paradaSolicitada()) {
        thread_->DesconectarThread();
        thread_->solicitarParada();
    }
    Monitoragem(QStringLiteral("Finalizando Processo"));
    DBLookupComboBox1->setEnabled(true);
    cxDateEdit1->setEnabled(true);
}

void TF_ProducaoAutomatizada::ExecutarDepoisThread(TThreadLeitura* Sender) {
    if (Sender == antecessor_) iniciarSucessor(Sender);
    // A box the run ended inside that no successor took over waits for the line's next start.
    if (auto p = Sender->tomarPendente())
        caixasPendentes_[Sender->contexto().idLinhaSelecionada] = std::move(*p);
    const bool atual = thread_ == Sender;
    // After a renewal the predecessor ends while its successor runs: leave the window to the successor.
    if (atual) {
        const bool porSi = btnInicio->text() == kParar && !fechando_; // nobody pressed "Parar" or closed
        definirStatus(kParado);
        if (vErroThread) ControlarProcesso(false);
        thread_ = nullptr;
        if (btnInicio->text() == kParar) {
            // The run ended on its own (an error, a lost device): the line is stopped.
            ControlarProcesso(false);
        }
        if (porSi) alerta_->tocar(AlertaOperador::Motivo::LinhaParou);
    }
    threads_.removeAll(Sender);
    adaptadores_.erase(Sender);
    Sender->wait(); // finished is emitted just before the thread really ends
    delete Sender;
    liberarLinhaSeParada();
}

void TF_ProducaoAutomatizada::liberarLinhaSeParada() {
    if (threads_.isEmpty() && !thread_ && !sucessor_) travaLinha_.liberar();
}

void TF_ProducaoAutomatizada::TimerThreadTimer() {
    if (construindo_ || fechando_ || sucessor_) return;
    if (!thread_ || !thread_->tipoLinha().renovaPeriodicamente()) {
        btnInicioClick();
        btnInicioClick();
        return;
    }
    // The renewal hands the line over at a box boundary: the successor connects now and starts only
    // once its predecessor has finished its box and let go of the PLC, taking over its last record.
    // A link that is down is being reached again by the running thread: a new set-up now would only
    // fail on it and stop the line. The renewal waits for the next tick.
    if (pnLigacoes->algumaFora()) return;
    TThreadLeitura* anterior = thread_;
    TThreadLeitura* novo = construirThread();
    if (!novo) {
        ControlarProcesso(false);
        alerta_->tocar(AlertaOperador::Motivo::LinhaParou);
        return;
    }
    threads_ << novo;
    connect(novo, &QThread::finished, this, [this, novo] { ExecutarDepoisThread(novo); });
    sucessor_ = novo;
    antecessor_ = anterior;
    thread_ = novo;
    anterior->pararAutomacao();
    anterior->solicitarParada();
}

void TF_ProducaoAutomatizada::iniciarSucessor(TThreadLeitura* anterior) {
    TThreadLeitura* novo = sucessor_;
    sucessor_ = nullptr;
    antecessor_ = nullptr;
    if (!novo || novo != thread_) return;
    novo->herdarDe(*anterior);
    ControlarProcesso(true);
}

void TF_ProducaoAutomatizada::descartarSucessor() {
    TThreadLeitura* novo = sucessor_;
    sucessor_ = nullptr;
    antecessor_ = nullptr;
    if (!novo) return;
    // Never started: it has no run to end, so it is released here.
    if (thread_ == novo) thread_ = nullptr;
    threads_.removeAll(novo);
    novo->pararAutomacao();
    adaptadores_.erase(novo);
    delete novo;
}

int TF_ProducaoAutomatizada::threadsAtivas() const { return int(threads_.size()); }

TThreadLeitura* TF_ProducaoAutomatizada::threadAtual() const { return thread_; }

void TF_ProducaoAutomatizada::setIntervaloRenovacao(int ms) { TimerThread->setInterval(ms); }

bool TF_ProducaoAutomatizada::selecionarLinha(int idLinha) {
    int i = 0;
    for (Q_Empresa.first(); !Q_Empresa.eof(); Q_Empresa.next(), ++i) {
        if (Q_Empresa.fieldByName(QStringLiteral("ID_LINHA_PRODUCAO")).asInteger() == idLinha) {
            DBLookupComboBox1->setCurrentIndex(i);
            Q_EmpresaAfterScroll();
            return true;
        }
    }
    Q_Empresa.first();
    return false;
}

void TF_ProducaoAutomatizada::btnatualizarClick() {
    if (falhaAbertura_) return;
    // The operator's way to make a running line take the plant's changed settings.
    if (thread_) thread_->relerConstantes();
    atualizarGrade(false);
}

void TF_ProducaoAutomatizada::ExecutaBotaoAtualizar() {
    // Each refresh holds this thread (the controller's messages and replies) and the line's connection.
    // Boxes back to back move it on to the first quiet 150 ms; after a second of them it runs here, just
    // after a box was answered, while the controller is busy with its next one, not in the middle of it.
    if (!atualizacaoPendente_->isActive()) {
        atualizacaoPedida_.start();
    } else if (atualizacaoPedida_.elapsed() >= kAtrasoMaximoAtualizacaoMs) {
        atualizarGradeAposCaixa();
        return;
    }
    atualizacaoPendente_->start(kAtrasoAtualizacaoMs);
}

void TF_ProducaoAutomatizada::atualizarGradeAposCaixa() {
    atualizarGrade(true);
}

void TF_ProducaoAutomatizada::atualizarGrade(bool soNovos) {
    atualizacaoPendente_->stop();
    grade_->atualizar(soNovos);
}

bool TF_ProducaoAutomatizada::gradeLendo() const {
    return grade_->lendo();
}

void TF_ProducaoAutomatizada::btnTabelaErrosClick() { btnTabelaErrosExecutar(this); }

void TF_ProducaoAutomatizada::Monitoragem(const QString& FMsg) {
    if (QThread::currentThread() != thread()) {
        QMetaObject::invokeMethod(this, [this, FMsg] { Monitoragem(FMsg); }, Qt::QueuedConnection);
        return;
    }
    if (!cbMonitorar->isChecked()) return;
    mmMonitorar->appendPlainText(QDateTime::currentDateTime().toString(QStringLiteral("dd/MM/yyyy hh:mm:ss:zzz")) +
                                 QStringLiteral(": ") + FMsg);
}

void TF_ProducaoAutomatizada::keyPressEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_F10) {
        if (pnInicio->isEnabled()) guarded([&] { btnInicioClick(); });
        return;
    }
    if (e->key() == Qt::Key_Escape) return; // the monitor closes through its close, which stops the line
    QDialog::keyPressEvent(e);
}

void TF_ProducaoAutomatizada::closeEvent(QCloseEvent* e) {
    // While the line runs the operator's close (title bar, window manager) is refused: the line stops
    // with "Parar". A close asked by the program (the host, the library's exit) stops and waits.
    if (construindo_ || (e->spontaneous() && btnInicio->text() == kParar)) {
        e->ignore();
        if (!construindo_)
            showWarning(QStringLiteral(".:: Advertência ::."),
                        QStringLiteral("A linha está em produção. Para fechar a janela, pare o processo com "
                                       "\"Parar\" (F10)."));
        return;
    }
    QDialog::closeEvent(e);
}

void TF_ProducaoAutomatizada::done(int r) {
    if (construindo_) return;
    pararEsperarThreads();
    QDialog::done(r);
}

void TF_ProducaoAutomatizada::pararEsperarThreads() {
    fechando_ = true;
    if (reimpressao_) reimpressao_->esperar();
    TimerThread->stop();
    descartarSucessor();
    if (thread_ && !thread_->paradaSolicitada()) {
        thread_->DesconectarThread();
        thread_->solicitarParada();
    }
    for (auto* t : threads_) t->solicitarParada();
    // Wait with the event loop running: a thread may be waiting for a label job or a message box on
    // this thread, and its end handler is queued here.
    while (!threads_.isEmpty()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        if (!threads_.isEmpty()) QThread::msleep(5);
    }
    thread_ = nullptr;
    fechando_ = false;
}

} // namespace korva
