#include "constantes_execucao.h"

#include "consultas_aquisicao.h"
#include "consultas_regras.h"
#include "consultas_registros.h"

namespace korva {

const Registro& linhaDaExecucao(Ciclo& c, int idLinhaProducao) {
    auto& linhas = c.estado.constantes.linhas;
    auto it = linhas.find(idLinhaProducao);
    if (it == linhas.end()) it = linhas.emplace(idLinhaProducao, consultas::linhaProducao(idLinhaProducao)).first;
    return it->second;
}

QString especieProducao(Ciclo& c) {
    auto& especie = c.estado.constantes.especieProducao;
    if (!especie)
        especie = consultas::EspecieMovimento(c.ctx.parametros.valor(QStringLiteral("PRODUCAO"))).toString();
    return *especie;
}

double controlePecaDestinoPadrao(Ciclo& c) {
    auto& controle = c.estado.constantes.controlePecaPadrao;
    if (!controle)
        controle = consultas::ControlePecaDestinoPadrao().numero(QStringLiteral("UTILIZA_CONTROLE_PECA"));
    return *controle;
}

const Registro& numeracaoCaixa(Ciclo& c, double codigoEmpresa) {
    auto& numeracoes = c.estado.constantes.numeracaoCaixa;
    auto it = numeracoes.find(codigoEmpresa);
    if (it == numeracoes.end())
        it = numeracoes.emplace(codigoEmpresa, consultas::NumeracaoCaixa(codigoEmpresa)).first;
    return it->second;
}

} // namespace korva
