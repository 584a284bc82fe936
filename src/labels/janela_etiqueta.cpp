// The job's window steps: run on the window's thread while the job waits, given up when the window
// goes away.

#include "labels/U_GeraEtiquetaProducao.h"
#include "dialogs/U_MensagemPadrao.h"
#include "platform/logging.h"

#include <QCoreApplication>
#include <QThread>

#include <condition_variable>

namespace korva {

// Runs a function on the window's thread and waits for it, or runs it directly when the caller is
// already on that thread or no application object exists. Label messages take this path: Mostrar
// stores text, size and sound in members, MostrarMensagem copies them and hands the copies over.
// An exception from the step comes back to the waiting thread; false means the window went away
// first.
bool TGeraEtiquetaTesteira::NaJanela(const std::function<void()>& f) {
    if (!f) return true;
    QPointer<QObject> contexto = etiqueta.janela.contexto;
    if (!contexto) contexto = QCoreApplication::instance();
    if (!contexto || contexto->thread() == QThread::currentThread()) {
        f();
        return true;
    }
    struct Espera {
        std::mutex m;
        std::condition_variable cv;
        bool feito = false;
        bool abandonada = false;
        std::exception_ptr erro;
    };
    // Shared by both threads: the queued step may still hold it after the waiting side has given
    // up and returned.
    auto espera = std::make_shared<Espera>();
    QMetaObject::invokeMethod(
        contexto.data(),
        [espera, f] {
            {
                std::lock_guard lock(espera->m);
                // A step that starts after the wait was given up must not run, as its caller has
                // moved on.
                if (espera->abandonada) return;
            }
            std::exception_ptr erro;
            try {
                f();
            } catch (...) {
                erro = std::current_exception();
            }
            {
                std::lock_guard lock(espera->m);
                espera->erro = erro;
                espera->feito = true;
            }
            espera->cv.notify_all();
        },
        Qt::QueuedConnection);
    std::unique_lock lock(espera->m);
    // Checked now and then: a window that went away ends the wait.
    while (!espera->cv.wait_for(lock, std::chrono::milliseconds(20), [&] { return espera->feito; })) {
        if (!contexto) {
            espera->abandonada = true;
            qCDebug(lcLabels) << "label job gave up waiting for the window";
            return false;
        }
    }
    if (espera->erro) std::rethrow_exception(espera->erro);
    return true;
}

void TGeraEtiquetaTesteira::MostrarMensagem() {
    // Copied because the step can outlast this call when the wait is given up, and the members may
    // then hold another message.
    const QString texto = mensagemSincronizada;
    const int tamanho = tamanhoFonteMsg;
    const bool som = disparaSomErro;
    auto mostrar = etiqueta.janela.MostrarMensagem;
    if (!mostrar) mostrar = ExibirMensagemPadrao;
    NaJanela([mostrar, texto, tamanho, som] { mostrar(texto, tamanho, som); });
}

void TGeraEtiquetaTesteira::Mostrar(const QString& texto, int tamanhoFonte) {
    mensagemSincronizada = texto;
    tamanhoFonteMsg = tamanhoFonte;
    disparaSomErro = true;
    MostrarMensagem();
}

} // namespace korva
