#include "labels/U_GeraEtiquetaProducao.h"

#include "dialogs/U_MensagemPadrao.h"
#include "labels/etiqueta_zpl.h"
#include "labels/saida_impressora.h"
#include "platform/cp1252.h"
#include "platform/db/query.h"
#include "platform/errors.h"
#include "platform/format.h"
#include "platform/logging.h"
#include "platform/system_text.h"
#include "plugin/rotinas_banco.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QThread>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace korva {

namespace {

const QString quebra = QStringLiteral("\r");
std::atomic<qint64> pausaMs{800};

TFixCriticalSection travaGlobal;

} // namespace

TFixCriticalSection& TravaEtiqueta() {
    return travaGlobal;
}

void definirPausaConfirmacao(std::chrono::milliseconds pausa) {
    pausaMs.store(pausa.count());
}

std::chrono::milliseconds pausaConfirmacao() {
    return std::chrono::milliseconds(pausaMs.load());
}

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
    dataBaseNameThread = etiqueta.dataBaseName.trimmed();
    if (dataBaseNameThread.isEmpty()) dataBaseNameThread = QStringLiteral("data_base");
}

std::shared_ptr<TGeraEtiquetaTesteira> TGeraEtiquetaTesteira::CriarParado(const TEtiqueta& etq,
                                                                         bool etqInterna) {
    return std::shared_ptr<TGeraEtiquetaTesteira>(new TGeraEtiquetaTesteira(etq, etqInterna));
}

std::shared_ptr<TGeraEtiquetaTesteira> TGeraEtiquetaTesteira::CriarEtq(const TEtiqueta& etq, bool etqInterna) {
    auto job = CriarParado(etq, etqInterna);
    job->vivo_ = job;
    TGeraEtiquetaTesteira* j = job.get();
    job->thread_ = std::thread([j] {
        j->Execute();
        // The last owner may be this thread: then the destructor detaches it.
        std::shared_ptr<TGeraEtiquetaTesteira> eu = std::move(j->vivo_);
    });
    return job;
}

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

void TGeraEtiquetaTesteira::Terminate() {
    {
        std::lock_guard lock(estado_);
        terminar_ = true;
    }
    acordar_.notify_all();
}

void TGeraEtiquetaTesteira::Falhou(const QString& motivo) {
    qCDebug(lcLabels) << "label job, box" << etiqueta.numeroCaixa << "copy" << etiqueta.iteracaoEtiquetas
                      << "not printed:" << motivo;
    std::lock_guard lock(estado_);
    if (resultado_.motivo.isEmpty()) resultado_.motivo = motivo;
}

void TGeraEtiquetaTesteira::Pausa(std::chrono::milliseconds pausa) {
    std::unique_lock lock(estado_);
    acordar_.wait_for(lock, pausa, [this] { return terminar_.load(); });
}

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
    auto espera = std::make_shared<Espera>();
    QMetaObject::invokeMethod(
        contexto.data(),
        [espera, f] {
            {
                std::lock_guard lock(espera->m);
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
    // Checked now and then: a stop request or a window that went away ends the wait.
    while (!espera->cv.wait_for(lock, std::chrono::milliseconds(20), [&] { return espera->feito; })) {
        if (terminar_ || !contexto) {
            espera->abandonada = true;
            qCDebug(lcLabels) << "label job gave up waiting for the window";
            return false;
        }
    }
    if (espera->erro) std::rethrow_exception(espera->erro);
    return true;
}

void TGeraEtiquetaTesteira::MostrarMensagem() {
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

void TGeraEtiquetaTesteira::Execute() {
    std::unique_lock<std::mutex> trava(TravaEtiqueta().trava, std::defer_lock);
    try {
        const auto inicioEspera = std::chrono::steady_clock::now();
        if (!etiqueta.usaSpoolImpressora) {
            // Waited for in short steps so that a stop request is heard while another job prints.
            while (!trava.try_lock()) {
                std::unique_lock lock(estado_);
                if (acordar_.wait_for(lock, std::chrono::milliseconds(2), [this] { return terminar_.load(); }))
                    break;
            }
        }
        tempos_.esperaTrava = std::chrono::steady_clock::now() - inicioEspera;
        if (!etiqueta.usaSpoolImpressora && !trava.owns_lock()) {
            Falhou(motivo_etiqueta::interrompido);
        } else {
            Copias();
        }
    } catch (const FimDoTrabalho&) {
    } catch (const std::exception& e) {
        qCWarning(lcLabels) << "label job ended by an error:" << e.what();
        Falhou(QString::fromUtf8(e.what()));
    } catch (...) {
        Falhou(QStringLiteral("Erro desconhecido na impressão da etiqueta."));
    }
    {
        std::lock_guard lock(estado_);
        const int pedidas = std::max(etiqueta.qtdEtiquetas, 1);
        resultado_.impressa = etiqueta.imprimeTesteira && resultado_.motivo.isEmpty() &&
                              resultado_.copiasImpressas == pedidas;
        if (!etiqueta.imprimeTesteira && resultado_.motivo.isEmpty())
            resultado_.motivo = QStringLiteral("Impressão não solicitada.");
    }
    qCDebug(lcLabels) << "label job for box" << etiqueta.numeroCaixa << "ended, printed:" << resultado_.impressa;
    if (trava.owns_lock()) trava.unlock();
    {
        std::lock_guard lock(estado_);
        FprocessoTerminado.store(true, std::memory_order_release);
    }
    acordar_.notify_all();
}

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
        if (terminar_) {
            Falhou(motivo_etiqueta::interrompido);
            break;
        }
        ++etiqueta.iteracaoEtiquetas;
        cancelada_ = false;
        lancamentos_ = {};
        etiqueta.idLoteEntradaGerado = Variant(); // an entry of an earlier copy is never cancelled here

        // A reprint keeps the box's number on every copy; an "isento" box has none.
        if (etiqueta.numeroCaixa.toUpper() != QLatin1String("ISENTO") && !etiqueta.seta2ViaImpressa &&
            (etiqueta.numeroCaixa.isEmpty() || etiqueta.iteracaoEtiquetas > 1))
            etiqueta.numeroCaixa = ProximoNumeroCaixa();

        validouEtq = true;
        etiqueta.retornoValidacaoTesteira = true;

        if (etiqueta.numeroCaixa.isEmpty()) {
            // An unnumbered label would leave the box untraceable: nothing printed nor recorded.
            Falhou(motivo_etiqueta::semNumero);
            etiqueta.retornoValidacaoTesteira = false;
            continue;
        }

        if (etiqueta.validaTesteira) {
            ValidarEtiqueta();
            if (etiqueta.etiquetaRetornoMateriaPrima) {
                etiqueta.pesoRetornoMateriaPrima -= static_cast<double>(etiqueta.pesoLiquido);
                etiqueta.qtdeEtiquetaRetorno -= 1;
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
            if (etiqueta.seta2ViaImpressa) MarcarSegundaVia(true);
            bool impressa = ImprimirLayout(false);
            if (impressa) impressa = ImprimirLayout(true);
            if (!impressa && etiqueta.seta2ViaImpressa) MarcarSegundaVia(false);
            if (impressa) {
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
                Pausa(pausaConfirmacao());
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

QString TGeraEtiquetaTesteira::ProximoNumeroCaixa() {
    try {
        db::Query q(dataBaseNameThread);
        q.setSql(QStringLiteral("/*PRG #8214*/ select codigo_fabrica from korva_pcp.linha_producao "
                                "where id_linha_producao = :id_linha_producao"));
        q.setParam(QStringLiteral("id_linha_producao"), static_cast<double>(etiqueta.idLinhaProducao));
        q.open();
        etiqueta.codigoFabricaCodBar = q.isEmpty() ? QString() : q.field(0).asString();
    } catch (const std::exception& e) {
        qCDebug(lcLabels) << "factory code of line" << static_cast<double>(etiqueta.idLinhaProducao)
                          << "not read:" << e.what();
    }
    try {
        const Variant empresa =
            BuscarValorCampo(QStringLiteral("KORVA_PCP.LINHA_PRODUCAO"), QStringLiteral("CODIGO_EMPRESA"),
                             QStringLiteral("ID_LINHA_PRODUCAO"), static_cast<double>(etiqueta.idLinhaProducao));
        db::Query q(dataBaseNameThread);
        q.setSql(QStringLiteral("/*PRG #8214*/ select p.*, e.sif, p.imprime_empresa "
                                "from korva_pcp.parametro_numero_etiqueta p "
                                "join korva_fis.empresa e on e.codigo_empresa = p.codigo_empresa "
                                "where e.codigo_empresa = :codigo_empresa"));
        q.setParam(QStringLiteral("codigo_empresa"), empresa.isEmptyOrNull() ? Variant::null()
                                                                              : Variant(empresa.toDouble()));
        q.open();
        const QString formato =
            q.isEmpty() ? QString() : q.fieldByName(QStringLiteral("formato_numero_caixa")).asString();
        const double imprimeEmpresa =
            q.isEmpty() ? 0 : q.fieldByName(QStringLiteral("imprime_empresa")).asFloat();
        const double valor = ProximoValorSequence(QStringLiteral("KORVA_PCP.SQ_NUMERO_CAIXA"));
        QString numero = formatFloat(formato.isEmpty() ? QStringLiteral("00000000") : formato, valor);
        if (imprimeEmpresa == 1) {
            const auto fabrica = tryStrToFloat(etiqueta.codigoFabricaCodBar.trimmed());
            if (!fabrica) return QString();
            numero += formatFloat(QStringLiteral("000"), *fabrica);
        }
        return numero;
    } catch (const std::exception& e) {
        qCDebug(lcLabels) << "no box number:" << e.what();
        return QString();
    }
}

void TGeraEtiquetaTesteira::MarcarSegundaVia(bool impressa) {
    db::Query q(dataBaseNameThread);
    q.setSql(QStringLiteral("/*PRG #8214*/ update korva_pcp.lote_entrada set segunda_via = %1 "
                            "where numero_caixa = :numero_caixa")
                 .arg(impressa ? 1 : 0));
    q.setParam(QStringLiteral("numero_caixa"), etiqueta.numeroCaixa);
    q.execSql();
    if (!impressa) return;
    db::Query i(dataBaseNameThread);
    i.setSql(QStringLiteral("/*PRG #8214*/ insert into KORVA_PCP.SEGUNDA_VIA "
                            "(ID_LOTE_ENTRADA, ID_MOTIVO_SEGUNDA_VIA, ESTACAO) "
                            "values (:ID_LOTE_ENTRADA, :ID_MOTIVO_SEGUNDA_VIA, :ESTACAO)"));
    const auto real = [](const Variant& v) { return v.isEmptyOrNull() ? Variant::null() : Variant(v.toDouble()); };
    i.setParam(QStringLiteral("ID_LOTE_ENTRADA"), real(etiqueta.idLoteEntrada));
    i.setParam(QStringLiteral("ID_MOTIVO_SEGUNDA_VIA"), real(etiqueta.idMotivoSegundaVia));
    i.setParam(QStringLiteral("ESTACAO"), etiqueta.nomeTerminal);
    i.execSql();
}

bool TGeraEtiquetaTesteira::ImprimirLayout(bool secundaria) {
    const double id = secundaria ? etiqueta.idLayoutImpressaoSecundaria : etiqueta.idLayoutImpressao;
    if (secundaria && std::trunc(id) <= 0) return true;

    const auto inicio = std::chrono::steady_clock::now();
    db::Query q(dataBaseNameThread);
    q.setSql(QStringLiteral(
        "/*PRG #8214*/ select L.ID_LAYOUT_EXP, L.DESCRICAO, L.PREFIXO, L.EXTENSAO, L.TIPO, L.ID_IDIOMA, "
        "L.SQL, L.ATIVO, coalesce(L.NOVO_LAYOUT, 0) NOVO_LAYOUT from KORVA_VEN.LAYOUT_EXP L "
        "where L.ID_LAYOUT_EXP = :ID_LAYOUT"));
    q.setParam(QStringLiteral("ID_LAYOUT"), id);
    q.open();
    if (q.isEmpty()) {
        const QString texto =
            QStringLiteral("Verifique a existência do Layout Informado(") + floatToStr(id) + QStringLiteral(")!");
        Mostrar(texto, 20);
        Falhou(texto);
        throw FimDoTrabalho{};
    }
    const auto lido = std::chrono::steady_clock::now();
    tempos_.consultaLayout += lido - inicio;
    const auto envioAntes = tempoEnvioNestaThread();
    const bool modelo = q.fieldByName(QStringLiteral("NOVO_LAYOUT")).asFloat() == 1;
    const bool impressa =
        modelo ? ImprimirModelo(id, q.fieldByName(QStringLiteral("SQL")).asString())
               : ImprimirCampos(id, q.fieldByName(QStringLiteral("DESCRICAO")).asString(),
                                q.fieldByName(QStringLiteral("SQL")).asString(),
                                q.fieldByName(QStringLiteral("ATIVO")).value());
    const auto envio = tempoEnvioNestaThread() - envioAntes;
    tempos_.envio += envio;
    tempos_.preenchimento += std::chrono::steady_clock::now() - lido - envio;
    etiquetaImpressa = impressa;
    return impressa;
}

} // namespace korva

namespace korva {

namespace {

Variant comoReal(const Variant& v) {
    return v.isEmptyOrNull() ? Variant::null() : Variant(v.toDouble());
}

} // namespace

std::vector<TGeraEtiquetaTesteira::ParametroEtiqueta> TGeraEtiquetaTesteira::ParametrosEtiqueta(bool modelo) {
    using namespace tipo_dados;
    const TEtiqueta& e = etiqueta;
    const bool interna = e.etiquetaInterna;
    // The company of the line; a field layout falls back on the record's company also when the line
    // has none.
    const auto empresaDaLinha = [this, modelo]() -> Variant {
        if (etiqueta.idLinhaProducao == 0) return comoReal(etiqueta.codigoEmpresa);
        const Variant v = BuscarValorCampo(QStringLiteral("KORVA_PCP.LINHA_PRODUCAO"),
                                           QStringLiteral("CODIGO_EMPRESA"), QStringLiteral("ID_LINHA_PRODUCAO"),
                                           static_cast<double>(etiqueta.idLinhaProducao));
        if (v.isEmptyOrNull() || v.toString().isEmpty())
            return modelo ? Variant::null() : comoReal(etiqueta.codigoEmpresa);
        return comoReal(v);
    };
    const auto maquina = [] {
        return Variant(BuscarValorCampo(QStringLiteral("KORVA_PCP.PARAMETRO_BALANCA"),
                                        QStringLiteral("ID_PARAMETRO_BALANCA"), QStringLiteral("upper(ESTACAO)"),
                                        NomeEstacao().toUpper())
                           .toString());
    };
    const auto vReal = [](double v) { return [v] { return Variant(v); }; };
    const auto vTexto = [](const QString& v) { return [v] { return Variant(v); }; };
    const auto vData = [](DateTime d) { return [d] { return Variant(d); }; };
    const auto vVariante = [](const Variant& v) { return [v] { return comoReal(v); }; };

    std::vector<ParametroEtiqueta> p = {
        {QStringLiteral("ID_LOTE_ENTRADA"), real, vVariante(e.idLoteEntrada)},
        {QStringLiteral("NUMERO_CAIXA"), texto, vTexto(e.numeroCaixa)},
        {QStringLiteral("ID_IDIOMA"), real, vVariante(e.idIdioma)},
        {QStringLiteral("MAQUINA"), texto, maquina},
        {QStringLiteral("DATA_IMPRESSA"), dataHora, vData(e.dataImpressa)},
        {QStringLiteral("DATA_PRODUCAO"), dataHora, vData(e.dataProducao)},
    };
    if (modelo) p.push_back({QStringLiteral("DATA"), dataHora, vData(e.dataProducao)});
    const DateTime validade = modelo ? e.dataValidade : DateTime(std::floor(e.dataValidade.days));
    p.insert(p.end(), {
        {QStringLiteral("PESO"), real, vReal(static_cast<double>(e.pesoLiquido))},
        {QStringLiteral("NUMERO_LOTE"), real, vReal(e.numeroLote)},
        {QStringLiteral("DATA_VALIDADE"), dataHora, vData(validade)},
        {QStringLiteral("QUANTIDADE"), real, vReal(e.qtdPC)},
        {QStringLiteral("CODIGO_PRODUTO"), texto, vTexto(e.codigoProduto)},
        {QStringLiteral("TARA_CAIXA"), real, vReal(static_cast<double>(e.taraCaixa))},
        {QStringLiteral("TARA_EMBALAGEM"), real, vReal(static_cast<double>(e.taraEmbalagem))},
        {QStringLiteral("PESO_BRUTO"), real, vReal(static_cast<double>(e.pesoBruto))},
        {QStringLiteral("PESO_LIQUIDO"), real, vReal(static_cast<double>(e.pesoLiquido))},
        {QStringLiteral("SEQUENCIAL_PRODUTO"), real, vReal(e.sequencialProduto)},
        {QStringLiteral("CODIGO_EMPRESA"), real, empresaDaLinha},
    });
    if (!(modelo && interna)) p.push_back({QStringLiteral("EMPRESA"), real, empresaDaLinha});
    p.insert(p.end(), {
        {QStringLiteral("CLIENTE"), real, vVariante(e.codigoCliente)},
        {QStringLiteral("CODIGO_FABRICA"), texto, vTexto(e.codigoFabricaCodBar)},
        {QStringLiteral("PRODUTO_SIMILAR"), texto, vTexto(e.codigoProdutoSimilar.toString())},
        {QStringLiteral("SEQUENCIAL_PRODUTO_SIMILAR"), real, vVariante(e.sequencialProdutoSimilar)},
        {QStringLiteral("ID_CARCACA_PESAGEM"), real, vVariante(e.idCarcacaPesagem)},
        {QStringLiteral("CRACHA"), texto, vTexto(e.cracha)},
        {QStringLiteral("DATA_ABATE"), dataHora, [v = e.dataAbate] { return v; }},
        {QStringLiteral("EMPRESA_CONECTADA"), real, [] { return comoReal(EmpresaAtual()); }},
        {QStringLiteral("ID_PALLET"), real, vVariante(e.idPallet)},
        {QStringLiteral("ID_GANCHEIRA"), real, vVariante(e.idGancheira)},
        {QStringLiteral("BANDA"), inteiro, [b = e.banda] { return Variant(b); }},
    });
    if (modelo) {
        p.insert(p.end(), {
            {QStringLiteral("RASTREABILIDADE"), texto, vTexto(e.rastreabilidade)},
            {QStringLiteral("ID_TABELA_PCP"), real, vVariante(e.idTabelaPcp)},
            {QStringLiteral("ID_ITEM_TABELA_PCP"), real, vVariante(e.idItemTabelaPcp)},
        });
        if (interna) {
            const int n = quantidadeEtiquetasInternas;
            p.insert(p.end(), {
                {QStringLiteral("REPRESENTANTE"), inteiro, [n] { return Variant(n); }},
                {QStringLiteral("QUANTIDADE_ETIQUETAS"), inteiro, [n] { return Variant(n); }},
                {QStringLiteral("EMPRESA"), texto, vTexto(e.codigoProduto)},
                {QStringLiteral("CODIGO_BARRA"), texto, vTexto(e.codigoBarrasEtiquetaInterna)},
            });
        }
    }
    return p;
}

QString TGeraEtiquetaTesteira::MensagemSemLinha(double idLayout, const db::Query& q) const {
    QString texto = QStringLiteral("Etiqueta não impressa, faça a pesagem novamente.Layout (") + floatToStr(idLayout) +
                    QStringLiteral(") ! Parametros: ");
    const QStringList nomes = q.paramNames();
    for (const QString& nome : nomes)
        texto += nome + QStringLiteral(" = ") + q.paramValue(nome).toString() + quebra;
    return texto + QStringLiteral("Total parametros: ") + QString::number(nomes.size());
}

bool TGeraEtiquetaTesteira::ImprimirModelo(double idLayout, const QString& sqlLayout) {
    TParametrosEtiquetaList lista;
    db::Query doLayout(dataBaseNameThread);
    doLayout.setSql(sqlLayout);
    for (const ParametroEtiqueta& p : ParametrosEtiqueta(true)) {
        if (doLayout.hasParam(p.nome) && !lista.GetParam(p.nome)) lista.Add(p.nome, p.valor(), p.tipoDados);
    }
    for (const auto& [nome, valor] : etiqueta.Q_ParametrosAdicionais)
        lista.Add(nome, valor, tipo_dados::texto);
    int enviadas = 0;
    try {
        lista.ImprimirEtiquetaZPL(etiqueta.portaImpressora, etiqueta.sqlFixaImpressao, QString(), idLayout,
                                  &enviadas);
    } catch (const Error& e) {
        Mostrar(e.message(), 20);
        Falhou(e.message());
        return false;
    }
    if (enviadas > 0) return true;
    // No row for the box: as with a field layout, nothing was printed.
    db::Query usado(dataBaseNameThread);
    usado.setSql(etiqueta.sqlFixaImpressao.trimmed().isEmpty() ? sqlLayout : etiqueta.sqlFixaImpressao);
    for (const QString& nome : usado.paramNames()) {
        if (const PParametrosEtiqueta item = lista.GetParam(nome)) usado.setParam(nome, item->valor);
    }
    const QString texto = MensagemSemLinha(idLayout, usado);
    Mostrar(texto, 20);
    Falhou(texto);
    CancelarEtiqueta(QStringLiteral("02-") + texto);
    return false;
}

} // namespace korva

// Field layouts: items of registers turned into a generated statement whose row is the label file.
namespace korva {

namespace {

enum class TipoColuna { Numero, DataHora, Texto, Outro };

TipoColuna tipoPg(const QString& nome) {
    static const QStringList numeros = {"smallint", "integer", "bigint", "numeric", "real", "double precision"};
    if (numeros.contains(nome)) return TipoColuna::Numero;
    if (nome == QLatin1String("date") || nome.startsWith(QLatin1String("timestamp"))) return TipoColuna::DataHora;
    if (nome == QLatin1String("text") || nome.startsWith(QLatin1String("character"))) return TipoColuna::Texto;
    return TipoColuna::Outro;
}

QString identificador(const QString& nome) {
    return QLatin1Char('"') + QString(nome).replace(QLatin1Char('"'), QStringLiteral("\"\"")) + QLatin1Char('"');
}

// A file name part made of what any file system takes.
QString nomeSeguro(const QString& texto) {
    QString s;
    for (const QChar c : texto)
        s += (c.isLetterOrNumber() && c.unicode() < 128) || c == QLatin1Char('-') || c == QLatin1Char('.')
                 ? c
                 : QLatin1Char('_');
    return s;
}

// The user's own label folder (mode 0700), made when missing and refused when it is someone else's.
QString pastaEtiquetas() {
    const QString pasta = QDir::tempPath() + QStringLiteral("/KORVA-") + QString::number(::getuid());
    const QByteArray nome = QFile::encodeName(pasta);
    if (::mkdir(nome.constData(), 0700) != 0 && errno != EEXIST)
        throw Error(QStringLiteral("Não foi possível criar a pasta ") + pasta);
    struct stat st {};
    if (::lstat(nome.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid() ||
        (st.st_mode & 0077) != 0)
        throw Error(QStringLiteral("A pasta ") + pasta + QStringLiteral(" não é do usuário."));
    return pasta;
}

} // namespace

bool TGeraEtiquetaTesteira::ImprimirCampos(double idLayout, const QString& descricao, const QString& sql,
                                          const Variant& ativo) {
    QString arquivo;
    int fd = -1;
    bool gerada = false;
    bool impressa = false;
    bool unicode = false;
    QString textoUnicode;
    const auto falhaGeracao = [&](const QString& erro) {
        const QString texto = QStringLiteral("Erro ao Imprimir Etiqueta. Verifique Lay-Out de Impressão !") + quebra +
                              floatToStr(idLayout) + QStringLiteral(" - ") + descricao + QStringLiteral("!") +
                              quebra + quebra + erro;
        Mostrar(texto, 9);
        Falhou(texto);
        CancelarEtiqueta(QStringLiteral("03-") + texto);
    };
    try {
        // Label file: exclusive creation, another name on a clash.
        const QString base = pastaEtiquetas() + QStringLiteral("/etiqueta_") + nomeSeguro(etiqueta.numeroCaixa);
        const QString carimbo = QDateTime::currentDateTime().toString(QStringLiteral("ddMMyy_HH_mm_ss"));
        for (int tentativa = 0; tentativa < 12 && fd < 0; ++tentativa) {
            arquivo = tentativa == 0   ? base
                      : tentativa == 1 ? base + carimbo
                                       : base + carimbo + QLatin1Char('_') + QString::number(tentativa - 1);
            fd = ::open(QFile::encodeName(arquivo).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
            if (fd < 0 && errno != EEXIST)
                throw Error(systemErrorText(errno) + QStringLiteral(": ") + arquivo);
        }
        if (fd < 0) {
            arquivo.clear();
            throw Error(QStringLiteral("Nenhum nome livre para o arquivo de impressão ") + base);
        }
        if (ativo.isEmptyOrNull() || ativo.toDouble() == 0) {
            Mostrar(QStringLiteral("O Layout Informado(") + floatToStr(idLayout) +
                        QStringLiteral(") encontra-se inativo! Por favor, verifique!"),
                    20);
            throw Error(QStringLiteral("O Layout Informado(") + floatToStr(idLayout) +
                        QStringLiteral(") encontra-se inativo! Por favor, verifique!"));
        }

        const bool fixa = !etiqueta.sqlFixaImpressao.trimmed().isEmpty();
        const QString sqlBase = fixa ? etiqueta.sqlFixaImpressao.trimmed() : sql;
        db::Query baseQ(dataBaseNameThread);
        baseQ.setSql(sqlBase);
        for (const ParametroEtiqueta& p : ParametrosEtiqueta(false)) {
            if (baseQ.hasParam(p.nome)) baseQ.setParam(p.nome, p.valor());
        }
        baseQ.open();

        db::Query itens(dataBaseNameThread);
        itens.setSql(QStringLiteral(
            "/*PRG #8214*/ select r.ordem ordem_registro, l.ID_LAYOUT_EXP_CAMPO, l.ID_LAYOUT_EXP_REGISTRO, "
            "l.ORDEM, l.TIPO, l.FORMATO, l.TAMANHO, l.CONTEUDO, l.NOME, l.ELIMINA_ESPACO_VAZIO, r.FIXO "
            "from KORVA_VEN.LAYOUT_EXP_CAMPO l join KORVA_VEN.LAYOUT_EXP_REGISTRO r "
            "on r.id_layout_exp_registro = l.id_layout_exp_registro "
            "where r.id_layout_exp = :id_layout_exp order by r.ordem, l.ordem"));
        itens.setParam(QStringLiteral("id_layout_exp"), idLayout);
        itens.open();

        // Each generated column's register; item texts go as parameters of their own.
        QStringList expressoes;
        std::vector<QString> registros;
        std::vector<bool> colunasUnicode;
        std::vector<std::pair<QString, QString>> valoresItens;
        for (; !itens.eof(); itens.next()) {
            const QString tipo = itens.fieldByName(QStringLiteral("TIPO")).asString();
            const QString conteudo = itens.fieldByName(QStringLiteral("CONTEUDO")).asString();
            const bool fixo = itens.fieldByName(QStringLiteral("FIXO")).asFloat() == 1;
            const bool elimina = itens.fieldByName(QStringLiteral("ELIMINA_ESPACO_VAZIO")).asFloat() == 1;
            const QString t = itens.fieldByName(QStringLiteral("TAMANHO")).asString();
            const QString registro = QStringLiteral("X") + itens.fieldByName(QStringLiteral("ordem_registro")).asString();
            const bool variavel = tipo == QLatin1String("V") || tipo == QLatin1String("U");
            if (tipo == QLatin1String("U")) unicode = true;
            const QString k = registro + (tipo == QLatin1String("U") ? QStringLiteral("UNICODE") : QString());
            const QString nParam = QStringLiteral("korva_item_%1").arg(valoresItens.size());
            const QString fParam = QStringLiteral("korva_formato_%1").arg(valoresItens.size());
            valoresItens.emplace_back(nParam, conteudo);
            valoresItens.emplace_back(fParam, itens.fieldByName(QStringLiteral("FORMATO")).asString());
            const QString literal = QLatin1Char(':') + nParam;
            const QString formato = QLatin1Char(':') + fParam;
            const QString n = QStringLiteral(", 'NLS_NUMERIC_CHARACTERS='',.'''");
            QString e;
            if (!variavel) {
                e = fixo ? (elimina ? QStringLiteral(" TRIM(%1)") : QStringLiteral(" RPAD(%1, %2)")).arg(literal, t)
                         : (elimina ? QStringLiteral(" TRIM(%1)").arg(literal) : literal);
            } else {
                TipoColuna tc = TipoColuna::Outro;
                for (int i = 0; i < baseQ.fieldCount(); ++i) {
                    if (baseQ.field(i).name().compare(conteudo, Qt::CaseInsensitive) != 0) continue;
                    db::Query tipoQ(dataBaseNameThread);
                    tipoQ.setSql(QStringLiteral("select pg_typeof(%1)::text from (%2) base limit 1")
                                     .arg(identificador(conteudo), sqlBase));
                    for (const QString& p : baseQ.paramNames()) tipoQ.setParam(p, baseQ.paramValue(p));
                    tipoQ.open();
                    if (!tipoQ.isEmpty()) tc = tipoPg(tipoQ.field(0).asString());
                    break;
                }
                const QString c = identificador(conteudo);
                QString v;
                if (tc == TipoColuna::Numero) v = QStringLiteral("TO_CHAR(%1, %2%3)").arg(c, formato, n);
                else if (tc == TipoColuna::DataHora) v = QStringLiteral("TO_CHAR(%1 , %2)").arg(c, formato);
                else if (tc == TipoColuna::Texto) v = c;
                if (!v.isEmpty()) {
                    if (fixo && !elimina)
                        e = tc == TipoColuna::Numero ? QStringLiteral(" RPAD(TRIM(%1), %2)").arg(v, t)
                                                     : QStringLiteral(" RPAD(%1, %2)").arg(v, t);
                    else if (elimina)
                        e = (fixo || tc == TipoColuna::Texto ? QStringLiteral(" TRIM(%1)") : QStringLiteral(" TRIM( %1)")).arg(v);
                    else
                        e = QLatin1Char(' ') + v;
                }
            }
            if (e.trimmed().isEmpty()) continue;
            expressoes << e + QStringLiteral(" AS ") + k;
            registros.push_back(k);
            colunasUnicode.push_back(tipo == QLatin1String("U"));
        }
        Impressaodll = unicode;
        const QString gerado = expressoes.isEmpty()
                                   ? QStringLiteral("SELECT NULL LINHA FROM (") + sqlBase + QStringLiteral(") BASE")
                                   : QStringLiteral("SELECT ") + expressoes.join(QStringLiteral(", \n")) +
                                         QStringLiteral("   FROM (") + sqlBase + QStringLiteral(") BASE");
        db::Query g(dataBaseNameThread);
        g.setSql(gerado);
        for (const QString& p : baseQ.paramNames()) g.setParam(p, baseQ.paramValue(p));
        for (const auto& [nome, valor] : valoresItens)
            if (g.hasParam(nome)) g.setParam(nome, valor);
        g.open();
        if (g.isEmpty()) {
            const QString texto = MensagemSemLinha(idLayout, baseQ);
            Mostrar(texto, 20);
            Falhou(texto);
            CancelarEtiqueta(QStringLiteral("02-") + texto);
        } else {
            QByteArray conteudoArquivo;
            for (; !g.eof(); g.next()) {
                QString linha;
                QString registroAtual;
                for (int i = 0; i < g.fieldCount(); ++i) {
                    const QString valor = g.field(i).asString();
                    const QString reg = i < static_cast<int>(registros.size()) ? registros[i] : QString();
                    if (unicode) {
                        const bool u = i < static_cast<int>(colunasUnicode.size()) && colunasUnicode[i];
                        textoUnicode += u ? HexParaTexto(cp1252::decode(cp1252::encode(valor))) : valor;
                        continue;
                    }
                    if (i > 0 && reg != registroAtual) {
                        conteudoArquivo += cp1252::encode(linha.trimmed() + QStringLiteral("\r\n"));
                        linha.clear();
                    }
                    registroAtual = reg;
                    linha += valor;
                }
                if (!unicode) conteudoArquivo += cp1252::encode(linha.trimmed() + QStringLiteral("\r\n"));
            }
            if (unicode) {
                EnviarTextoImpressora(textoUnicode, etiqueta.portaImpressora);
                impressa = true;
            } else {
                // A short write sets no errno: on a file it means the disk is full.
                const ssize_t escritos = ::write(fd, conteudoArquivo.constData(), conteudoArquivo.size());
                if (escritos != conteudoArquivo.size())
                    throw Error(systemErrorText(escritos < 0 ? errno : ENOSPC) + QStringLiteral(": ") +
                                arquivo);
            }
            gerada = true;
        }
    } catch (const Error& e) {
        falhaGeracao(e.message());
    } catch (const std::exception& e) {
        falhaGeracao(QString::fromUtf8(e.what()));
    }
    if (fd >= 0) ::close(fd);

    try {
        if (idLayout != 0) SetarDataUtilizacaoLayout(dataBaseNameThread, idLayout);
        if (etiqueta.setaImpressaoClassificacaoFinalRastreabilidade && !etiqueta.cracha.trimmed().isEmpty())
            MarcarClassificacaoFinal();
    } catch (...) {
        if (!arquivo.isEmpty()) QFile::remove(arquivo);
        Impressaodll = false;
        throw;
    }
    if (gerada && !unicode) {
        const MostrarMensagemEtiqueta mostrar = [this](const QString& texto, int tamanho, bool som) {
            mensagemSincronizada = texto;
            tamanhoFonteMsg = tamanho;
            disparaSomErro = som;
            Falhou(texto);
            MostrarMensagem();
        };
        impressa = etiqueta.usaSpoolImpressora ? EnviarArquivoSpool(arquivo, QString(), mostrar) == 0
                                               : !EnviarArquivoPorta(arquivo, etiqueta.portaImpressora, mostrar);
        if (!impressa) {
            Falhou(QStringLiteral("04-Falha na impressão"));
            CancelarEtiqueta(QStringLiteral("04-Falha na impressão"));
        }
    }
    if (!arquivo.isEmpty()) QFile::remove(arquivo);
    Impressaodll = false;
    return impressa;
}

} // namespace korva
