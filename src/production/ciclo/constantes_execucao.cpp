/*
 * Caches the run's settings in the line's state. Each accessor first honours a pending request to
 * read again, then looks in the cache, and queries the database just on a miss.
 */
#include "constantes_execucao.h"

#include "consultas_aquisicao.h"
#include "consultas_regras.h"
#include "consultas_registros.h"

namespace korva {

namespace {

// "Atualizar" or a start asked for the settings again: the first use after it reads them, even on the
// box that was already waiting when it was pressed.
void releSePedido(Ciclo& c) {
    // The cheap load spares the usual call an atomic write. The exchange clears the flag before
    // anything is read, so a request made during the reading stays set for the next call.
    if (!c.releitura || !c.releitura->load(std::memory_order_relaxed) || !c.releitura->exchange(false)) return;
    c.estado.constantes = ConstantesExecucao{};
    // A new cache replaces the old one instead of emptying it, so a job still holding the old
    // shared pointer can finish with it.
    c.estado.etiquetas = std::make_shared<CacheEtiqueta>();
}

} // namespace

// The reference points into the map: later insertions leave it valid, but a requested re-read in
// any accessor here destroys the row, so copy what must outlast the next such call.
const Registro& linhaDaExecucao(Ciclo& c, int idLinhaProducao) {
    releSePedido(c);
    auto& linhas = c.estado.constantes.linhas;
    auto it = linhas.find(idLinhaProducao);
    // An empty row is stored too, so an unknown line is not queried again for each box.
    if (it == linhas.end()) it = linhas.emplace(idLinhaProducao, consultas::linhaProducao(idLinhaProducao)).first;
    return it->second;
}

QString especieProducao(Ciclo& c) {
    releSePedido(c);
    auto& especie = c.estado.constantes.especieProducao;
    if (!especie)
        especie = consultas::EspecieMovimento(c.ctx.parametros.valor(QStringLiteral("PRODUCAO"))).toString();
    return *especie;
}

double controlePecaDestinoPadrao(Ciclo& c) {
    releSePedido(c);
    auto& controle = c.estado.constantes.controlePecaPadrao;
    // The optional tells "not read yet" from a stored 0, which counts as read.
    if (!controle)
        controle = consultas::ControlePecaDestinoPadrao().numero(QStringLiteral("UTILIZA_CONTROLE_PECA"));
    return *controle;
}

const Registro& numeracaoCaixa(Ciclo& c, double codigoEmpresa) {
    releSePedido(c);
    auto& numeracoes = c.estado.constantes.numeracaoCaixa;
    auto it = numeracoes.find(codigoEmpresa);
    if (it == numeracoes.end())
        it = numeracoes.emplace(codigoEmpresa, consultas::NumeracaoCaixa(codigoEmpresa)).first;
    return it->second;
}

std::shared_ptr<CacheEtiqueta> cacheEtiquetas(Ciclo& c) {
    releSePedido(c);
    return c.estado.etiquetas;
}

} // namespace korva
