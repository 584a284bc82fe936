#pragma once

namespace korva {

struct Ciclo;

// The checks of the box record's fields and pre-label, in their order: product code, pre-label
// number, box already produced, pre-label and its line, pending sample, weight, piece count. Each runs
// only while the box has no error; the first that fails sets it. Fills the box's record fields,
// line, company and Peso_Gravar.
void VerificacoesPreEtiqueta(Ciclo& c);

} // namespace korva
