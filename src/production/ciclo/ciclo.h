#pragma once

#include "caixa.h"
#include "contexto_linha.h"
#include "janela_linha.h"

#include <atomic>
#include <memory>

namespace korva {

struct LeituraLinha; // the acquisition side of the line: devices' parameters, parser, weighing state
class TipoLinha;

// What one step of a turn may touch. Steps are plain functions over this bundle; they run on the
// reading thread, use the shared connection ("Data_Base") one statement at a time and never reach
// the window except through `janela`.
struct Ciclo {
    const ContextoLinha& ctx;
    TCaixa& cx;
    EstadoLinha& estado;
    JanelaLinha& janela;
    LeituraLinha* leitura = nullptr;
    const std::atomic<bool>* pararSolicitado = nullptr;
    // Set by "Atualizar" or a start on any thread: the run's settings are read again from this box on.
    std::atomic<bool>* releitura = nullptr;
    // The line's kind, as the reading thread set it up; a bundle given none (one step run on its own)
    // gets the kind of ctx.fornecedor, not set up.
    std::shared_ptr<TipoLinha> tipo = {};

    void log(const QString& linha) { janela.monitoragem(linha); }
    bool parar() const { return pararSolicitado && pararSolicitado->load(); }
    TipoLinha& tipoLinha();
};

} // namespace korva
