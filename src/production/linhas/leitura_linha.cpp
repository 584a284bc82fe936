/*
 * Builds a scale parser with no earlier reading in it, using the decimal separator of the global
 * format settings.
 */
#include "leitura_linha.h"

#include "weighing/configuracao_balanca.h"

#include "platform/format.h"

namespace korva {

TBalanca criarBalanca(const TParametrizacaoPeriferico& parametro) {
    TBalanca balanca(FormatSettings::global().decimalSeparator);
    if (parametro.TipoRotinaBalanca == QLatin1String("G")) ConfigurarBalancaGenerica(balanca, parametro);
    return balanca;
}

} // namespace korva
