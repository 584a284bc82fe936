#pragma once

#include "platform/dialog_service.h"

class QDialog;

namespace korva {

// Shows one of the library's own windows modally through the dialog service: a recorder sees the
// request (its kind, caption and text) and, through janelaModalAtual, the window it would show; the
// real service runs the window's own modal loop. Returns the window's result.
int exibirJanelaModal(QDialog& janela, DialogRequest pedido);

// The innermost window being shown by exibirJanelaModal; null when none.
QDialog* janelaModalAtual();

} // namespace korva
