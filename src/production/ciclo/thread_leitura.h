#pragma once

#include "caixa.h"
#include "contexto_linha.h"
#include "janela_linha.h"

#include "production/linhas/leitura_linha.h"

#include <QThread>

#include <atomic>
#include <memory>

namespace korva {

struct Ciclo;
class TipoLinha;

// The worker that runs one line's production cycle, box after box. Built on the UI thread, where its
// constructor readies the line's devices through its line kind; runs until asked to stop or until an
// error ends its run. Stopping is a request, never a forced kill: the cycle's waits for the line watch it.
class TThreadLeitura : public QThread {
    Q_OBJECT
public:
    // Performs the whole set-up; throws Abort (the operator was told) or Error when the line cannot be
    // readied. Devices are created with `donoDispositivos` as parent, on the UI thread.
    TThreadLeitura(ContextoLinha contexto, JanelaLinha& janela, QObject* donoDispositivos);
    ~TThreadLeitura() override;

    Fornecedor fornecedor() const { return ctx_.fornecedor; }
    TipoLinha& tipoLinha() const { return *tipo_; }
    const ContextoLinha& contexto() const { return ctx_; }
    // The thread's line query row (empty for "TODAS").
    const Registro& linhaProducao() const { return linhaProducao_; }
    const QString& vEsteira() const { return ctx_.vEsteira; }
    // The set-up's error message (ERROR_999x), empty when the set-up succeeded.
    const QString& erroPreparacao() const { return erroPreparacao_; }

    // Asks the run to end at its next wait or between boxes.
    void solicitarParada() { parar_ = true; requestInterruption(); }
    bool paradaSolicitada() const { return parar_; }

    // UI thread: closes the line's devices (the stop).
    void DesconectarThread();
    // The stop and the renewal: the line is told to offer no more boxes (Asuan: DSR 0, never raised
    // again by this thread).
    void pararAutomacao();
    // A renewal's successor takes over its predecessor's last record, so the box the predecessor
    // finished is not taken a second time, and the box it ended inside, which it takes first. Call
    // before starting it, after the predecessor ended.
    void herdarDe(TThreadLeitura& anterior);
    // After the run: the box it ended inside (a stop while the box waited for the database), taken out.
    std::optional<CaixaPendente> tomarPendente() { return std::exchange(estado_.pendente, std::nullopt); }
    // Before the run: a box a previous run of the line ended inside, taken before any new one.
    void retomarPendente(CaixaPendente p) { estado_.pendente = std::move(p); }
    // Resets the per-box state of this thread only.
    void LimparVariaveis();
    // Any thread ("Atualizar", a start): the run's settings are read again by the next box.
    void relerConstantes() { relerConstantes_ = true; }

    // Set by the window's start, before the run begins.
    Variant utiliza_rendimento;

protected:
    void run() override;

private:
    void Execute(Ciclo& c);
    void prepararConsultas(Ciclo& c);

    ContextoLinha ctx_;
    JanelaLinha& janela_;
    std::atomic<bool> parar_{false};
    std::atomic<bool> relerConstantes_{false};
    QString erroPreparacao_;
    std::shared_ptr<TipoLinha> tipo_;
    TCaixa cx_;
    EstadoLinha estado_;
    Registro linhaProducao_; // the thread's line query row (empty for "TODAS")

public:
    // The acquisition side, read by the cycle's steps (parser, parameters, weighing state).
    LeituraLinha leitura;
};

} // namespace korva
