/*
 * Builds the dialog for one grid row. The constructor copies the texts it needs out of the model
 * into labels, so rows that arrive while the dialog is open do not change it. The code found in
 * the message selects both the advice and the error table's line. The record text and line name
 * are not taken from the model: mostrarRegistro() fills them in when their read ends. resumo()
 * gives the other texts and does not depend on that read.
 */
#include "detalhe_caixa.h"

#include "modelo_main_table.h"
#include "orientacao_erros.h"
#include "production/ciclo/erros_producao.h"
#include "relatorio_tabela_erros.h"

#include <QAbstractItemModel>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace korva {

namespace {

QLabel* rotulo(QWidget* pai, const char* nome, int tamanho = 0, bool negrito = false) {
    auto* l = new QLabel(pai);
    l->setObjectName(QLatin1String(nome));
    l->setWordWrap(true);
    // As plain text, a '<' in a message or record is shown as it is, not taken as markup.
    l->setTextFormat(Qt::PlainText);
    l->setTextInteractionFlags(Qt::TextSelectableByMouse);
    if (tamanho || negrito) {
        QFont f = l->font();
        if (tamanho) f.setPixelSize(tamanho);
        f.setBold(negrito);
        l->setFont(f);
    }
    return l;
}

} // namespace

TF_DetalheCaixa::TF_DetalheCaixa(const QAbstractItemModel& modelo, int linha, QWidget* parent)
    : QDialog(parent) {
    setObjectName(QStringLiteral("F_DetalheCaixa"));
    setWindowTitle(QStringLiteral("Detalhe da caixa"));
    // Read at the line: large words, and within a 1024 x 768 screen.
    setFixedWidth(640);
    auto* raiz = new QVBoxLayout(this);

    // The message is the model's last column; the loop over the fields below stops before it,
    // since it has its own label.
    const int colunaMensagem = modelo.columnCount() - 1;
    const QModelIndex mensagem = modelo.index(linha, colunaMensagem);
    const QString texto = mensagem.data().toString();
    // Without a message the code is 0, and the error table is not searched.
    const int codigo = texto.isEmpty() ? 0 : erros::codigoDaMensagem(texto);
    lblMensagem = rotulo(this, "lblMensagem", 22, true);
    lblMensagem->setText(texto.isEmpty() ? QStringLiteral("(sem mensagem)") : texto);
    lblMensagem->setMargin(8);
    if (const QVariant fundo = mensagem.data(Qt::BackgroundRole); fundo.isValid()) {
        lblMensagem->setAutoFillBackground(true);
        QPalette p = lblMensagem->palette();
        p.setColor(QPalette::Window, fundo.value<QColor>());
        // The row's colour replaces the theme's background, so the text colour is fixed too: a
        // dark theme's light text could be unreadable on it.
        p.setColor(QPalette::WindowText, Qt::black);
        lblMensagem->setPalette(p);
    }
    raiz->addWidget(lblMensagem);

    const auto titulo = [&](const QString& t) {
        auto* l = rotulo(this, "", 0, true);
        l->setText(t);
        raiz->addWidget(l);
    };
    titulo(QStringLiteral("O que fazer"));
    lblOrientacao = rotulo(this, "lblOrientacao", 18);
    lblOrientacao->setText(orientacaoDoErro(codigo));
    raiz->addWidget(lblOrientacao);

    lblTabelaErros = rotulo(this, "lblTabelaErros");
    if (const LinhaTabelaErros* t = codigo ? linhaTabelaErros(codigo) : nullptr) {
        QString s = QStringLiteral("Tabela de erros: %1 - %2")
                        .arg(QLatin1String(t->codigo), QString::fromUtf8(t->descricao));
        // The sample is tested by its first character: an empty one adds no line.
        if (*t->label1) s += QStringLiteral("\nLeitura de exemplo: ") + QString::fromUtf8(t->label1);
        lblTabelaErros->setText(s);
    }
    lblTabelaErros->setVisible(!lblTabelaErros->text().isEmpty());
    raiz->addWidget(lblTabelaErros);

    auto* form = new QFormLayout;
    for (int c = 0; c < colunaMensagem; ++c) {
        const QString valor = modelo.index(linha, c).data().toString();
        const QString nome = modelo.headerData(c, Qt::Horizontal).toString();
        // Kept for resumo(), since the model is not held after construction.
        campos_ << nome + QStringLiteral(": ") + valor;
        auto* v = rotulo(this, "");
        v->setText(valor);
        form->addRow(nome, v);
    }
    lblLinha = rotulo(this, "lblLinha");
    form->addRow(QStringLiteral("Linha"), lblLinha);
    lblRegistro = rotulo(this, "lblRegistro");
    lblRegistro->setFont(QFont(QStringLiteral("monospace")));
    lblRegistro->setText(QStringLiteral("lendo..."));
    form->addRow(QStringLiteral("Texto do registro"), lblRegistro);
    raiz->addLayout(form);

    auto* botoes = new QDialogButtonBox(QDialogButtonBox::Close, this);
    botoes->button(QDialogButtonBox::Close)->setText(QStringLiteral("Fechar"));
    connect(botoes, &QDialogButtonBox::rejected, this, &QDialog::reject);
    raiz->addWidget(botoes);
}

void TF_DetalheCaixa::mostrarRegistro(bool lido, const QString& texto, const QString& linha) {
    // The failed read is tested first, or a failure that comes with no text would show as an empty
    // record.
    lblRegistro->setText(!lido             ? QStringLiteral("não lido: sem resposta do banco de dados")
                         : texto.isEmpty() ? QStringLiteral("(vazio)")
                                           : texto);
    lblLinha->setText(linha);
}

QString TF_DetalheCaixa::resumo() const {
    QStringList l{lblMensagem->text(), QStringLiteral("O que fazer: ") + lblOrientacao->text()};
    // Asks for the text, not the visibility: a child of a window not yet shown reports itself as
    // not visible.
    if (!lblTabelaErros->text().isEmpty()) l << lblTabelaErros->text();
    l << campos_;
    return l.join(QLatin1Char('\n'));
}

} // namespace korva
