#pragma once

#include "biblioteca_wtclient.h"

#include <QString>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <mutex>

namespace korva {

struct Ciclo;
struct ContextoLinha;
class JanelaLinha;

// The operator's message when the PLC does not answer the set-up, its code last.
QString avisoSemConexaoPLC(const QString& servidor);

// The PLC link of an Asuan line: the tag channels over the tag client library and the DSR/DTR
// handshake. One per reading thread. The set-up runs on the UI thread before the run; afterwards the
// reading thread reads and the handshake writes may come from either thread: one lock orders them.
//
// Channels 0..31 are the data items (one character code each), 98 the write item (DSR, the monitor is
// ready for a box) and 99 the identifier item (DTR, the PLC has a box record ready).
class CanalPLC {
public:
    static constexpr int kCanalDSR = 98;
    static constexpr int kCanalDTR = 99;
    static constexpr int kSlots = 101;

    explicit CanalPLC(JanelaLinha& janela);
    ~CanalPLC();
    CanalPLC(const CanalPLC&) = delete;
    CanalPLC& operator=(const CanalPLC&) = delete;

    // The set-up: loads the library (from `pastaBiblioteca`, the host's folder when empty), reads the
    // station's tag names, connects and registers DSR, DTR and the 32 data items. Returns the
    // ERROR_999x text of the first failure (its record written on the selected line, and for 9995 the
    // operator told), or an empty text when the link is ready. A failed set-up leaves nothing open.
    QString preparar(const ContextoLinha& ctx, const QString& pastaBiblioteca = {});
    // The same after the tag names: from TagServer, TagIdent, TagRead and TagWrite as they are set.
    QString prepararComTags(int idLinha, const QString& pastaBiblioteca = {});

    // The Asuan branch of GetValue, on the reading thread: the box record after the handshake, or
    // empty when no new box is offered (pausing briefly then). A link failure sets the box's error once
    // per outage; while the outage lasts it retries about every second without a new error.
    QString lerRegistro(Ciclo& c);

    // Handshake: DSR 1 (ready for a box); DSR 0 then DTR 0 (the record has been taken). Writes are
    // kept in order and retried until the PLC has them.
    void aguardando();
    void sincronizar();
    // The stop: DSR 0, and DSR is never raised again by this link.
    void pararEscrevendoDSR0();
    // DesconectarThread: removes the items and the group and disconnects. The reading thread calls it
    // at the end of its run.
    void desconectar();

    // The record taken last (the repeat check), to hand to a successor at a renewal.
    QString registroAnterior() const;
    void herdarRegistroAnterior(const QString& registro);

    // Channel operations.
    bool ConectarServidorOPC(const QString& servidor);
    bool AdicionarTag(const QString& nome, int canal);
    bool SetValue(const QString& tag, int canal, const QString& valor);

    // Introspection for the set-up's checks and tests.
    std::int32_t handleNoSlot(int canal, int slot) const;
    int numeroRegistrados() const { return mynumselecteditems; }
    bool conectado() const { return myconnectionhandle != -1; }
    const QString& tagServer() const { return TagServer; }

    QString TagServer, TagIdent, TagRead, TagWrite;
    int QtdeTagLeitura = 31;

private:
    using Handles = std::array<std::int32_t, kSlots>;
    struct Escrita {
        int canal;
        QString valor;
    };
    enum class Fase { Inicio, Pronto, Processando };

    static int indiceDoCanal(int canal); // -1 for channels that have none
    bool lerCanal(int canal, QString& valor);
    bool escreverCanal(int canal, const QString& valor);
    void enfileirar(int canal, const QString& valor);
    bool enviarPendentes();
    QString registroDoPLC(Ciclo& c);
    void falhaDoLink(Ciclo& c, const QString& erro);
    void linkVoltou();
    void verificarDSR();
    void log(const QString& linha);
    static void pausar(Ciclo& c, std::chrono::milliseconds tempo);
    void desconectarSemLock();

    JanelaLinha& janela_;
    const FuncoesWTClient* f_ = nullptr;
    mutable std::mutex m_;

    // The channel fields, as the set-up and the reads leave them.
    std::int32_t myconnectionhandle = -1;
    std::int32_t mygrouphandle = 0;
    std::int16_t mynumselecteditems = 0;
    std::array<Handles, 34> myitemhandle{}; // per channel (0..31, then 98, 99), by registration slot
    std::array<WTVariant, 34> myitemdata{};
    std::int32_t myrate = 0;
    float mydeadband = 0;
    bool myenablebuf = true;
    std::int16_t mybuffer = 100;
    std::array<QString, kSlots> myitemlist; // names the server offers (1..100), for reference
    double mytimestamp = 0;
    std::int32_t myquality = 0;

    // Handshake state.
    std::deque<Escrita> pendentes_;    // writes not yet accepted by the PLC, in order
    Fase fase_ = Fase::Inicio;         // Pronto: DSR raised after the last box
    std::atomic<bool> parando_{false}; // the stop: never raise DSR again
    bool emFalha_ = false;             // an outage is in progress (its error already recorded)
    QString ultimoRegistro_;           // the last record taken, kept through outages
    std::chrono::steady_clock::time_point proximaVerificacaoDSR_{};
};

} // namespace korva
