#pragma once

#include "caixa.h"
#include "contexto_linha.h"
#include "janela_linha.h"

#include "production/linhas/leitura_linha.h"

#include <QPointer>
#include <QThread>

#include <atomic>
#include <memory>

namespace korva {

class PacketSplitter;
class SerialPort;
class TcpClient;
class TcpServer;
struct Ciclo;
class CanalPLC;

// The worker that runs one line's production cycle, box after box. Built on the UI thread, where its
// constructor readies the line's devices; runs until asked to stop or until an error ends its run.
// Stopping is a request, never a forced kill: every wait of the cycle watches it.
class TThreadLeitura : public QThread {
    Q_OBJECT
public:
    // Performs the whole set-up; throws Abort (the operator was told) or Error when the line cannot be
    // readied. Devices are created with `donoDispositivos` as parent, on the UI thread.
    TThreadLeitura(ContextoLinha contexto, JanelaLinha& janela, QObject* donoDispositivos);
    ~TThreadLeitura() override;

    Fornecedor fornecedor() const { return ctx_.fornecedor; }
    const ContextoLinha& contexto() const { return ctx_; }
    // The thread's line query row (empty for "TODAS").
    const Registro& linhaProducao() const { return linhaProducao_; }
    // Sends a Torfresma reply on the connection the box's message came from: "200: Transação OK" when
    // vERRO is empty, else "400: " and the message.
    void responderControlador(std::uint64_t conexao, const QString& vERRO);
    const QString& vEsteira() const { return ctx_.vEsteira; }
    // The set-up's error message (ERROR_999x), empty when the set-up succeeded.
    const QString& erroPreparacao() const { return erroPreparacao_; }

    // Asks the run to end at its next wait or between boxes.
    void solicitarParada() { parar_ = true; requestInterruption(); }
    bool paradaSolicitada() const { return parar_; }

    // UI thread: closes the line's devices (the stop).
    void DesconectarThread();
    // Asuan: DSR 0, never raised again by this thread (the stop and the renewal).
    void pararPLC();
    // A renewal's successor takes over its predecessor's last record, so the box the predecessor
    // finished is not taken a second time. Call before starting it, after the predecessor ended.
    void herdarDe(const TThreadLeitura& anterior);
    // Resets the per-box state of this thread only.
    void LimparVariaveis();

    // Set by the window's start, before the run begins.
    Variant utiliza_rendimento;
    double idioma = 0;

    // Status texts (queued to the window).
    void Aguardando();
    void Sincronizar();

protected:
    void run() override;

private:
    void VerificarPerifericos();
    void prepararAutomacaoCliente();
    void prepararAutomacaoServidor();
    void prepararBalancaLeitor();
    void CriaListaBalanca();
    void SetarConfiguracaoLeitor();
    void SetarConfiguracaoBalancaGenerica();
    void SetarConfiguracaoBalanca();
    void fecharDispositivos();
    void Execute(Ciclo& c);

    ContextoLinha ctx_;
    JanelaLinha& janela_;
    QObject* dono_;
    std::atomic<bool> parar_{false};
    QString erroPreparacao_;
    // The Aplipack controller's connection is down (set on the UI thread, read by the waiting status).
    std::shared_ptr<std::atomic<bool>> controladorFora_ = std::make_shared<std::atomic<bool>>(false);

    std::unique_ptr<CanalPLC> canal_; // Asuan lines
    TCaixa cx_;
    EstadoLinha estado_;
    Registro linhaProducao_; // the thread's line query row (empty for "TODAS")
    Registro balancaPadrao_; // Q_Balanca's row

    // Devices: they live on the UI thread; the thread only keeps references.
    QPointer<SerialPort> ComPortLeitor, ComPortBalanca;
    QPointer<PacketSplitter> DataPacketLeitor, DataPacketBalanca;
    QPointer<TcpClient> ssClientBalanca, ssClientAutomatizacao;
    QPointer<TcpServer> ssServerAutomatizacao;
    QList<QPointer<QObject>> FListaDeBalanca;

public:
    // The acquisition side, read by the cycle's steps (parser, parameters, weighing state).
    LeituraLinha leitura;
    bool parametrizado = false;
};

} // namespace korva
