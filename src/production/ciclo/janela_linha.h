#pragma once

#include "production/linhas/fila_mensagens.h"
#include "production/linhas/leituras_balanca.h"
#include "production/linhas/ligacao_linha.h"
#include "registro.h"

#include <QString>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace korva {

// The texts the line's devices deliver, written on the UI thread by the device handlers and read
// by the reading thread. The scale fields keep what the scale sent lately with its arrival time (a box
// is weighed from what came in its window); the reader and the controllers queue whole messages, which
// the cycle takes one by one in arrival order. Readers copy under the lock.
class DadosRecebidos {
public:
    struct Campos {
        FilaMensagens vRetornoComPortLeitor;         // reader packets, trimmed
        LeiturasBalanca vRetornoComPortBalanca;      // serial scale packets, trimmed, stamped
        LeiturasBalanca vRetornossClientBalanca;     // TCP scale text, as received, stamped
        FilaMensagens vRetornossClientAutomatizacao; // Aplipack controller messages, trimmed
        FilaMensagens vRetornossServerAutomatizacao; // Torfresma controller messages, as received
        QString vControleValor;                      // the last controller message the cycle has taken
        std::uint64_t conexaoControleValor = 0;      // the Torfresma connection it came on
    };

    Campos copia() const {
        std::lock_guard lock(m_);
        return c_;
    }
    // Runs f on the fields under the lock; keep it short.
    template <class F> auto alterar(F&& f) {
        std::lock_guard lock(m_);
        return f(c_);
    }
    // A device's text arrived: stores it as alterar does and wakes the cycle waiting for it.
    template <class F> void receber(F&& f) {
        {
            std::lock_guard lock(m_);
            f(c_);
            ++versao_;
        }
        chegou_.notify_all();
    }
    // How often a wait with nothing arriving comes back to look at its stop request.
    static constexpr std::chrono::milliseconds kOlharParada{20};
    // Returns when something arrived since the last call with this `vista` (at once on the first), or
    // after `limite`, so the waiter can look at its stop request. No busy polling while a line is idle.
    void esperarChegada(std::uint64_t& vista, std::chrono::milliseconds limite = kOlharParada) {
        std::unique_lock lock(m_);
        chegou_.wait_for(lock, limite, [&] { return versao_ != vista; });
        vista = versao_;
    }

private:
    mutable std::mutex m_;
    std::condition_variable chegou_;
    std::uint64_t versao_ = 1;
    Campos c_;
};

// The window as the reading thread sees it. The window implements it with queued calls onto the UI
// thread; tests implement it with a recorder. The thread never reaches the window otherwise.
class JanelaLinha {
public:
    virtual ~JanelaLinha() = default;

    // Queued to the UI thread, run in the order called; the caller never waits for them.
    virtual void definirStatus(const QString& texto) = 0;
    virtual void monitoragem(const QString& linha) = 0;
    virtual void atualizarGrade() = 0; // ExecutaBotaoAtualizar
    // vErroThread := True and vReiniciaThread := reinicia (the cycle's exception guard).
    virtual void marcarErroThread(bool reinicia) = 0;

    // Prints an error label through a label job and returns when the job has ended (True when it
    // finished). Runs on the calling thread; never throws. The layout is that of the box's line
    // (`linhaCaixa`, the row its pre-label checks opened), or of the thread's line when the box has none.
    virtual bool impressaoErro(int qtd, double idioma, const QString& numeroCaixa,
                               const Registro& linhaCaixa) = 0;

    virtual DadosRecebidos& dados() = 0;

    // A box has been turned (accepted when vERRO is empty): its net weight and our own time on it, the
    // label job's confirmation pause left out, and its entry (0 when none). Queued; feeds the line's
    // live figures.
    virtual void caixaConcluida(const QString& vERRO, double pesoLiquido, double tempoProprioMs,
                                double idLoteEntrada) {
        (void)vERRO, (void)pesoLiquido, (void)tempoProprioMs, (void)idLoteEntrada;
    }

    // One of the line's links is up or down (from any thread, told on every change). Queued; the window
    // shows each link's state and says when one is down.
    virtual void estadoLigacao(const Ligacao& ligacao, EstadoLigacao estado) { (void)ligacao, (void)estado; }
};

} // namespace korva
