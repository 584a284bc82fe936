/*
 * Builds and tears down the library's six shared objects, reached through global pointers.
 * Creation needs a running QApplication and fills the pointers in sequence; destruction follows
 * the same sequence and leaves each pointer null.
 */
#include "library_objects.h"

#include "U_Datamodule_Library.h"
#include "dialogs/U_Erro.h"
#include "platform/format.h"
#include "search/C_PesquisaGlobal.h"

#include <QApplication>

namespace korva {

TF_PesquisaGlobal* F_PesquisaGlobal = nullptr;
TF_PesquisaGlobal2* F_PesquisaGlobal2 = nullptr;
TF_PesquisaGlobal5* F_PesquisaGlobal5 = nullptr;
TF_PesquisaGlobal5Report* F_PesquisaGlobal5Report = nullptr;
TF_Erro* F_Erro = nullptr;
TDataModule_Library* DataModule_Library = nullptr;

void criarObjetosBiblioteca() {
    // DataModule_Library is assigned last of the six, so a set pointer means creation finished.
    // Without an application object nothing is made, and a later call can still do it.
    if (DataModule_Library || !qApp) return;
    F_PesquisaGlobal = new TF_PesquisaGlobal;
    F_PesquisaGlobal2 = new TF_PesquisaGlobal2;
    F_PesquisaGlobal5 = new TF_PesquisaGlobal5;
    F_PesquisaGlobal5Report = new TF_PesquisaGlobal5Report;
    F_Erro = new TF_Erro;
    DataModule_Library = new TDataModule_Library;
    FormatSettings::global().shortDateFormat = QStringLiteral("dd/mm/yyyy");
}

namespace {

template <typename T> void destruir(T*& global) {
    T* objeto = global;
    // Cleared before the delete, so code run from the destructor finds null rather than a
    // half-destroyed object.
    global = nullptr;
    delete objeto;
}

} // namespace

void destruirObjetosBiblioteca() {
    destruir(F_PesquisaGlobal);
    destruir(F_PesquisaGlobal2);
    destruir(F_PesquisaGlobal5);
    destruir(F_PesquisaGlobal5Report);
    destruir(F_Erro);
    destruir(DataModule_Library);
}

} // namespace korva
