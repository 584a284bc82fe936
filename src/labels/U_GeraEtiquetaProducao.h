#pragma once

// The label job: one thread per request that turns a label record into printed labels.
//
// How a caller uses it (the production cycle does this from its reading thread):
//
//     TEtiqueta etq;                       // all zero
//     etq.imprimeTesteira = true;
//     etq.numeroCaixa = ...; etq.idLoteEntrada = ...; etq.qtdPC = ...; etq.idLayoutImpressao = ...;
//     etq.cache = run's CacheEtiqueta;      // optional: the layouts and settings the run read once
//     auto job = TGeraEtiquetaTesteira::CriarEtq(etq, false);
//     job->esperarTermino(limit) until it returns true;   // woken by the job's end
//     const ResultadoEtiqueta r = job->resultado();   // not printed: ERROR_9992 for the cycle
//
// The caller's shared_ptr keeps the job readable after it ends; the job keeps itself alive while it
// runs, so a caller may also drop it early. Layouts that select the box by :ID_LOTE_ENTRADA and print
// :QUANTIDADE need idLoteEntrada and qtdPC set.
//
// Window steps (status bar, gauge, datasets, confirmation panel) and messages run on the thread of
// TPassosJanelaEtiqueta::contexto (the window; the application object when none) while the job waits.
// A job is never cut short: the window that stops a line waits for its thread with its event loop
// running, so these steps still run. A window that goes away gives the wait up.

#include "labels/cache_etiqueta.h"
#include "labels/etiqueta.h"

#include <QString>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace korva {

// The process-wide label lock, alone on its cache lines.
struct alignas(128) TFixCriticalSection {
    std::mutex trava;
};
static_assert(sizeof(TFixCriticalSection) == 128);
TFixCriticalSection& TravaEtiqueta();

// The pause after each confirmed copy (the operator sees the confirmation panel). Process-wide;
// 800 ms unless set (benchmarks set 0).
void definirPausaConfirmacao(std::chrono::milliseconds pausa);
std::chrono::milliseconds pausaConfirmacao();

// The traced reception item a box is produced from.
struct TRastreioOrigem {
    double idOrdemRecebimento = 0;
    DateTime dataRecebimento;
    double idRastreioOrigem = 0;
    double pesoRecepcionado = 0;
    double pesoProduzido = 0;
    double saldoProduzir = 0; // received minus produced
    QString unidadeMedida;
};

// Reads the traced reception item on Data_Base; all zero when it is unknown, ignored or has no entries.
TRastreioOrigem BuscarRastreioOrigem(double idRastreio);

// What came of a job, readable once processoTerminado() is true.
struct ResultadoEtiqueta {
    bool impressa = false;  // every copy asked for was printed (false when printing was not asked)
    int copiasImpressas = 0;
    QString motivo;         // why not, in the operator's words where a message was shown
};

// Where a job's time went, for measurements; readable once processoTerminado() is true.
struct TemposEtiqueta {
    std::chrono::nanoseconds esperaTrava{0};    // waiting for the label lock
    std::chrono::nanoseconds consultaLayout{0}; // reading the layouts
    std::chrono::nanoseconds preenchimento{0};  // parameters, label statement, filling, label file
    std::chrono::nanoseconds envio{0};          // handing the labels to the printer or spooler
};

class TGeraEtiquetaTesteira : public std::enable_shared_from_this<TGeraEtiquetaTesteira> {
public:
    // Starts a job on its own copy of etq. etqInterna: an internal label, one copy whose count goes to
    // the template. Never throws for the job's own failures: they end up in resultado().
    static std::shared_ptr<TGeraEtiquetaTesteira> CriarEtq(const TEtiqueta& etq, bool etqInterna);
    ~TGeraEtiquetaTesteira();
    TGeraEtiquetaTesteira(const TGeraEtiquetaTesteira&) = delete;
    TGeraEtiquetaTesteira& operator=(const TGeraEtiquetaTesteira&) = delete;

    bool processoTerminado() const { return FprocessoTerminado.load(std::memory_order_acquire); }
    // Waits for the job's end at most `limite`: woken by the end itself, not a poll. processoTerminado().
    bool esperarTermino(std::chrono::milliseconds limite);
    ResultadoEtiqueta resultado() const;
    const TemposEtiqueta& tempos() const { return tempos_; }

    // The job's own copy of the record, for tests and for callers once the job has ended.
    const TEtiqueta& Etiqueta() const { return etiqueta; }

    // Job steps, public so they can be tested on a job that is not started.
    QString ProximoNumeroCaixa();
    void ValidarEtiqueta();
    void GerarLoteEntrada();
    void AtualizarLoteAbate();
    bool AtualizarPrateleira();
    void MarcarClassificacaoFinal();
    bool ImprimirLayout(bool secundaria);
    void CancelarEtiqueta(const QString& motivo);
    void MostrarMensagem();

    // A job object that does not run, for the steps above.
    static std::shared_ptr<TGeraEtiquetaTesteira> CriarParado(const TEtiqueta& etq, bool etqInterna);

    // Job state, named as the label subsystem names it.
    bool validouEtq = false;
    bool etiquetaImpressa = false;
    bool Impressaodll = false;
    QString mensagemSincronizada;
    int tamanhoFonteMsg = 0;
    bool disparaSomErro = false;
    int quantidadeEtiquetasInternas = 0;
    TEtiqueta etiqueta;
    QString dataBaseNameThread;

private:
    // Ends the job at once: the step has told the operator already.
    struct FimDoTrabalho {};

    TGeraEtiquetaTesteira(const TEtiqueta& etq, bool etqInterna);
    void Execute();
    void Copias();
    void MarcarSegundaVia(bool impressa);
    struct ParametroEtiqueta {
        QString nome;
        int tipoDados;
        std::function<Variant()> valor;
    };
    // The label parameter set, in its order, for a template (modelo) or a field layout.
    std::vector<ParametroEtiqueta> ParametrosEtiqueta(bool modelo);
    bool ImprimirModelo(const LayoutEtiqueta& layout);
    // The connection's company, read once per cache.
    Variant EmpresaConectada();
    // Records the layout's date of use, once a day per cache.
    void RegistrarUsoLayout(double idLayout);
    QString MensagemSemLinha(double idLayout, const db::Query& q) const;
    bool ImprimirCampos(double idLayout, const QString& descricao, const QString& sql, const Variant& ativo);
    void Mostrar(const QString& texto, int tamanhoFonte);
    // Runs f on the window's thread and waits for it; false when the window went away first.
    bool NaJanela(const std::function<void()>& f);
    void Falhou(const QString& motivo);
    void FalhaValidacao(const QString& texto, int tamanhoFonte);
    // The steps of ValidarEtiqueta, in its order.
    void ValidarRastreabilidade();
    void ValidarCodigoFabrica();
    void ValidarDadosCaixa();
    void ValidarItemOrdem();
    void ConcluirItemOrdemGenerica();
    void ValidarIdiomaProduto();
    void ValidarPesoMinimoMaximo();
    void ValidarDataProducao(const DateTime& agora);
    void ValidarDataValidade(const DateTime& agora);
    void ValidarOrdemIniciada();
    void ValidarParametroRendimento();
    void ValidarSaldoRastreio();
    void ValidarSaldoRetorno();

    // What this copy did to the database, so that a cancellation undoes that and nothing else.
    struct Lancamentos {
        bool loteGerado = false;
        bool reprocessado = false;
        bool prateleira = false;
    };
    Lancamentos lancamentos_;

    std::atomic<bool> FprocessoTerminado{false};
    mutable std::mutex estado_;
    std::condition_variable acordar_; // the job's end
    ResultadoEtiqueta resultado_;
    TemposEtiqueta tempos_;
    bool cancelada_ = false; // the current copy's entry was cancelled already
    std::shared_ptr<CacheEtiqueta> cache_; // the run's, or the job's own
    std::thread thread_;
    std::shared_ptr<TGeraEtiquetaTesteira> vivo_; // held by the running job itself
};

// Why a copy printed nothing although printing was asked (outcome reasons without a message).
namespace motivo_etiqueta {
inline const QString semNumero = QStringLiteral("Caixa sem número: etiqueta não impressa.");
} // namespace motivo_etiqueta

} // namespace korva
