/*
 * Polls one printer's readiness on a private thread and tells the window only when the answer
 * changes. The destructor raises parando_ under the mutex, wakes the wait and joins.
 */
#include "vigia_impressora.h"

#include "production/ciclo/janela_linha.h"

#include "labels/prontidao_impressora.h"

#include <optional>

namespace korva {

VigiaImpressora::VigiaImpressora(QString porta, JanelaLinha& janela)
    : porta_(std::move(porta)), janela_(janela), thread_([this] { vigiar(); }) {}

VigiaImpressora::~VigiaImpressora() {
    {
        std::lock_guard l(m_);
        parando_ = true;
    }
    parar_.notify_all();
    thread_.join();
}

void VigiaImpressora::vigiar() {
    std::optional<bool> pronta;
    std::unique_lock l(m_);
    while (!parando_) {
        // Asked without the lock, so a slow answer never blocks the destructor from setting
        // parando_.
        l.unlock();
        const bool agora = impressoraPronta(porta_);
        // An empty pronta differs from both true and false, so the first look is reported.
        if (agora != pronta)
            janela_.estadoLigacao(ligacoes::Impressora, agora ? EstadoLigacao::Ligado : EstadoLigacao::SemConexao);
        pronta = agora;
        l.lock();
        parar_.wait_for(l, kIntervalo, [this] { return parando_; });
    }
}

} // namespace korva
