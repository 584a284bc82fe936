#pragma once

#include "production/ciclo/contexto_linha.h"
#include "production/ciclo/registro.h"
#include "production/linhas/fila_mensagens.h"

#include <QList>
#include <QPointer>
#include <QString>

#include <memory>

class QObject;

namespace korva {

struct Ciclo;
struct LeituraLinha;
struct TCaixa;
class JanelaLinha;

// What a line kind's set-up works with; it runs on the UI thread in the reading thread's constructor.
struct AmbienteLinha {
    ContextoLinha& ctx;
    JanelaLinha& janela;
    QObject* dono;                 // parent of the devices the set-up creates (they live on the UI thread)
    LeituraLinha& leitura;         // the acquisition side the set-up readies
    const Registro& linhaProducao; // the thread's line row (empty for "TODAS")
};

// One kind of line: how its boxes come in and how it is answered. A kind built and never set up reads
// no boxes from a device of its own (its steps only look at what the window received).
class TipoLinha {
public:
    virtual ~TipoLinha() = default;

    // UI thread: readies the line's devices. Throws Abort (the operator was told) or Error; returns the
    // ERROR_999x text of a set-up that failed and left nothing open, empty when the line is ready.
    virtual QString preparar(AmbienteLinha& a) = 0;
    // Reading thread: the turn's box record, empty when no new box came. May set the box's error.
    virtual QString proximaCaixa(Ciclo& c) = 0;
    // Reading thread: the box's outcome is final (accepted when its vERRO is empty).
    virtual void responder(const TCaixa& cx) { (void)cx; }

    // The status while waiting for a box and while turning one; a handshake goes with them.
    virtual QString aguardando();
    virtual QString processando();

    // The record taken last is kept, so a box offered again is not turned twice.
    virtual bool guardaRegistroAnterior() const { return false; }
    // The record carries the box's weight, so the same record offered again is the same box (a resend);
    // a reader's read names only the pre-label, and a second one may be a second box.
    virtual bool registroTrazPeso() const { return true; }
    // The reading thread is renewed on the window's timer.
    virtual bool renovaPeriodicamente() const { return false; }

    // The stop and the renewal: the line is told to offer no more boxes.
    virtual void pararAutomacao() {}
    // A message taken whose lookup a stop cut off (the kind keeps it while the database is away): handed
    // to the line's next run, which takes it before any new one.
    virtual std::optional<MensagemRecebida> tomarMensagemPendente() { return std::nullopt; }
    virtual void retomarMensagem(const MensagemRecebida& m) { (void)m; }
    // A renewal's successor takes over what its predecessor's link knows.
    virtual void herdarDe(TipoLinha& anterior) { (void)anterior; }

    // UI thread, the stop: closes the line's devices.
    virtual void desconectar();
    // Reading thread, its run's end: closes the devices (each close handed to the device's thread).
    virtual void encerrar() { desconectar(); }
    // Reading thread, after encerrar: the devices are released on their own thread.
    void liberar();

protected:
    // A device of the set-up: closed by the stop and at the run's end, released by liberar.
    template <class T> T* dispositivo(T* d) {
        dispositivos_ << QPointer<QObject>(d);
        return d;
    }

private:
    QList<QPointer<QObject>> dispositivos_;
};

// The kind of a line's maker: the one place each kind is registered.
std::unique_ptr<TipoLinha> criarTipoLinha(Fornecedor fornecedor);

// The maker the line runs as: "TODAS" runs as the user's first Aplipack line, else the first Torfresma
// line, else as a serial line.
Fornecedor fornecedorDaLinha(ContextoLinha& ctx);

} // namespace korva
