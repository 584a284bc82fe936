/*
 * Sets up the title, buttons and size of the automated production window and clears the global
 * pointer when that window is destroyed. The constructor does not set the pointer; whoever creates
 * the window does.
 */
#include "U_ProducaoAutomatizada.h"

namespace korva {

TF_ProducaoAutomatizada* F_ProducaoAutomatizada = nullptr;

TF_ProducaoAutomatizada::TF_ProducaoAutomatizada(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("F_ProducaoAutomatizada"));
    setWindowTitle(QStringLiteral("Produção Automática - Conexão Balança/Leitor Serial"));
    setWindowFlags(Qt::Window | Qt::WindowSystemMenuHint | Qt::WindowMaximizeButtonHint |
                   Qt::WindowCloseButtonHint);
    resize(1024, 700);
}

TF_ProducaoAutomatizada::~TF_ProducaoAutomatizada() {
    // Destroying some other instance leaves the pointer to the registered window intact.
    if (F_ProducaoAutomatizada == this) F_ProducaoAutomatizada = nullptr;
}

} // namespace korva
