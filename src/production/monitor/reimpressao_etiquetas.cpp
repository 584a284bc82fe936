/*
 * Reprints labels for the boxes in the grid that have none, on a worker thread started from two
 * buttons. Both paths meet in reimprimir, which allows one run at a time: trabalho_ is the thread
 * and also the busy mark that the buttons and esperar read. The worker gathers its outcome in a
 * shared result and touches no widget itself; the finished handler reads that result on this
 * object's thread, reports the printed boxes, reloads the grid and shows one warning for the
 * failures. Destruction waits until that handler has run.
 */
#include "reimpressao_etiquetas.h"

#include "modelo_main_table.h"
#include "production/ciclo/reimpressao_caixa.h"

#include "platform/db/query.h"
#include "platform/dialog_service.h"
#include "platform/errors.h"
#include "platform/logging.h"

#include <QCoreApplication>
#include <QItemSelectionModel>
#include <QPushButton>
#include <QTableView>
#include <QThread>

#include <map>
#include <memory>

namespace korva {

ReimpressaoEtiquetas::ReimpressaoEtiquetas(QWidget* janela, Ligacoes ligacoes)
    : QObject(janela), janela_(janela), l_(std::move(ligacoes)) {
    btnReimprimirCaixa = new QPushButton(QStringLiteral("Reimprimir\netiqueta"), janela);
    btnReimprimirCaixa->setObjectName(QStringLiteral("btnReimprimirCaixa"));
    btnReimprimirCaixa->setToolTip(
        QStringLiteral("Reimprime a etiqueta da caixa selecionada (em estoque, sem etiqueta)"));
    btnReimprimirTodas = new QPushButton(QStringLiteral("Reimprimir\ntodas"), janela);
    btnReimprimirTodas->setObjectName(QStringLiteral("btnReimprimirTodas"));
    btnReimprimirTodas->setToolTip(
        QStringLiteral("Reimprime a etiqueta de todas as caixas em estoque, sem etiqueta"));
    // A box is chosen by its row.
    l_.grade->setSelectionBehavior(QAbstractItemView::SelectRows);
    l_.grade->setSelectionMode(QAbstractItemView::SingleSelection);
    connect(btnReimprimirCaixa, &QPushButton::clicked, this,
            [this] { guarded([&] { reimprimirSelecionada(); }); });
    connect(btnReimprimirTodas, &QPushButton::clicked, this, [this] { guarded([&] { reimprimirTodas(); }); });
    connect(l_.modelo, &QAbstractItemModel::modelReset, this, [this] { atualizarBotoes(); });
    connect(l_.modelo, &QAbstractItemModel::rowsInserted, this, [this] { atualizarBotoes(); });
    connect(l_.modelo, &QAbstractItemModel::dataChanged, this, [this] { atualizarBotoes(); });
    connect(l_.grade->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { atualizarBotoes(); });
    atualizarBotoes();
}

// The flag goes up before the wait. The finished handler, run by the event loop inside esperar,
// then still joins and deletes the thread but skips the callbacks and the warning.
ReimpressaoEtiquetas::~ReimpressaoEtiquetas() {
    encerrando_ = true;
    esperar();
}

// Called whenever the rows, the selection or the work state change. The size test comes before
// linhas[0], so an empty selection never indexes the list.
void ReimpressaoEtiquetas::atualizarBotoes() {
    const QModelIndexList linhas = l_.grade->selectionModel()->selectedRows();
    btnReimprimirCaixa->setEnabled(!trabalho_ && linhas.size() == 1 &&
                                   l_.modelo->semEtiqueta(linhas[0].row()));
    btnReimprimirTodas->setEnabled(!trabalho_ && !l_.modelo->entradasSemEtiqueta().empty());
}

// Repeats the button's condition, because this method is public and can be called without the
// button.
void ReimpressaoEtiquetas::reimprimirSelecionada() {
    const QModelIndexList linhas = l_.grade->selectionModel()->selectedRows();
    if (linhas.size() != 1 || !l_.modelo->semEtiqueta(linhas[0].row())) return;
    reimprimir({l_.modelo->entrada(linhas[0].row())});
}

void ReimpressaoEtiquetas::reimprimirTodas() {
    reimprimir(l_.modelo->entradasSemEtiqueta());
}

// A second request during a run is dropped, not queued. The context is read here, on the caller's
// thread, and the worker gets copies, so later changes in the window don't reach a run under way.
void ReimpressaoEtiquetas::reimprimir(std::vector<double> entradas) {
    if (trabalho_ || entradas.empty()) return;
    const ContextoLinha ctx = l_.contexto();
    struct Resultado {
        std::vector<double> impressas;
        std::map<QString, int> falhas; // by reason
    };
    // Needs no mutex: the worker writes it only before its thread ends, and the handler reads it
    // only after wait().
    auto resultado = std::make_shared<Resultado>();
    trabalho_ = QThread::create([ctx, entradas, resultado] {
        // Each entry fails on its own, so a refusal or an exception doesn't stop the rest. With
        // three entries of which two fail for the same reason, impressas holds one entry and
        // falhas holds that reason with 2.
        for (double e : entradas) {
            QString motivo;
            try {
                const ResultadoReimpressao r = ReimprimirEtiquetaCaixa(ctx, e);
                if (r.impressa) {
                    resultado->impressas.push_back(e);
                    continue;
                }
                motivo = r.motivo;
            } catch (const std::exception& erro) {
                motivo = messageOf(erro);
            }
            qCWarning(lcCycle) << "label of entry" << e << "not reprinted:" << motivo;
            ++resultado->falhas[motivo];
        }
    });
    trabalho_->setObjectName(QStringLiteral("ReimpressaoEtiquetas"));
    connect(trabalho_, &QThread::finished, this, [this, resultado, total = entradas.size()] {
        // The signal is emitted while the thread is still finishing; deleting a QThread that is
        // still running would abort the program.
        trabalho_->wait();
        delete trabalho_;
        trabalho_ = nullptr;
        if (encerrando_) return; // the window is going away
        for (double e : resultado->impressas)
            l_.reimpressa(e);
        guarded([&] { l_.atualizarGrade(); });
        atualizarBotoes();
        if (resultado->falhas.empty()) return;
        int naoImpressas = 0;
        QString motivos;
        // Each distinct reason is listed once, while the counts are summed. Reasons with 2 and 1
        // failures among 5 boxes give "3 de 5" and two reason lines.
        for (const auto& [motivo, n] : resultado->falhas) {
            naoImpressas += n;
            motivos += QStringLiteral("\n") + motivo;
        }
        showWarning(
            QStringLiteral(".:: Advertência ::."),
            QStringLiteral("%1 de %2 etiqueta(s) não reimpressa(s). As caixas continuam em estoque, sem "
                           "etiqueta:%3")
                .arg(naoImpressas)
                .arg(total)
                .arg(motivos));
    });
    btnReimprimirCaixa->setEnabled(false);
    btnReimprimirTodas->setEnabled(false);
    trabalho_->start();
}

void ReimpressaoEtiquetas::esperar() {
    // Its end is handled by the queued finished handler, which clears trabalho_.
    while (trabalho_) {
        // The finished handler can run inside this call and clear trabalho_, which is why the
        // pointer is tested again before sleeping.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        if (trabalho_) QThread::msleep(5);
    }
}

} // namespace korva
