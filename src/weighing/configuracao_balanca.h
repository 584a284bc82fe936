#pragma once

#include "U_RotinaBalanca.h"
#include "parametrizacao_periferico.h"

#include <QString>

namespace korva {

// The workstation's scales, one entry per distinct serial port name in ascending order (items without a
// port, the TCP scales, form one group, last): INDICE (from 0), PORTA, ID_PARAMETRO_BALANCA_ITEM.
// Parameters :CODIGO_EMPRESA (integer) and :NOME_ESTACAO (text).
QString SqlQ_ListaBalanca();

// The workstation's default scale item (an item without a model is never the default), with INDICE its
// position in the scale list. Same parameters as the list.
QString SqlQ_Balanca();

// Sets the parser from the parameter record (the generic reading routine "G").
void ConfigurarBalancaGenerica(TBalanca& balanca, const TParametrizacaoPeriferico& parametro);

} // namespace korva
