/*
 * Runs a window's modal loop through the dialog service, using a stack of open windows so that the
 * handler, which gets only the request, can find the window to execute.
 */
#include "janela_modal.h"

#include <QDialog>
#include <QPointer>
#include <QSet>

#include <vector>

namespace korva {

namespace {

// QPointer entries turn null when their dialog is destroyed, and executarAtual then answers
// Cancel.
std::vector<QPointer<QDialog>>& pilha() {
    static std::vector<QPointer<QDialog>> janelas;
    return janelas;
}

int executarAtual(const DialogRequest&) {
    QDialog* janela = janelaModalAtual();
    return janela ? janela->exec() : DialogButton::Cancel;
}

} // namespace

QDialog* janelaModalAtual() {
    return pilha().empty() ? nullptr : pilha().back().data();
}

int exibirJanelaModal(QDialog& janela, DialogRequest pedido) {
    static QSet<QString> registrados;
    if (!registrados.contains(pedido.kind)) {
        registerDialogKind(pedido.kind, executarAtual);
        registrados.insert(pedido.kind);
    }
    if (pedido.caption.isEmpty()) pedido.caption = janela.windowTitle();
    pilha().push_back(&janela);
    // Pops in a destructor, so the stack stays right even if showDialog throws.
    struct Desempilhar {
        ~Desempilhar() { pilha().pop_back(); }
    } desempilhar;
    return showDialog(pedido);
}

} // namespace korva
