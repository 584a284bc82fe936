#include "production/ciclo/reconexao.h"
#include "production/ciclo/thread_leitura.h"
#include "production/monitor/U_ProducaoAutomatizada.h"

#include "banco_adotado.h"
#include "labels/U_GeraEtiquetaProducao.h"
#include "lossy_proxy.h"
#include "platform/cp1252.h"
#include "platform/db/database.h"
#include "platform/db/pq_handles.h"
#include "platform/db/query.h"
#include "platform/dialog_service.h"
#include "platform/format.h"
#include "print_capture.h"
#include "registro_torfresma.h"
#include "simulador_plc.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace korva {
namespace {

int portaLivre() {
    QTcpServer s;
    s.listen(QHostAddress::LocalHost, 0);
    return s.serverPort();
}

using test::registro;

// A Torfresma line run through the monitor: the test plays the controller on loopback and the rig's
// CUPS queue takes the labels.
class CicloTorfresma : public test::BancoAdotado {
protected:
    void SetUp() override {
        qputenv("ClientName", "ESTACAO01");
        definirPausaConfirmacao(0ms);
        // The session's company, as the host selects it before the library runs.
        pq::exec(handle.get(), "select pkg_korva.set_empresa(1)");
        BancoAdotado::SetUp();
        // A reset session selects its company again, as the data module's after-reset step does.
        db.afterReset = [](korva::db::Database& d) {
            korva::db::Query q(d.connectionName());
            q.setSql(QStringLiteral("select pkg_korva.set_empresa(1)"));
            q.execSql();
        };
        FormatSettings::global().decimalSeparator = QLatin1Char(',');
        porta = portaLivre();
        plant.exec("update korva_pcp.linha_producao set port_automatizacao = " + std::to_string(porta) +
                   ", imprime_etiqueta_erro = 0 where id_linha_producao = 3");
    }
    void TearDown() override {
        controlador.abort();
        janela.reset();
        BancoAdotado::TearDown();
        definirPausaConfirmacao(800ms);
    }
    void iniciar() {
        janela = std::make_unique<TF_ProducaoAutomatizada>();
        janela->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(janela.get()));
        ASSERT_TRUE(janela->selecionarLinha(3));
        janela->findChild<QPushButton*>(QStringLiteral("btnInicio"))->click();
        ASSERT_NE(janela->threadAtual(), nullptr);
        controlador.connectToHost(QHostAddress::LocalHost, quint16(porta));
        ASSERT_TRUE(controlador.waitForConnected(5000));
    }
    // Sends a record and returns the reply bytes (empty when none came in time).
    QByteArray enviar(const QString& texto, int esperaMs = 15000) {
        controlador.write(cp1252::encode(texto));
        controlador.flush();
        QByteArray resposta;
        // No reply in time is told by the empty result.
        (void)QTest::qWaitFor(
            [&] {
                resposta += controlador.readAll();
                return !resposta.isEmpty();
            },
            esperaMs);
        // A rejected box after a failed label sends its second reply right after the first.
        QTest::qWait(50);
        resposta += controlador.readAll();
        return resposta;
    }
    std::string contar(const std::string& sql) { return plant.scalar(sql); }

    DialogRecorder dialogs;
    std::unique_ptr<TF_ProducaoAutomatizada> janela;
    QTcpSocket controlador;
    int porta = 0;
};

TEST_F(CicloTorfresma, CaixasAceitasERejeitadasComRespostasRegistrosEEtiqueta) {
    if (!test::PrintCapture::available()) GTEST_SKIP() << "no CUPS rig";
    test::PrintCapture captura;
    iniciar();

    EXPECT_EQ(enviar(registro(1001, 3000000001, 5, 15000)), cp1252::encode(QStringLiteral("200: Transação OK")));
    const auto etiqueta = captura.nextJob();
    ASSERT_TRUE(etiqueta.has_value());
    EXPECT_TRUE(etiqueta->contains("^XA"));

    EXPECT_EQ(enviar(registro(1001, 3000000002, 5, 5000)),
              cp1252::encode(QStringLiteral("400: ERROR_0008: Peso abaixo do permitido")));
    // The same pre-label again, read anew: already used.
    EXPECT_EQ(enviar(registro(1001, 3000000001, 5, 15500)),
              cp1252::encode(QStringLiteral("400: ERROR_0005: Código com etiqueta de caixa gerada (Caixa já utilizada)")));
    EXPECT_EQ(enviar(QStringLiteral("ERRO3")),
              cp1252::encode(QStringLiteral("400: ERROR_0026: Falha comunicaçõa balança (ERRO3) Torfresma")));

    EXPECT_EQ(contar("select count(*) from korva_pcp.lote_entrada where id_linha_producao = 3"), "1");
    EXPECT_EQ(contar("select count(*) from korva_pcp.lote_entrada le join korva_pcp.producao_automatica pa"
                     " on pa.id_lote_entrada = le.id_lote_entrada where pa.id_pre_etiqueta = 3000000001"
                     " and pa.mensagem_erro = 'Gerado Lote Entrada' and le.peso between 14 and 15 and le.quantidade = 5"),
              "1");
    EXPECT_EQ(contar("select string_agg(coalesce(id_pre_etiqueta::text, '-') || ':' || left(mensagem_erro, 10), ','"
                     " order by id_producao_automatica) from korva_pcp.producao_automatica"),
              "3000000001:Gerado Lot,3000000002:ERROR_0008,3000000001:ERROR_0005,-:ERROR_0026");
    EXPECT_EQ(contar("select count(*) from korva_pcp.producao_automatica where id_lote_entrada is not null"), "1");
    EXPECT_TRUE(dialogs.shown.empty());
    // The live figures followed the boxes.
    auto* rejeitadas = janela->findChild<QLabel*>(QStringLiteral("lbRejeitadas"));
    EXPECT_TRUE(QTest::qWaitFor([&] {
        return rejeitadas->text() == QStringLiteral("3: 0005×1 0008×1 0026×1");
    })) << rejeitadas->text().toStdString();
    EXPECT_EQ(janela->findChild<QLabel*>(QStringLiteral("lbAceitas"))->text(), QStringLiteral("1"));
}

// Each rule's rejection through the whole line: one error record, its reply, an error label.
TEST_F(CicloTorfresma, CadaRejeicaoUmRegistroSuaRespostaESuaEtiquetaDeErro) {
    if (!test::PrintCapture::available()) GTEST_SKIP() << "no CUPS rig";
    plant.exec("update korva_pcp.linha_producao set imprime_etiqueta_erro = 1 where id_linha_producao = 3;"
               "update korva_pcp.pre_etiqueta set amostra = 'S' where id_pre_etiqueta = 3000000016");
    const struct {
        int produto;
        qint64 pre;
        int pecas, gramas;
        const char* erro;
    } casos[] = {
        {1004, 3000000011, 5, 15000, "ERROR_0006: Código sem ordem de produção"},
        {1001, 3000000012, 5, 40000, "ERROR_0009: Peso acima do permitido"},
        {1001, 3000000013, 0, 15000, "ERROR_0011: Quantidade de peças abaixo do permitido"},
        {1001, 3000000014, 25, 15000, "ERROR_0012: Quantidade de peças acima do permitido"},
        {1001, 3000000016, 5, 15000, "ERROR_0018: Coleta de amostra não realizada!"},
        {1001, 3999999999, 5, 15000, "ERROR_0004: Código não gerado no encaixotamento (Caixa não existe)"},
    };
    test::PrintCapture captura;
    iniciar();
    for (const auto& c : casos) {
        EXPECT_EQ(enviar(registro(c.produto, c.pre, c.pecas, c.gramas)),
                  cp1252::encode(QStringLiteral("400: ") + QString::fromUtf8(c.erro)))
            << c.erro;
        EXPECT_TRUE(captura.nextJob().has_value()) << "error label of " << c.erro;
    }
    for (const auto& c : casos) {
        const std::string onde = c.pre == 3999999999 ? "id_pre_etiqueta is null" : "id_pre_etiqueta = " + std::to_string(c.pre);
        EXPECT_EQ(contar("select count(*) || ':' || min(mensagem_erro) from korva_pcp.producao_automatica where " +
                         onde),
                  "1:" + std::string(c.erro));
    }
    EXPECT_EQ(contar("select count(*) from korva_pcp.lote_entrada"), "0");
}

// A label that does not print: the box keeps its entry and success record, and gets the label's and
// the cycle's error records; the controller hears only the 400, once. A statement of the label step
// that fails in the database is the step's own failure too: same records, same one reply, and the run
// goes on.
TEST_F(CicloTorfresma, EtiquetaNaoImpressaDaErro9992) {
    plant.exec("update korva_pcp.item_tabela_pcp set id_layout_exp = null;"
               "update korva_mat.material set id_layout_exp = null");
    iniciar();
    const QByteArray so400 =
        cp1252::encode(QStringLiteral("400: ERROR_9992: Erro na impressão da etiqueta testeira"));
    EXPECT_EQ(enviar(registro(1001, 3000000007, 5, 15000)), so400);
    plant.exec("alter table korva_ven.layout_exp rename column ativo to ativo_fora");
    EXPECT_EQ(enviar(registro(1001, 3000000008, 5, 15000)), so400);
    plant.exec("alter table korva_ven.layout_exp rename column ativo_fora to ativo");
    for (const char* pre : {"3000000007", "3000000008"})
        EXPECT_EQ(
            contar(std::string(
                       "select string_agg(left(mensagem_erro, 10) || ':' || (id_lote_entrada is not null),"
                       " ',' order by id_producao_automatica) from korva_pcp.producao_automatica"
                       " where id_pre_etiqueta = ") +
                   pre),
            "Gerado Lot:true,ERROR_9992:true,ERROR_9992:true")
            << pre;
    EXPECT_EQ(contar("select count(*) from korva_pcp.lote_entrada"), "2");
    EXPECT_NE(janela->threadAtual(), nullptr) << "the line still runs";
}

// A running line keeps the settings it read at its first box until "Atualizar" (or a new start): the
// label's template and the line's row, changed by the plant mid-run, are taken by the box after it.
TEST_F(CicloTorfresma, AtualizarFazALinhaLerDeNovoAsConfiguracoes) {
    if (!test::PrintCapture::available()) GTEST_SKIP() << "no CUPS rig";
    test::PrintCapture captura;
    iniciar();
    const QByteArray ok = cp1252::encode(QStringLiteral("200: Transação OK"));
    const QByteArray pesado = cp1252::encode(QStringLiteral("400: ERROR_0009: Peso acima do permitido"));
    ASSERT_EQ(enviar(registro(1001, 3000000001, 5, 15000)), ok);
    ASSERT_TRUE(captura.nextJob().has_value());

    plant.exec("update korva_ven.layout_exp set layout_etiqueta = 'novo <<NUMERO_CAIXA>>'"
               " where layout_etiqueta is not null;"
               "update korva_pcp.linha_producao set imprime_etiqueta_erro = 1 where id_linha_producao = 3");
    EXPECT_EQ(enviar(registro(1001, 3000000002, 5, 15000)), ok);
    const auto antes = captura.nextJob();
    ASSERT_TRUE(antes.has_value());
    EXPECT_FALSE(antes->startsWith("novo"));
    EXPECT_EQ(enviar(registro(1001, 3000000003, 5, 40000)), pesado);
    EXPECT_EQ(captura.nextJob(1500), std::nullopt) << "no error label before the line reads its row again";

    janela->findChild<QPushButton*>(QStringLiteral("btnatualizar"))->click();
    EXPECT_EQ(enviar(registro(1001, 3000000004, 5, 15000)), ok);
    const auto depois = captura.nextJob();
    ASSERT_TRUE(depois.has_value());
    EXPECT_TRUE(depois->startsWith("novo ")) << depois->toStdString();
    EXPECT_EQ(enviar(registro(1001, 3000000005, 5, 40000)), pesado);
    EXPECT_TRUE(captura.nextJob().has_value()) << "the error label the line's row now asks for";
}

TEST_F(CicloTorfresma, RespostaNaConexaoDaMensagemAposReconexao) {
    iniciar();
    QTcpSocket antiga;
    antiga.connectToHost(QHostAddress::LocalHost, quint16(porta));
    ASSERT_TRUE(antiga.waitForConnected(5000));
    // The controller reconnected: its old socket lingers, the new one speaks.
    EXPECT_EQ(enviar(registro(1001, 3000000003, 5, 5000)),
              cp1252::encode(QStringLiteral("400: ERROR_0008: Peso abaixo do permitido")));
    QTest::qWait(100);
    EXPECT_TRUE(antiga.readAll().isEmpty());
}

// Every pre-label sent has one success record with one entry, and no more than one entry in all.
void esperarUmaEntradaCada(test::TestPlant& plant, std::initializer_list<const char*> pres) {
    for (const char* pre : pres) {
        const std::string p(pre);
        EXPECT_EQ(plant.scalar("select count(*) from korva_pcp.producao_automatica where id_pre_etiqueta = " +
                               p + " and mensagem_erro = 'Gerado Lote Entrada'"),
                  "1")
            << p;
        EXPECT_EQ(plant.scalar("select count(*) from korva_pcp.producao_automatica where id_pre_etiqueta = " +
                               p + " and mensagem_erro like 'ERROR%'"),
                  "0")
            << p;
    }
    EXPECT_EQ(plant.scalar("select count(*) from korva_pcp.lote_entrada"), std::to_string(pres.size()));
}

// The plant's server drops the library's session between two boxes, as a restart does: the next box
// meets the lost connection in its transaction, which runs again on the new session.
TEST_F(CicloTorfresma, BancoPerdidoEntreCaixasALinhaSegueSemOperador) {
    if (!test::PrintCapture::available()) GTEST_SKIP() << "no CUPS rig";
    iniciar();
    EXPECT_EQ(enviar(registro(1001, 3000000004, 5, 15000)), cp1252::encode(QStringLiteral("200: Transação OK")));
    plant.exec("select pg_terminate_backend(" + std::to_string(PQbackendPID(handle.get())) + ")");
    EXPECT_EQ(enviar(registro(1001, 3000000005, 5, 15000)), cp1252::encode(QStringLiteral("200: Transação OK")));
    EXPECT_EQ(janela->threadsAtivas(), 1);
    EXPECT_FALSE(janela->vErroThread);
    esperarUmaEntradaCada(plant, {"3000000004", "3000000005"});
}

// A fixture whose plant refuses new sessions for a while: the library's session is dropped and its
// reset fails until the plant takes connections again.
class CicloTorfresmaBancoFora : public CicloTorfresma {
protected:
    void TearDown() override {
        aceitarConexoes(true);
        qunsetenv("KORVA_DB_RECONNECT_SECONDS");
        CicloTorfresma::TearDown();
    }
    // Said from another database: a session cannot close its own to new connections.
    void aceitarConexoes(bool sim) {
        const pq::Conn admin(PQconnectdb(test::clusterConninfo("postgres").c_str()));
        const std::string sql = "alter database " + plant.scalar("select current_database()") +
                                " allow_connections " + (sim ? "true" : "false");
        const pq::Result r = pq::exec(admin.get(), sql.c_str());
        ASSERT_EQ(PQresultStatus(r.get()), PGRES_COMMAND_OK) << PQerrorMessage(admin.get());
    }
    void derrubar() {
        aceitarConexoes(false);
        plant.exec("select pg_terminate_backend(" + std::to_string(PQbackendPID(handle.get())) + ")");
    }
    QString status() const { return janela->findChild<QLineEdit*>(QStringLiteral("edtprogresso"))->text(); }
    QByteArray respostas(int esperaMs) {
        QByteArray r;
        (void)QTest::qWaitFor(
            [&] {
                r += controlador.readAll();
                return !r.isEmpty();
            },
            esperaMs);
        return r;
    }
};

TEST_F(CicloTorfresmaBancoFora, CaixaEsperaOBancoVoltarESegueComUmaResposta) {
    if (!test::PrintCapture::available()) GTEST_SKIP() << "no CUPS rig";
    iniciar();
    EXPECT_EQ(enviar(registro(1001, 3000000004, 5, 15000)),
              cp1252::encode(QStringLiteral("200: Transação OK")));
    derrubar();
    controlador.write(cp1252::encode(registro(1001, 3000000005, 5, 15000)));
    controlador.flush();
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return status() == QStringLiteral("Sem conexão com o banco de dados - Reconectando..."); },
        10000))
        << status().toStdString();
    EXPECT_TRUE(controlador.readAll().isEmpty());
    QTest::qWait(1500);
    aceitarConexoes(true);
    EXPECT_EQ(respostas(20000), cp1252::encode(QStringLiteral("200: Transação OK")));
    QTest::qWait(200);
    EXPECT_TRUE(controlador.readAll().isEmpty()); // one reply
    EXPECT_FALSE(janela->vErroThread);
    EXPECT_EQ(janela->threadsAtivas(), 1);
    esperarUmaEntradaCada(plant, {"3000000004", "3000000005"});
}

TEST_F(CicloTorfresmaBancoFora, AlemDoLimiteACorridaTerminaComoAntes) {
    qputenv("KORVA_DB_RECONNECT_SECONDS", "1");
    iniciar();
    derrubar();
    controlador.write(cp1252::encode(registro(1001, 3000000005, 5, 15000)));
    controlador.flush();
    ASSERT_TRUE(QTest::qWaitFor([&] { return janela->threadsAtivas() == 0; }, 30000));
    EXPECT_TRUE(janela->vErroThread);
    EXPECT_TRUE(controlador.readAll().isEmpty());
    aceitarConexoes(true);
    EXPECT_EQ(plant.scalar("select count(*) from korva_pcp.lote_entrada"), "0");
}

// The operator stops the line while a box waits for the database: the run ends without an error and
// without the box; at the next start the box is entered once, and the controller, sending it again on
// its new connection, hears one "200".
TEST_F(CicloTorfresmaBancoFora, ParadaNaEsperaCaixaEntraUmaVezNaProximaPartida) {
    if (!test::PrintCapture::available()) GTEST_SKIP() << "no CUPS rig";
    iniciar();
    derrubar();
    const QString caixa = registro(1001, 3000000005, 5, 15000);
    controlador.write(cp1252::encode(caixa));
    controlador.flush();
    ASSERT_TRUE(QTest::qWaitFor([&] { return status() == kSemConexaoBanco; }, 10000))
        << status().toStdString();
    janela->findChild<QPushButton*>(QStringLiteral("btnInicio"))->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return janela->threadsAtivas() == 0; }, 15000));
    EXPECT_FALSE(janela->vErroThread);
    EXPECT_TRUE(controlador.readAll().isEmpty());
    aceitarConexoes(true);
    janela->findChild<QPushButton*>(QStringLiteral("btnInicio"))->click();
    ASSERT_NE(janela->threadAtual(), nullptr);
    controlador.abort();
    controlador.connectToHost(QHostAddress::LocalHost, quint16(porta));
    ASSERT_TRUE(controlador.waitForConnected(5000));
    EXPECT_EQ(enviar(caixa), cp1252::encode(QStringLiteral("200: Transação OK")));
    QTest::qWait(500);
    EXPECT_TRUE(controlador.readAll().isEmpty()); // one reply
    esperarUmaEntradaCada(plant, {"3000000005"});
    EXPECT_EQ(plant.scalar("select count(*) from korva_pcp.etiqueta_caixa_impressa"), "1");
    EXPECT_EQ(
        plant.scalar("select count(*) from korva_pcp.producao_automatica where id_lote_entrada is null"),
        "0");
}

// What a box waits for from the database, counted in round trips: an accepted box's reads, its entry
// with the COMMIT, and its label's statement; a rejected box's reads and its record with the COMMIT. The
// run's first box reads the run's settings and has no box before it to foresee its reads from.
TEST_F(CicloTorfresma, CaixaAceitaEmTresIdasEVoltasEARejeitadaEmDuas) {
    if (!test::PrintCapture::available()) GTEST_SKIP() << "no CUPS rig";
    test::PrintCapture captura;
    iniciar();
    const QByteArray ok = cp1252::encode(QStringLiteral("200: Transação OK"));
    ASSERT_EQ(enviar(registro(1001, 3000000001, 5, 15000)), ok);
    ASSERT_TRUE(captura.nextJob().has_value());
    const auto idasEVoltas = [&](const QString& texto, QByteArray& resposta) {
        QTest::qWait(400); // the grid's refresh after the last box has run
        const std::uint64_t antes = db.statementStats().roundTrips;
        resposta = enviar(texto);
        return db.statementStats().roundTrips - antes;
    };
    QByteArray resposta;
    EXPECT_LE(idasEVoltas(registro(1001, 3000000002, 5, 15000), resposta), 3u);
    EXPECT_EQ(resposta, ok);
    EXPECT_TRUE(captura.nextJob().has_value());
    EXPECT_LE(idasEVoltas(registro(1001, 3000000003, 5, 5000), resposta), 2u);
    EXPECT_EQ(resposta, cp1252::encode(QStringLiteral("400: ERROR_0008: Peso abaixo do permitido")));
    EXPECT_LE(idasEVoltas(registro(1001, 3000000004, 5, 15500), resposta), 3u);
    EXPECT_EQ(resposta, ok);
    EXPECT_TRUE(captura.nextJob().has_value());
    esperarUmaEntradaCada(plant, {"3000000001", "3000000002", "3000000004"});
    // Each label's durable mark reached the database, though no box waited for it.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return plant.scalar("select count(*) from korva_pcp.etiqueta_caixa_impressa") == "3"; }, 5000));
}

// The COMMIT reached the server, which committed it, and its reply was lost with the connection: the box
// is found committed and goes on to its label and its one "200".
TEST_F(CicloTorfresma, CommitSemRespostaEncontradoConfirmadoSegueParaEtiqueta) {
    if (!test::PrintCapture::available()) GTEST_SKIP() << "no CUPS rig";
    test::PrintCapture captura;
    test::LossyProxy proxy(plant);
    pq::Conn viaProxy(PQconnectdb(proxy.conninfo().c_str()));
    ASSERT_EQ(PQstatus(viaProxy.get()), CONNECTION_OK);
    pq::exec(viaProxy.get(), "select pkg_korva.set_empresa(1)");
    db.adoptHandle(viaProxy.get());
    iniciar();
    for (qint64 pre : {3000000001, 3000000002}) { // the box's statements, COMMIT among them, get prepared
        EXPECT_EQ(enviar(registro(1001, pre, 5, 15000)), cp1252::encode(QStringLiteral("200: Transação OK")));
        ASSERT_TRUE(captura.nextJob().has_value());
    }
    proxy.dropNextCommitReply();
    EXPECT_EQ(enviar(registro(1001, 3000000003, 5, 15000)),
              cp1252::encode(QStringLiteral("200: Transação OK")));
    EXPECT_EQ(proxy.dropped(), 1);
    EXPECT_TRUE(captura.nextJob().has_value());
    EXPECT_FALSE(captura.nextJob(1500).has_value());
    QTest::qWait(200);
    EXPECT_TRUE(controlador.readAll().isEmpty());
    esperarUmaEntradaCada(plant, {"3000000001", "3000000002", "3000000003"});
    EXPECT_EQ(plant.scalar("select count(*) from korva_pcp.etiqueta_caixa_impressa"), "3");
    janela.reset();
    db.adoptHandle(handle.get());
}

// An error record written outside a transaction (bytes that formed no message) whose reply is lost: the
// server committed it, and the write sent again after the reconnect leaves it one record.
TEST_F(CicloTorfresma, RegistroDeErroSemRespostaNaoEGravadoDuasVezes) {
    test::LossyProxy proxy(plant);
    pq::Conn viaProxy(PQconnectdb(proxy.conninfo().c_str()));
    ASSERT_EQ(PQstatus(viaProxy.get()), CONNECTION_OK);
    pq::exec(viaProxy.get(), "select pkg_korva.set_empresa(1)");
    db.adoptHandle(viaProxy.get());
    iniciar();
    proxy.dropNextReplyTo("returning id_producao_automatica");
    controlador.write("fragmento sem fim");
    controlador.flush();
    const std::string erros =
        "select count(*) from korva_pcp.producao_automatica where mensagem_erro like 'ERROR_0019%'";
    EXPECT_TRUE(QTest::qWaitFor([&] { return proxy.dropped() == 1 && contar(erros) != "0"; }, 15000));
    QTest::qWait(2000);
    EXPECT_EQ(contar(erros), "1");
    EXPECT_EQ(contar("select count(*) from korva_pcp.producao_automatica"), "1");
    EXPECT_FALSE(janela->vErroThread);
    EXPECT_EQ(janela->threadsAtivas(), 1);
    janela.reset();
    db.adoptHandle(handle.get());
}

// The server ended the session in the COMMIT without committing (a deferred check that killed it): the
// box is not found and runs again from its record, with no new message from the controller.
TEST_F(CicloTorfresma, CommitDesfeitoNoServidorProcessaACaixaDeNovo) {
    if (!test::PrintCapture::available()) GTEST_SKIP() << "no CUPS rig";
    plant.exec(R"(
        create sequence public.mortes;
        create function public.matar_no_commit() returns trigger language plpgsql as $$
        begin
            if nextval('public.mortes') = 1 then perform pg_terminate_backend(pg_backend_pid()); end if;
            return null;
        end $$;
        create constraint trigger matar after insert on korva_pcp.lote_entrada
            deferrable initially deferred for each row execute function public.matar_no_commit();)");
    iniciar();
    EXPECT_EQ(enviar(registro(1001, 3000000006, 5, 15000)),
              cp1252::encode(QStringLiteral("200: Transação OK")));
    EXPECT_EQ(plant.scalar("select last_value from public.mortes"), "2");
    QTest::qWait(200);
    EXPECT_TRUE(controlador.readAll().isEmpty());
    EXPECT_FALSE(janela->vErroThread);
    esperarUmaEntradaCada(plant, {"3000000006"});
}

// A controller that reconnected sends its unanswered record again: the same reply, no second entry or
// label. A station that died between the commit and the label: the resend prints it and marks it.
TEST_F(CicloTorfresma, RegistroReenviadoPelaMesmaEstacaoRecebeSuaResposta) {
    if (!test::PrintCapture::available()) GTEST_SKIP() << "no CUPS rig";
    test::PrintCapture captura;
    iniciar();
    const QString caixa = registro(1001, 3000000007, 5, 15000);
    EXPECT_EQ(enviar(caixa), cp1252::encode(QStringLiteral("200: Transação OK")));
    ASSERT_TRUE(captura.nextJob().has_value());
    const auto reconectar = [&] {
        controlador.abort();
        controlador.connectToHost(QHostAddress::LocalHost, quint16(porta));
        ASSERT_TRUE(controlador.waitForConnected(5000));
    };
    reconectar();
    EXPECT_EQ(enviar(caixa), cp1252::encode(QStringLiteral("200: Transação OK")));
    EXPECT_FALSE(captura.nextJob(1500).has_value());
    // The same record on the same connection is still heard once.
    EXPECT_TRUE(enviar(caixa, 1500).isEmpty());

    plant.exec("delete from korva_pcp.etiqueta_caixa_impressa");
    reconectar();
    EXPECT_EQ(enviar(caixa), cp1252::encode(QStringLiteral("200: Transação OK")));
    EXPECT_TRUE(captura.nextJob().has_value());
    EXPECT_EQ(plant.scalar("select recuperada from korva_pcp.etiqueta_caixa_impressa"), "1");
    esperarUmaEntradaCada(plant, {"3000000007"});

    // Entered by a run of another line (two controllers fed one pre-label): a box used twice.
    plant.exec("update korva_pcp.lote_entrada set id_linha_execucao = 5");
    reconectar();
    EXPECT_EQ(enviar(caixa),
              cp1252::encode(QStringLiteral("400: ERROR_0005: Código com etiqueta de caixa gerada (Caixa já utilizada)")));
    EXPECT_FALSE(captura.nextJob(1500).has_value());
}

// A Torfresma line turning boxes while midnight passes, its production day starting at 05:00 and its
// order sold to a destination that separates lots of 100 kg with samples: the boxes after midnight are
// of the day before, in its lots, whose sequences, weight limit and planned samples hold.
TEST_F(CicloTorfresma, LinhaAtravessaAMeiaNoiteNoDiaDeProducao) {
    if (!test::PrintCapture::available()) GTEST_SKIP() << "no CUPS rig";
    plant.exec(
        "update korva_pcp.parametros set hora_inicio_dia = public.trunc(korva.sysdate()) + interval '5 hours'"
        " where codigo_empresa = 1;"
        "update korva_pcp.item_tabela_pcp set id_ordem_venda = 1 where id_tabela_pcp = 103;");
    const std::string dia = plant.scalar("select date_trunc('day', localtimestamp)::date");
    const auto relogioAs = [&](int minutos) { // minutes from midnight of `dia`
        plant.setClockOffsetSeconds(0);
        plant.exec(
            "select korva.definir_deslocamento_relogio(extract(epoch from (date_trunc('day', localtimestamp)"
            " + interval '" +
            std::to_string(minutos) + " minutes') - localtimestamp))");
    };
    relogioAs(23 * 60 + 30);
    iniciar();
    const QByteArray aceita = cp1252::encode(QStringLiteral("200: Transação OK"));
    int amostras = 0;
    for (int i = 0; i < 16; ++i) { // 23:30 to 00:45, one box every 5 minutes
        SCOPED_TRACE(i);
        relogioAs(23 * 60 + 30 + 5 * i);
        const QByteArray resposta = enviar(registro(1001, 3000000010 + i, 5, 15000));
        if (resposta != aceita) {
            EXPECT_TRUE(resposta.startsWith("400: ERROR_0020")) << resposta.toStdString();
            ++amostras;
        }
    }
    EXPECT_GT(amostras, 0);
    EXPECT_LT(amostras, 16);
    // Every box and lot is of the production day that began before midnight.
    EXPECT_EQ(plant.scalar(
                  "select string_agg(distinct data_producao::date::text, ',') from korva_pcp.lote_entrada"),
              dia);
    EXPECT_EQ(
        plant.scalar("select string_agg(distinct data_lote::date::text, ',') from korva_pcp.lote_separacao"),
        dia);
    EXPECT_EQ(plant.scalar(
                  "select count(*) from korva_pcp.pre_etiqueta where id_pre_etiqueta between 3000000010 and "
                  "3000000025 and id_lote_separacao is null"),
              "0");
    // Each lot: sequences 1..n once, its weight the sum of its boxes, no box taken after the one that
    // closed it, its samples as planned.
    EXPECT_EQ(plant.scalar(R"(
        select count(*) from korva_pcp.lote_separacao s
         where (select count(*) <> count(distinct p.sequencia_etiqueta) or count(*) <> max(p.sequencia_etiqueta)
                       or s.peso_produzido <> sum(p.peso_liquido)
                       or s.peso_produzido - 2 * max(p.peso_liquido) >= s.peso_limite_lote
                       or count(*) filter (where p.amostra = 'S') > s.total_amostras
                  from korva_pcp.pre_etiqueta p where p.id_lote_separacao = s.id_lote_separacao))"),
              "0");
    // 16 boxes of 14.4 kg net: two lots of 8, each closed by the box after the one that reached 100 kg,
    // each with the first box and two more as samples.
    const std::string lote = "1F 115.200 1S,2N,3N,4N,5S,6N,7N,8S";
    EXPECT_EQ(plant.scalar(
                  "select string_agg(concat(s.sequencia_lote, s.situacao, ' ', s.peso_produzido, ' ', "
                  "(select string_agg(concat(p.sequencia_etiqueta, p.amostra), ',' order by "
                  "p.sequencia_etiqueta) from korva_pcp.pre_etiqueta p where p.id_lote_separacao = "
                  "s.id_lote_separacao)), ' | ' order by s.sequencia_lote) from korva_pcp.lote_separacao s"),
              lote + " | 2" + lote.substr(1));
}

// The station died between the commit and the label, and the box's item closed meanwhile (this box
// may have closed it): the resend is a box in stock that lacks only its label. It is printed from the
// entry, answered "200" and marked recovered; no error record, no second entry.
TEST_F(CicloTorfresma, ReenvioSemEtiquetaComItemFechadoImprimeDaEntrada) {
    if (!test::PrintCapture::available()) GTEST_SKIP() << "no CUPS rig";
    test::PrintCapture captura;
    iniciar();
    const QString caixa = registro(1001, 3000000008, 5, 15000);
    EXPECT_EQ(enviar(caixa), cp1252::encode(QStringLiteral("200: Transação OK")));
    ASSERT_TRUE(captura.nextJob().has_value());
    plant.exec("delete from korva_pcp.etiqueta_caixa_impressa");
    plant.exec("update korva_pcp.item_tabela_pcp set situacao = 'C'"
               " where id_item_tabela_pcp = (select id_item_tabela_pcp from korva_pcp.lote_entrada)");
    controlador.abort();
    controlador.connectToHost(QHostAddress::LocalHost, quint16(porta));
    ASSERT_TRUE(controlador.waitForConnected(5000));
    EXPECT_EQ(enviar(caixa), cp1252::encode(QStringLiteral("200: Transação OK")));
    const auto etiqueta = captura.nextJob();
    ASSERT_TRUE(etiqueta.has_value());
    EXPECT_TRUE(etiqueta->contains(plant.scalar("select numero_caixa from korva_pcp.lote_entrada").c_str()));
    EXPECT_EQ(plant.scalar("select recuperada from korva_pcp.etiqueta_caixa_impressa"), "1");
    esperarUmaEntradaCada(plant, {"3000000008"});
    EXPECT_EQ(plant.scalar("select count(*) from korva_pcp.producao_automatica"), "1");
}

// An Asuan line through the monitor and the PLC simulator, its thread renewed every 2 s.
class CicloAsuan : public test::BancoAdotado {
protected:
    void SetUp() override {
        qputenv("ClientName", "ESTACAO01");
        qputenv("WTCLIENT_TIMEOUT_MS", "500");
        definirPausaConfirmacao(0ms);
        // The session's company, as the host selects it before the library runs.
        pq::exec(handle.get(), "select pkg_korva.set_empresa(1)");
        BancoAdotado::SetUp();
        FormatSettings::global().decimalSeparator = QLatin1Char(',');
        plant.exec("update korva_pcp.parametro_balanca set plc_tag_server = '" + sim.servidor() +
                   "' where estacao = 'ESTACAO01'");
        // Every box of this run prints the template layout.
        plant.exec("update korva_pcp.item_tabela_pcp set id_layout_exp = 1");
    }
    void TearDown() override {
        janela.reset();
        BancoAdotado::TearDown();
        definirPausaConfirmacao(800ms);
    }
    // Product code, line-1 pre-label n, pieces 05 and 12.345 kg: the PLC's 32 characters.
    static std::string caixa(int n) {
        const int produto = n <= 10 ? 1001 : 1002;
        return QStringLiteral("%1%2").arg(produto, 9, 10, QLatin1Char('0')).arg(1000000000LL + n).toStdString() +
               "R1 05%012345g";
    }
    std::string contar(const std::string& sql) { return plant.scalar(sql); }

    test::SimuladorPLC sim;
    DialogRecorder dialogs;
    std::unique_ptr<TF_ProducaoAutomatizada> janela;
};

TEST_F(CicloAsuan, RenovacaoACada2sNaoPerdeNemRepeteCaixa) {
    if (!test::PrintCapture::available()) GTEST_SKIP() << "no CUPS rig";
    janela = std::make_unique<TF_ProducaoAutomatizada>();
    janela->setIntervaloRenovacao(2000);
    janela->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(janela.get()));
    ASSERT_TRUE(janela->selecionarLinha(1));
    janela->findChild<QPushButton*>(QStringLiteral("btnInicio"))->click();
    ASSERT_NE(janela->threadAtual(), nullptr) << (dialogs.shown.empty() ? "" : dialogs.shown[0].text.toStdString());
    QSet<const void*> threadsVistas;
    for (int n = 1; n <= 20; ++n) {
        sim.enviar(caixa(n));
        // Boxes arrive over about 12 s, so several renewals happen while boxes flow.
        QTest::qWait(600);
        threadsVistas << janela->threadAtual();
    }
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return contar("select count(*) from korva_pcp.lote_entrada where id_linha_producao = 1") == "20"; },
        60000));
    EXPECT_GE(threadsVistas.size(), 3); // renewed along the way
    EXPECT_EQ(contar("select count(distinct pa.id_pre_etiqueta) || '/' || count(*) from korva_pcp.producao_automatica pa"
                     " where pa.id_lote_entrada is not null"),
              "20/20");
    EXPECT_EQ(contar("select count(*) from korva_pcp.producao_automatica where mensagem_erro like 'ERROR%'"), "0");
    EXPECT_EQ(janela->findChild<QPushButton*>(QStringLiteral("btnInicio"))->text(), QStringLiteral("Parar"));
    // The button still stops the renewed line.
    janela->findChild<QPushButton*>(QStringLiteral("btnInicio"))->click();
    EXPECT_TRUE(QTest::qWaitFor([&] { return janela->threadsAtivas() == 0; }, 15000));
}

// The plant's server drops the session and refuses new ones while boxes come: the PLC's record taken
// is kept, each box is entered once when the database is back, and the line never stopped.
TEST_F(CicloAsuan, BancoForaNaoPerdeNemRepeteCaixa) {
    if (!test::PrintCapture::available()) GTEST_SKIP() << "no CUPS rig";
    db.afterReset = [](korva::db::Database& d) {
        korva::db::Query q(d.connectionName());
        q.setSql(QStringLiteral("select pkg_korva.set_empresa(1)"));
        q.execSql();
    };
    const auto aceitar = [&](bool sim) {
        const pq::Conn admin(PQconnectdb(test::clusterConninfo("postgres").c_str()));
        const std::string sql = "alter database " + plant.scalar("select current_database()") +
                                " allow_connections " + (sim ? "true" : "false");
        const pq::Result r = pq::exec(admin.get(), sql.c_str());
        ASSERT_EQ(PQresultStatus(r.get()), PGRES_COMMAND_OK) << PQerrorMessage(admin.get());
    };
    janela = std::make_unique<TF_ProducaoAutomatizada>();
    janela->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(janela.get()));
    ASSERT_TRUE(janela->selecionarLinha(1));
    janela->findChild<QPushButton*>(QStringLiteral("btnInicio"))->click();
    ASSERT_NE(janela->threadAtual(), nullptr);
    for (int n = 1; n <= 6; ++n) {
        if (n == 3) {
            aceitar(false);
            plant.exec("select pg_terminate_backend(" + std::to_string(PQbackendPID(handle.get())) + ")");
        }
        if (n == 5) aceitar(true);
        sim.enviar(caixa(n));
        QTest::qWait(800);
    }
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return contar("select count(*) from korva_pcp.lote_entrada where id_linha_producao = 1") == "6"; },
        60000));
    QTest::qWait(500);
    EXPECT_EQ(contar("select count(distinct pa.id_pre_etiqueta) || '/' || count(*) from korva_pcp.producao_automatica pa"
                     " where pa.id_lote_entrada is not null"),
              "6/6");
    EXPECT_EQ(contar("select count(*) from korva_pcp.producao_automatica where mensagem_erro like 'ERROR%'"), "0");
    EXPECT_FALSE(janela->vErroThread);
    janela->findChild<QPushButton*>(QStringLiteral("btnInicio"))->click();
    EXPECT_TRUE(QTest::qWaitFor([&] { return janela->threadsAtivas() == 0; }, 15000));
}

// A stop, or the renewal's hand-over, while the box waits for the database: the run ends without it,
// and the line's next run (the successor, or the next start) enters it, once.
class CicloAsuanParadaNaEspera : public CicloAsuan, public ::testing::WithParamInterface<bool> {
protected:
    void TearDown() override {
        aceitar(true);
        CicloAsuan::TearDown();
    }
    void aceitar(bool sim) {
        const pq::Conn admin(PQconnectdb(test::clusterConninfo("postgres").c_str()));
        const std::string sql = "alter database " + plant.scalar("select current_database()") +
                                " allow_connections " + (sim ? "true" : "false");
        const pq::Result r = pq::exec(admin.get(), sql.c_str());
        ASSERT_EQ(PQresultStatus(r.get()), PGRES_COMMAND_OK) << PQerrorMessage(admin.get());
    }
    QString status() const { return janela->findChild<QLineEdit*>(QStringLiteral("edtprogresso"))->text(); }
    QPushButton* botao() const { return janela->findChild<QPushButton*>(QStringLiteral("btnInicio")); }
};

TEST_P(CicloAsuanParadaNaEspera, CaixaEsperandoOBancoEntraUmaVezNaExecucaoSeguinte) {
    if (!test::PrintCapture::available()) GTEST_SKIP() << "no CUPS rig";
    const bool renovacao = GetParam();
    db.afterReset = [](korva::db::Database& d) {
        korva::db::Query q(d.connectionName());
        q.setSql(QStringLiteral("select pkg_korva.set_empresa(1)"));
        q.execSql();
    };
    janela = std::make_unique<TF_ProducaoAutomatizada>();
    janela->setIntervaloRenovacao(3600000);
    janela->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(janela.get()));
    ASSERT_TRUE(janela->selecionarLinha(1));
    botao()->click();
    ASSERT_NE(janela->threadAtual(), nullptr);
    sim.enviar(caixa(1));
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return contar("select count(*) from korva_pcp.lote_entrada") == "1"; }, 20000));

    aceitar(false);
    plant.exec("select pg_terminate_backend(" + std::to_string(PQbackendPID(handle.get())) + ")");
    const TThreadLeitura* antes = janela->threadAtual();
    sim.enviar(caixa(2));
    ASSERT_TRUE(QTest::qWaitFor([&] { return status() == kSemConexaoBanco; }, 15000))
        << status().toStdString();
    if (renovacao) {
        // Due while the database is lost, the renewal waits for the link to come back (its successor
        // needs the database); then it takes over without losing or repeating the box.
        janela->setIntervaloRenovacao(50);
        QTest::qWait(1000);
        EXPECT_EQ(janela->threadAtual(), antes);
        aceitar(true);
        ASSERT_TRUE(QTest::qWaitFor([&] { return janela->threadAtual() != antes; }, 15000));
        janela->setIntervaloRenovacao(3600000);
    } else {
        botao()->click();
        ASSERT_TRUE(QTest::qWaitFor([&] { return janela->threadsAtivas() == 0; }, 15000));
        EXPECT_FALSE(janela->vErroThread);
        aceitar(true);
        botao()->click();
        ASSERT_NE(janela->threadAtual(), nullptr);
    }
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return contar("select count(*) from korva_pcp.lote_entrada") == "2"; }, 30000));
    sim.enviar(caixa(3));
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return contar("select count(*) from korva_pcp.lote_entrada") == "3"; }, 30000));
    QTest::qWait(1000);
    EXPECT_EQ(contar("select count(distinct pa.id_pre_etiqueta) || '/' || count(*) from "
                     "korva_pcp.producao_automatica pa"
                     " where pa.id_lote_entrada is not null"),
              "3/3");
    EXPECT_EQ(contar("select count(*) from korva_pcp.etiqueta_caixa_impressa"), "3");
    EXPECT_EQ(contar("select count(*) from korva_pcp.producao_automatica where id_lote_entrada is null"),
              "0");
    botao()->click();
    EXPECT_TRUE(QTest::qWaitFor([&] { return janela->threadsAtivas() == 0; }, 15000));
}

// An Aplipack line stopped while its message's lookup waits for the database: the controller never
// sends it again, so the next start takes that message first and enters its box once.
TEST_F(CicloAsuanParadaNaEspera, AplipackParadaNaEsperaMensagemEntraNaProximaPartida) {
    if (!test::PrintCapture::available()) GTEST_SKIP() << "no CUPS rig";
    db.afterReset = [](korva::db::Database& d) {
        korva::db::Query q(d.connectionName());
        q.setSql(QStringLiteral("select pkg_korva.set_empresa(1)"));
        q.execSql();
    };
    QTcpServer controlador;
    ASSERT_TRUE(controlador.listen(QHostAddress::LocalHost, 0));
    plant.exec("update korva_pcp.linha_producao set host_automatizacao = '127.0.0.1', port_automatizacao = " +
               std::to_string(controlador.serverPort()) +
               ", imprime_etiqueta_erro = 0 where id_linha_producao = 2");
    janela = std::make_unique<TF_ProducaoAutomatizada>();
    janela->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(janela.get()));
    ASSERT_TRUE(janela->selecionarLinha(2));
    botao()->click();
    ASSERT_NE(janela->threadAtual(), nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return controlador.hasPendingConnections(); }, 5000));
    QTcpSocket* conexao = controlador.nextPendingConnection();
    // A first box, so the run is past its set-up and waits for messages when the database goes: a
    // message the run never took is not this test's case.
    conexao->write("01A200001 001001005 15.00\n");
    conexao->flush();
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return contar("select count(*) from korva_pcp.etiqueta_caixa_impressa") == "1"; }, 20000));
    QTest::qWait(1000); // its label's pause

    aceitar(false);
    plant.exec("select pg_terminate_backend(" + std::to_string(PQbackendPID(handle.get())) + ")");
    conexao->write("01A200003 001001004 12.50\n");
    conexao->flush();
    ASSERT_TRUE(QTest::qWaitFor([&] { return status() == kSemConexaoBanco; }, 15000))
        << status().toStdString();
    botao()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return janela->threadsAtivas() == 0; }, 15000));
    EXPECT_FALSE(janela->vErroThread);
    aceitar(true);
    botao()->click();
    ASSERT_NE(janela->threadAtual(), nullptr);
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return contar("select count(*) from korva_pcp.lote_entrada") == "2"; }, 30000));
    QTest::qWait(500);
    EXPECT_EQ(contar("select string_agg(coalesce(id_pre_etiqueta::text, '-') || ':' || left(mensagem_erro, 10), ','"
                     " order by id_producao_automatica) from korva_pcp.producao_automatica"),
              "2000000001:Gerado Lot,2000000003:Gerado Lot");
    EXPECT_EQ(contar("select count(*) from korva_pcp.etiqueta_caixa_impressa"), "2");
    botao()->click();
    EXPECT_TRUE(QTest::qWaitFor([&] { return janela->threadsAtivas() == 0; }, 15000));
}

INSTANTIATE_TEST_SUITE_P(, CicloAsuanParadaNaEspera, ::testing::Values(false, true),
                         [](const auto& i) { return i.param ? "Renovacao" : "Parada"; });

TEST_F(CicloAsuan, PLCInalcancavelDeixaALinhaParadaComUmRegistro) {
    plant.exec("update korva_pcp.parametro_balanca set plc_tag_server = '127.0.0.1:1' where estacao = 'ESTACAO01'");
    janela = std::make_unique<TF_ProducaoAutomatizada>();
    janela->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(janela.get()));
    ASSERT_TRUE(janela->selecionarLinha(1));
    janela->findChild<QPushButton*>(QStringLiteral("btnInicio"))->click();
    EXPECT_EQ(janela->threadAtual(), nullptr);
    EXPECT_EQ(janela->findChild<QPushButton*>(QStringLiteral("btnInicio"))->text(), QStringLiteral("Iniciar"));
    EXPECT_EQ(contar("select count(*) || ':' || min(left(mensagem_erro, 10)) || ':' || min(id_linha_producao)"
                     " from korva_pcp.producao_automatica"),
              "1:ERROR_9995:1");
    EXPECT_FALSE(dialogs.shown.empty());
}

} // namespace
} // namespace korva
