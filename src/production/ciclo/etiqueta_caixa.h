#pragma once

#include "platform/db/query.h"

#include <QString>

namespace korva {

struct Ciclo;
struct ContextoLinha;
class Registro;

// Prints an accepted box's label through a label job and waits for it. A label that was not printed
// makes the box ERROR_9992, with its "label" error record.
void ImprimirEtiqueta(Ciclo& c, int quantidade, const QString& numeroCaixa);

// The box's label layout: the order item's (reprocess layout on "RP" lines that ask for it), else the
// product material's when active; 0 when none.
double BuscarLayoutEtiqueta(Ciclo& c);
// The order item's layout query of BuscarLayoutEtiqueta, not yet run.
db::Query consultaLayoutDoItem(const Ciclo& c, const Variant& codigoProduto, const Variant& idTabelaPcp);

// An error label through a label job on the caller's thread; true when the job finished. Never throws.
bool ImprimirEtiquetaErro(const ContextoLinha& ctx, const Registro& linhaProducao, int qtd, double idioma,
                          const QString& numeroCaixa);

} // namespace korva
