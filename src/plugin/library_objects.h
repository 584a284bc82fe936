#pragma once

#include <QObject>

namespace korva {

class TF_PesquisaGlobal;
class TF_PesquisaGlobal2;
class TF_PesquisaGlobal5;
class TF_PesquisaGlobal5Report;
class TF_Erro;
class TDataModule_Library;

// The library-wide objects, created when the library loads, in this order.
extern TF_PesquisaGlobal* F_PesquisaGlobal;
extern TF_PesquisaGlobal2* F_PesquisaGlobal2;
extern TF_PesquisaGlobal5* F_PesquisaGlobal5;
extern TF_PesquisaGlobal5Report* F_PesquisaGlobal5Report;
extern TF_Erro* F_Erro;
extern TDataModule_Library* DataModule_Library;

// Creates them (once; done when the library loads and a QApplication exists).
void criarObjetosBiblioteca();
// Destroys them in the same order (LibExit).
void destruirObjetosBiblioteca();

} // namespace korva
