#pragma once

#include <QString>

namespace korva {

struct LinhaTabelaErros;

// What the operator does about a box rejected with that code (0: an accepted box), in a sentence or two.
QString orientacaoDoErro(int codigo);

// The error table's row of a code; null for a code the table does not list.
const LinhaTabelaErros* linhaTabelaErros(int codigo);

} // namespace korva
