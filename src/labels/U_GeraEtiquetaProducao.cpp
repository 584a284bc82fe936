// The label job: its life on its own thread, the label lock, and its copies in order.

#include "labels/U_GeraEtiquetaProducao.h"
#include "platform/logging.h"

namespace korva {

namespace {

// In milliseconds. Atomic because job threads read it while definirPausaConfirmacao may be
// changing it.
std::atomic<qint64> pausaMs{800};

TFixCriticalSection travaGlobal;

} // namespace

// One lock for the whole process: jobs that do not use the printer spool take it in Execute and so
// run one after another.
TFixCriticalSection& TravaEtiqueta() {
    return travaGlobal;
}

void definirPausaConfirmacao(std::chrono::milliseconds pausa) {
    pausaMs.store(pausa.count());
}

std::chrono::milliseconds pausaConfirmacao() {
    return std::chrono::milliseconds(pausaMs.load());
}

// Works on its own copy of the label. For internal labels the quantity moves to
// quantidadeEtiquetasInternas and the copy loop runs once: a request for 12 becomes 12 internal
// labels in a single pass. Other jobs drop the additional parameters and the internal-label flags.
TGeraEtiquetaTesteira::TGeraEtiquetaTesteira(const TEtiqueta& etq, bool etqInterna) : etiqueta(etq) {
    if (etqInterna) {
        etiqueta.etiquetaInterna = true;
        quantidadeEtiquetasInternas = etiqueta.qtdEtiquetas;
        etiqueta.qtdEtiquetas = 1;
    } else {
        etiqueta.Q_ParametrosAdicionais.clear();
        etiqueta.atualizarQuantidadeEtiquetasInternasImpressas = false;
        etiqueta.etiquetaInterna = false;
    }
    // Uses the label's cache if it has one and creates a private one otherwise, so cache_ is not
    // null.
    cache_ = etiqueta.cache ? etiqueta.cache : std::make_shared<CacheEtiqueta>();
    dataBaseNameThread = etiqueta.dataBaseName.trimmed();
    if (dataBaseNameThread.isEmpty()) dataBaseNameThread = QStringLiteral("data_base");
}

std::shared_ptr<TGeraEtiquetaTesteira> TGeraEtiquetaTesteira::CriarParado(const TEtiqueta& etq,
                                                                         bool etqInterna) {
    return std::shared_ptr<TGeraEtiquetaTesteira>(new TGeraEtiquetaTesteira(etq, etqInterna));
}

std::shared_ptr<TGeraEtiquetaTesteira> TGeraEtiquetaTesteira::CriarEtq(const TEtiqueta& etq, bool etqInterna) {
    auto job = CriarParado(etq, etqInterna);
    // The job holds a reference to itself while its thread runs, so the caller may drop the
    // returned pointer. It is set before the thread starts, because the thread's last step moves
    // it out.
    job->vivo_ = job;
    TGeraEtiquetaTesteira* j = job.get();
    job->thread_ = std::thread([j] {
        j->Execute();
        // The last owner may be this thread: then the destructor detaches it.
        std::shared_ptr<TGeraEtiquetaTesteira> eu = std::move(j->vivo_);
    });
    return job;
}

// A job that was never started has nothing to wait for. On its own thread a join would wait for
// itself, so it detaches; from any other thread the destructor blocks until the job has ended.
TGeraEtiquetaTesteira::~TGeraEtiquetaTesteira() {
    if (!thread_.joinable()) return;
    if (thread_.get_id() == std::this_thread::get_id())
        thread_.detach();
    else
        thread_.join();
}

ResultadoEtiqueta TGeraEtiquetaTesteira::resultado() const {
    std::lock_guard lock(estado_);
    return resultado_;
}

void TGeraEtiquetaTesteira::Falhou(const QString& motivo) {
    qCDebug(lcLabels) << "label job, box" << etiqueta.numeroCaixa << "copy" << etiqueta.iteracaoEtiquetas
                      << "not printed:" << motivo;
    std::lock_guard lock(estado_);
    // Keeps the first reason; later failures are only logged.
    if (resultado_.motivo.isEmpty()) resultado_.motivo = motivo;
}

// Catches everything, since an exception leaving a std::thread would end the process.
// FimDoTrabalho stops the copies early without recording a reason here.
void TGeraEtiquetaTesteira::Execute() {
    // Deferred, because a job that uses the spool does not take the lock. Other jobs hold it
    // through all their copies.
    std::unique_lock<std::mutex> trava(TravaEtiqueta().trava, std::defer_lock);
    try {
        const auto inicioEspera = std::chrono::steady_clock::now();
        if (!etiqueta.usaSpoolImpressora) trava.lock();
        tempos_.esperaTrava = std::chrono::steady_clock::now() - inicioEspera;
        Copias();
    } catch (const FimDoTrabalho&) {
    } catch (const std::exception& e) {
        qCWarning(lcLabels) << "label job ended by an error:" << e.what();
        Falhou(QString::fromUtf8(e.what()));
    } catch (...) {
        Falhou(QStringLiteral("Erro desconhecido na impressão da etiqueta."));
    }
    {
        std::lock_guard lock(estado_);
        // Counts a quantity of zero or less as one, as Copias does. With 3 copies asked for and 2
        // printed, impressa stays false.
        const int pedidas = std::max(etiqueta.qtdEtiquetas, 1);
        resultado_.impressa = etiqueta.imprimeTesteira && resultado_.motivo.isEmpty() &&
                              resultado_.copiasImpressas == pedidas;
        if (!etiqueta.imprimeTesteira && resultado_.motivo.isEmpty())
            resultado_.motivo = QStringLiteral("Impressão não solicitada.");
    }
    qCDebug(lcLabels) << "label job for box" << etiqueta.numeroCaixa << "ended, printed:" << resultado_.impressa;
    // Released before the end is announced, so whoever wakes up can start another job without
    // finding this one still holding the lock.
    if (trava.owns_lock()) trava.unlock();
    {
        // Setting the flag under estado_ keeps a waiter from missing the notification between
        // testing the flag and going to sleep.
        std::lock_guard lock(estado_);
        FprocessoTerminado.store(true, std::memory_order_release);
    }
    acordar_.notify_all();
}

// Returns true once the job has ended, at once if it already had, and false when the limit passes
// first.
bool TGeraEtiquetaTesteira::esperarTermino(std::chrono::milliseconds limite) {
    std::unique_lock lock(estado_);
    return acordar_.wait_for(lock, limite, [this] { return processoTerminado(); });
}

void TGeraEtiquetaTesteira::Copias() {
    etiqueta.iteracaoEtiquetas = 0;
    const QString inicio = QStringLiteral("Etiquetas : 1 de ") + QString::number(etiqueta.qtdEtiquetas);
    if (auto barra = etiqueta.janela.BarraStatus) NaJanela([barra, inicio] { barra(inicio, true); });
    if (etiqueta.qtdEtiquetas <= 0) etiqueta.qtdEtiquetas = 1;
    if (auto iniciar = etiqueta.janela.BarraProgressaoIniciar) {
        const int maximo = etiqueta.qtdEtiquetas;
        NaJanela([iniciar, maximo] { iniciar(maximo); });
    }

    for (int copia = 0; copia < etiqueta.qtdEtiquetas; ++copia) {
        // Counts from 1. A number supplied with the label serves the first copy only: with box 500
        // and three copies, the first prints 500 and the next two take new numbers, unless this is
        // a reprint or an "isento" box.
        ++etiqueta.iteracaoEtiquetas;
        cancelada_ = false;
        lancamentos_ = {};
        etiqueta.idLoteEntradaGerado = Variant(); // an entry of an earlier copy is never cancelled here

        // A reprint keeps the box's number on every copy; an "isento" box has none.
        if (etiqueta.numeroCaixa.toUpper() != QLatin1String("ISENTO") && !etiqueta.seta2ViaImpressa &&
            (etiqueta.numeroCaixa.isEmpty() || etiqueta.iteracaoEtiquetas > 1))
            etiqueta.numeroCaixa = ProximoNumeroCaixa();

        // Starts as true so that a label that asks for no validation goes through the steps below.
        validouEtq = true;
        etiqueta.retornoValidacaoTesteira = true;

        if (etiqueta.numeroCaixa.isEmpty()) {
            // An unnumbered label would leave the box untraceable: nothing printed nor recorded.
            Falhou(motivo_etiqueta::semNumero);
            etiqueta.retornoValidacaoTesteira = false;
            // Later copies still get their turn, but the reason just recorded keeps the job's
            // result from counting as printed.
            continue;
        }

        if (etiqueta.validaTesteira) {
            ValidarEtiqueta();
            if (etiqueta.etiquetaRetornoMateriaPrima) {
                etiqueta.pesoRetornoMateriaPrima -= static_cast<double>(etiqueta.pesoLiquido);
                etiqueta.qtdeEtiquetaRetorno -= 1;
                // A refused raw-material return ends the remaining copies, while another refused
                // label only skips its own steps.
                if (!validouEtq) break;
            }
        }
        if (validouEtq && etiqueta.geraLoteEntrada) {
            etiqueta.producao = 1;
            GerarLoteEntrada();
        }
        if (etiqueta.atualizaLoteAbate == 1) AtualizarLoteAbate();
        if (validouEtq && etiqueta.atualizaPrateleira) AtualizarPrateleira();

        if (validouEtq && etiqueta.imprimeTesteira) {
            // The reprint mark is set before printing and taken back if either layout fails. A
            // copy counts only when both calls to ImprimirLayout succeed, and the second runs only
            // after the first has.
            if (etiqueta.seta2ViaImpressa) MarcarSegundaVia(true);
            bool impressa = ImprimirLayout(false);
            if (impressa) impressa = ImprimirLayout(true);
            if (!impressa && etiqueta.seta2ViaImpressa) MarcarSegundaVia(false);
            if (impressa) {
                // resultado() may be reading the count from another thread.
                std::lock_guard lock(estado_);
                ++resultado_.copiasImpressas;
            }
        }
        etiqueta.retornoValidacaoTesteira = validouEtq;

        const auto& j = etiqueta.janela;
        if (auto avancar = j.BarraProgressaoAvancar) NaJanela(avancar);
        if (auto barra = j.BarraStatus) {
            const QString texto = QStringLiteral("Etiquetas Impressas: %1 de %2")
                                      .arg(etiqueta.iteracaoEtiquetas)
                                      .arg(etiqueta.qtdEtiquetas);
            NaJanela([barra, texto] { barra(texto, false); });
        }
        // A failed refresh of the window's queries is swallowed, so it neither stops the remaining
        // copies nor changes the job's result.
        for (const auto& atualizar : {j.Q_Rastreabilidade, j.Q_Resumo}) {
            try {
                NaJanela(atualizar);
            } catch (...) {
            }
        }
        try {
            NaJanela(j.Q_BuscaPallet);
        } catch (...) {
            Mostrar(QStringLiteral("Problemas com a impressão da Etiqueta Pallet!"), 20);
        }
        try {
            NaJanela(j.Q_SaldoProducao);
        } catch (...) {
        }

        if (validouEtq) {
            if (etiquetaImpressa || !etiqueta.imprimeTesteira) {
                auto painel = j.pnlConfirmaPesagem;
                if (painel) NaJanela([painel] {
                    try {
                        painel(true);
                    } catch (...) {
                    }
                });
                // The panel stays visible for this pause. A job outside the spool still holds the
                // label lock here, so a longer pause also delays the jobs waiting for it.
                std::this_thread::sleep_for(pausaConfirmacao());
                if (painel) NaJanela([painel] {
                    try {
                        painel(false);
                    } catch (...) {
                    }
                });
            } else {
                etiqueta.retornoValidacaoTesteira = etiquetaImpressa;
            }
        } else {
            etiqueta.retornoValidacaoTesteira = etiquetaImpressa;
        }
    }
}

} // namespace korva
