/*
 * Dresses the production grid's view: it wraps the message column, shows only the time in the
 * record column, fits the row heights and opens a row's detail on a double click. Heights are
 * measured for inserted rows, for all rows after a reset, and again when the message column
 * changes width. The signals are tied to the model the view has when this object is built, so that
 * model must be set, with its columns, beforehand and not be replaced later.
 */
#include "grade_mensagens.h"

#include "detalhe_caixa.h"
#include "grade_producao.h"
#include "modelo_main_table.h"

#include "dialogs/janela_modal.h"
#include "platform/errors.h"

#include <QHeaderView>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QTimer>

namespace korva {

namespace {

class DelegadoMensagem : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    void initStyleOption(QStyleOptionViewItem* o, const QModelIndex& i) const override {
        QStyledItemDelegate::initStyleOption(o, i);
        // Wrapped lines show in full only in the taller rows that ajustarAlturas() sets, measured
        // with word wrap too.
        o->features |= QStyleOptionViewItem::WrapText;
    }
};

// "dd/mm/yyyy hh:mm:ss" as the model shows it; the time alone (a time of midnight has none).
class DelegadoHora : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QString displayText(const QVariant& valor, const QLocale& local) const override {
        const QString texto = QStyledItemDelegate::displayText(valor, local);
        if (texto.isEmpty()) return texto;
        const qsizetype espaco = texto.indexOf(QLatin1Char(' '));
        // A text ending in " 14:05:09" gives "14:05:09"; one without a space holds only a date, so
        // midnight is written out.
        return espaco < 0 ? QStringLiteral("00:00:00") : texto.mid(espaco + 1);
    }
};

} // namespace

GradeMensagens::GradeMensagens(QTableView* grade, GradeProducao* leitura, QObject* parent)
    : QObject(parent), grade_(grade), leitura_(leitura), larguraMudou_(new QTimer(this)) {
    grade_->setItemDelegateForColumn(kColunaRegistro, new DelegadoHora(grade_));
    grade_->setItemDelegateForColumn(colunaMensagem(), new DelegadoMensagem(grade_));
    QAbstractItemModel* m = grade_->model();
    connect(m, &QAbstractItemModel::rowsInserted, this,
            [this](const QModelIndex&, int primeira, int ultima) { ajustarAlturas(primeira, ultima); });
    connect(m, &QAbstractItemModel::modelReset, this,
            [this] { ajustarAlturas(0, grade_->model()->rowCount() - 1); });
    // A window being resized changes the width many times: the rows are measured once it settles.
    larguraMudou_->setSingleShot(true);
    // At 0 ms it fires once control is back in the event loop; a start() before that only restarts
    // it, so a burst of widths costs one measurement.
    larguraMudou_->setInterval(0);
    connect(larguraMudou_, &QTimer::timeout, this,
            [this] { ajustarAlturas(0, grade_->model()->rowCount() - 1); });
    connect(grade_->horizontalHeader(), &QHeaderView::sectionResized, this, [this](int secao) {
        if (secao == colunaMensagem()) larguraMudou_->start();
    });
    connect(grade_, &QTableView::doubleClicked, this,
            [this](const QModelIndex& i) { guarded([&] { abrirDetalhe(i.row()); }); });
}

int GradeMensagens::colunaMensagem() const {
    return grade_->model()->columnCount() - 1;
}

void GradeMensagens::ajustarAlturas(int primeira, int ultima) {
    const QAbstractItemModel* m = grade_->model();
    const int coluna = colunaMensagem();
    const QFontMetrics fm = grade_->fontMetrics();
    const int umaLinha = grade_->verticalHeader()->defaultSectionSize();
    // The 8 pixels held back leave room for the cell's margins; the floor of 1 keeps the width
    // positive in a very narrow column.
    const int largura = std::max(1, grade_->columnWidth(coluna) - 8);
    for (int r = std::max(0, primeira); r <= ultima && r < m->rowCount(); ++r) {
        const QString texto = m->index(r, coluna).data().toString();
        const int altura =
            texto.isEmpty()
                ? umaLinha
                : std::max(umaLinha,
                           fm.boundingRect(QRect(0, 0, largura, 1 << 20), Qt::TextWordWrap, texto).height() +
                               6);
        // Setting a height makes the view lay out its rows again, so rows already right are
        // skipped.
        if (grade_->rowHeight(r) != altura) grade_->setRowHeight(r, altura);
    }
}

void GradeMensagens::abrirDetalhe(int linha) {
    const auto* modelo = qobject_cast<const ModeloMainTable*>(grade_->model());
    if (!modelo || linha < 0 || linha >= modelo->rowCount()) return;
    TF_DetalheCaixa detalhe(*modelo, linha, grade_->window());
    // The read is requested before the dialog is shown, and its callback writes into this local
    // dialog, which exists only until this method returns.
    leitura_->lerRegistro(modelo->chave(linha), &detalhe,
                          [d = &detalhe](const GradeProducao::RegistroCaixa& r) {
                              d->mostrarRegistro(r.lido, r.texto, r.linha);
                          });
    DialogRequest pedido;
    pedido.kind = QStringLiteral("detalhe_caixa");
    pedido.text = detalhe.resumo();
    exibirJanelaModal(detalhe, pedido);
}

} // namespace korva
