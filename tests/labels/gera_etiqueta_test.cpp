#include "gera_etiqueta_fixture.h"
#include "labels/cache_etiqueta.h"
#include "platform/cp1252.h"
#include "platform/cups_printer.h"
#include "platform/db/database.h"
#include "print_capture.h"
#include "printers.h"
#include "test_plant.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <future>
#include <thread>

namespace korva {
namespace {

TEST_F(GeraEtiqueta, NumeracaoDasCopias) {
    const struct {
        const char* caso;
        int qtd;
        const char* numero;
        const char* fabrica;
        QStringList esperadas;
    } casos[] = {
        {"0 copias", 0, "123", "01", {"123"}},
        {"3 copias", 3, "123", "01", {"123", "000001234001", "000001235001"}},
        {"isento", 3, "isento", "01", {"isento", "isento", "isento"}},
        {"sem numero", 1, "", "7", {"000001234007"}},
    };
    for (const auto& c : casos) {
        plant.exec(std::string("select setval('korva_pcp.sq_numero_caixa', 1233);"
                               "update korva_pcp.linha_producao set codigo_fabrica = '") +
                   c.fabrica + "' where id_linha_producao = 1");
        PrintCapture capture;
        TEtiqueta e = etiqueta();
        e.qtdEtiquetas = c.qtd;
        e.numeroCaixa = QString::fromUtf8(c.numero);
        auto job = TGeraEtiquetaTesteira::CriarEtq(e, false);
        ASSERT_TRUE(esperar(job)) << c.caso;
        // The rig's capture files may land out of order; the numbers are what this checks.
        QStringList impressas = etiquetas(capture, static_cast<int>(c.esperadas.size()));
        QStringList esperadas = c.esperadas;
        impressas.sort();
        esperadas.sort();
        EXPECT_EQ(impressas, esperadas) << c.caso;
        EXPECT_TRUE(job->resultado().impressa) << c.caso << job->resultado().motivo.toStdString();
        EXPECT_EQ(job->resultado().copiasImpressas, c.esperadas.size()) << c.caso;
    }
    EXPECT_EQ(status.first(), QStringLiteral("Etiquetas : 1 de 0"));
}

// A factory code that is not a number leaves the box without number: nothing printed, and the caller
// is told why.
TEST_F(GeraEtiqueta, CaixaSemNumeroNaoImprime) {
    plant.exec("update korva_pcp.linha_producao set codigo_fabrica = 'AB' where id_linha_producao = 1");
    PrintCapture capture;
    TEtiqueta e = etiqueta();
    e.numeroCaixa.clear();
    auto job = TGeraEtiquetaTesteira::CriarEtq(e, false);
    ASSERT_TRUE(esperar(job));
    EXPECT_FALSE(job->resultado().impressa);
    EXPECT_EQ(job->resultado().motivo, motivo_etiqueta::semNumero);
    EXPECT_EQ(capture.nextJob(1500), std::nullopt);
}

// Every copy of a second copy keeps the box's number and is recorded.
TEST_F(GeraEtiqueta, SegundaViaMantemONumero) {
    PrintCapture capture;
    TEtiqueta e = etiqueta();
    e.qtdEtiquetas = 2;
    e.seta2ViaImpressa = true;
    e.idMotivoSegundaVia = 3;
    e.idLoteEntrada = 55;
    e.nomeTerminal = QStringLiteral("ESTACAO01");
    auto job = TGeraEtiquetaTesteira::CriarEtq(e, false);
    ASSERT_TRUE(esperar(job));
    EXPECT_EQ(etiquetas(capture, 2), (QStringList{"123", "123"}));
    EXPECT_EQ(plant.scalar("select count(*) from korva_pcp.segunda_via where estacao = 'ESTACAO01'"), "2");
}

TEST_F(GeraEtiqueta, FalhasDeImpressaoChegamAoChamador) {
    QTemporaryDir dir;
    qputenv("KORVA_SERIAL_DIR", QFile::encodeName(dir.path()));
    const struct {
        const char* caso;
        double layout;
        const char* porta;
        const char* mensagem;
    } casos[] = {
        {"layout ausente", 777, "GENERIC", "Verifique a existência do Layout Informado(777)!"},
        {"porta sem impressora", 900, "LPT9", "Problemas ao abrir conexão com a porta LPT9 da impressora !"},
    };
    for (const auto& c : casos) {
        mensagens.clear();
        TEtiqueta e = etiqueta();
        e.qtdEtiquetas = 2;
        e.idLayoutImpressao = c.layout;
        e.portaImpressora = QString::fromUtf8(c.porta);
        auto job = TGeraEtiquetaTesteira::CriarEtq(e, false);
        ASSERT_TRUE(esperar(job)) << c.caso;
        EXPECT_FALSE(job->resultado().impressa) << c.caso;
        EXPECT_EQ(job->resultado().motivo, QString::fromUtf8(c.mensagem)) << c.caso;
        ASSERT_FALSE(mensagens.empty()) << c.caso;
        EXPECT_EQ(mensagens[0].texto, QString::fromUtf8(c.mensagem)) << c.caso;
        EXPECT_EQ(mensagens[0].tamanhoFonte, 20) << c.caso;
        // The lock is free again after the error.
        ASSERT_TRUE(TravaEtiqueta().trava.try_lock()) << c.caso;
        TravaEtiqueta().trava.unlock();
    }
    // A missing layout ends the job: the second copy was never tried.
    qunsetenv("KORVA_SERIAL_DIR");
}

// A template statement with no row for the box prints nothing and says so.
TEST_F(GeraEtiqueta, ModeloSemLinhaNaoContaComoImpresso) {
    PrintCapture capture;
    TEtiqueta e = etiqueta();
    e.qtdPC = -1;
    auto job = TGeraEtiquetaTesteira::CriarEtq(e, false);
    ASSERT_TRUE(esperar(job));
    EXPECT_FALSE(job->resultado().impressa);
    ASSERT_EQ(mensagens.size(), 1u);
    EXPECT_EQ(mensagens[0].texto, QStringLiteral("Etiqueta não impressa, faça a pesagem novamente.Layout (900) ! "
                                                 "Parametros: NUMERO_CAIXA = 123\rQUANTIDADE = -1\rTotal parametros: 2"));
    EXPECT_EQ(capture.nextJob(1500), std::nullopt);
}

// Jobs are serialised by the label lock: a job waits for the one that holds it, however long, and then
// prints; a spooling job runs alongside.
TEST_F(GeraEtiqueta, TravaSerializaOsTrabalhos) {
    std::promise<void> soltar;
    std::shared_future<void> solto = soltar.get_future().share();
    std::atomic<bool> mostrando{false};
    PrintCapture capture;
    TEtiqueta a = etiqueta();
    a.idLayoutImpressao = 777; // its message holds the job, and the lock
    a.janela.MostrarMensagem = [&](const QString&, int, bool) {
        mostrando = true;
        solto.wait();
    };
    auto jobA = TGeraEtiquetaTesteira::CriarEtq(a, false);
    while (!mostrando) std::this_thread::sleep_for(5ms);

    auto jobB = TGeraEtiquetaTesteira::CriarEtq(etiqueta(), false);
    TEtiqueta c = etiqueta();
    c.usaSpoolImpressora = true;
    c.numeroCaixa = QStringLiteral("spool");
    auto jobC = TGeraEtiquetaTesteira::CriarEtq(c, false);
    ASSERT_TRUE(esperar(jobC));
    EXPECT_TRUE(jobC->resultado().impressa);
    EXPECT_EQ(capture.nextJob(), QByteArray("spool"));

    EXPECT_FALSE(jobB->esperarTermino(200ms));
    EXPECT_FALSE(jobB->processoTerminado());
    EXPECT_EQ(capture.nextJob(500), std::nullopt);

    soltar.set_value();
    ASSERT_TRUE(esperar(jobA));
    // The waiter is woken by the job's end, long before its limit.
    const auto inicio = std::chrono::steady_clock::now();
    ASSERT_TRUE(jobB->esperarTermino(60s));
    EXPECT_LT(std::chrono::steady_clock::now() - inicio, 30s);
    EXPECT_TRUE(jobB->resultado().impressa) << jobB->resultado().motivo.toStdString();
    EXPECT_EQ(capture.nextJob(), QByteArray("123"));
    ASSERT_TRUE(TravaEtiqueta().trava.try_lock());
    TravaEtiqueta().trava.unlock();
}

// The demo plant's field layout (2), its statement replaced so no entry is needed, to a file port.
TEST_F(GeraEtiqueta, LayoutDeCamposParaArquivo) {
    QTemporaryDir dir;
    TEtiqueta e = etiqueta();
    e.idLayoutImpressao = 2;
    e.portaImpressora = dir.filePath(QStringLiteral("porta"));
    e.numeroCaixa = QStringLiteral("../x 1");
    e.sqlFixaImpressao = QStringLiteral(
        "select '1001' codigo_produto, 'Contra-filé' descricao, cast(:numero_caixa as text) numero_caixa, "
        "cast(1.5 as numeric) peso, 4 quantidade, timestamp '2026-02-01 00:00' data_producao, "
        "timestamp '2026-03-03 00:00' data_validade");
    auto job = TGeraEtiquetaTesteira::CriarEtq(e, false);
    ASSERT_TRUE(esperar(job));
    EXPECT_TRUE(job->resultado().impressa) << job->resultado().motivo.toStdString();
    QFile f(e.portaImpressora);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), cp1252::encode(QStringLiteral("PRODUTO: 1001 - Contra-filé"
                                                         "CAIXA     ../x 1"
                                                         "PESO LIQ: 1,500 KG"
                                                         "PROD: 01/02/2026 VAL: 03/03/2026\r\n")));
    // The label file is gone and was never outside the user's folder.
    EXPECT_FALSE(QFile::exists(QStringLiteral("x 1")));
}

// A field layout's items and its base's column types are read by the run's first label that finds its
// row: a label whose base finds none (and fails) leaves nothing behind, a later one sends its label
// statement alone and prints from the run's items, even after they changed; the next run reads the change.
TEST_F(GeraEtiqueta, LayoutDeCamposLidoUmaVezPorCorrida) {
    QTemporaryDir dir;
    TEtiqueta e = etiqueta();
    e.cache = std::make_shared<CacheEtiqueta>();
    e.idLayoutImpressao = 2;
    e.portaImpressora = dir.filePath(QStringLiteral("porta"));
    e.sqlFixaImpressao = QStringLiteral(
        "select '1001' codigo_produto, 'Contra-filé' descricao, cast(:numero_caixa as text) numero_caixa, "
        "cast(1.5 as numeric) peso, 4 quantidade, timestamp '2026-02-01 00:00' data_producao, "
        "timestamp '2026-03-03 00:00' data_validade where :numero_caixa <> 'nenhuma'");
    const auto imprimir = [&](const char* numero) {
        e.numeroCaixa = QString::fromUtf8(numero);
        QFile::remove(e.portaImpressora);
        auto job = TGeraEtiquetaTesteira::CriarEtq(e, false);
        EXPECT_TRUE(esperar(job));
        QFile f(e.portaImpressora);
        return job->resultado().impressa && f.open(QIODevice::ReadOnly) ? cp1252::decode(f.readAll()) : QString();
    };
    const auto rotulo = [](const QString& produto, const char* caixa) {
        return QStringLiteral("PRODUTO: %1CAIXA     %2PESO LIQ: 1,500 KGPROD: 01/02/2026 VAL: 03/03/2026\r\n")
            .arg(produto, QString::fromUtf8(caixa));
    };
    EXPECT_EQ(imprimir("nenhuma"), QString());
    EXPECT_EQ(imprimir("1"), rotulo(QStringLiteral("1001 - Contra-filé"), "1"));

    plant.exec("update korva_ven.layout_exp_campo set conteudo = 'PRODUTO:' where conteudo = 'PRODUTO: '");
    db.resetStatementStats();
    EXPECT_EQ(imprimir("2"), rotulo(QStringLiteral("1001 - Contra-filé"), "2"));
    EXPECT_EQ(db.statementStats().count, 1u);

    e.cache = std::make_shared<CacheEtiqueta>();
    EXPECT_EQ(imprimir("3").left(9), QStringLiteral("PRODUTO:1"));
}

// The box labels of one run share what they read once: a later job runs only its label statement and
// prints from the run's template, even after the layout changed; the next run reads the change. A
// layout's use is recorded once a day.
TEST_F(GeraEtiqueta, LeiturasDaCorridaUmaVez) {
    PrintCapture capture;
    TEtiqueta e = etiqueta();
    e.cache = std::make_shared<CacheEtiqueta>();
    const auto imprimir = [&](const char* numero) {
        e.numeroCaixa = QString::fromUtf8(numero);
        auto job = TGeraEtiquetaTesteira::CriarEtq(e, false);
        EXPECT_TRUE(esperar(job));
        EXPECT_TRUE(job->resultado().impressa) << job->resultado().motivo.toStdString();
        return capture.nextJob();
    };
    const std::string usoLayout = "select coalesce(to_char(data_utilizacao, 'YYYY'), 'nunca') "
                                  "from korva_ven.layout_exp where id_layout_exp = 900";
    EXPECT_EQ(imprimir("123"), QByteArray("123"));
    EXPECT_NE(plant.scalar(usoLayout), "nunca");

    plant.exec("update korva_ven.layout_exp set layout_etiqueta = 'novo <<NUMERO_CAIXA>>', data_utilizacao = null "
               "where id_layout_exp = 900");
    db.resetStatementStats();
    EXPECT_EQ(imprimir("124"), QByteArray("124"));
    EXPECT_EQ(db.statementStats().count, 1u);
    EXPECT_EQ(plant.scalar(usoLayout), "nunca");

    e.cache = std::make_shared<CacheEtiqueta>();
    EXPECT_EQ(imprimir("125"), QByteArray("novo 125"));
    EXPECT_NE(plant.scalar(usoLayout), "nunca");
}

} // namespace
} // namespace korva
