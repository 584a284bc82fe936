#include "production/monitor/U_ProducaoAutomatizada.h"

#include "banco_adotado.h"
#include "labels/U_GeraEtiquetaProducao.h"
#include "platform/db/database.h"
#include "platform/db/pq_handles.h"
#include "platform/dialog_service.h"
#include "platform/format.h"
#include "pty_pair.h"
#include "test_plant.h"
#include "platform/db/query.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QDir>
#include <QTimer>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace korva {
namespace {

// The serial line 4 of ESTACAO01 through the monitor: a pre-label reader on COM2 and a scale on COM1,
// both socat pairs under a private device folder; the scale sends 12.345 kg all the time.
class CicloSerial : public test::BancoAdotado {
protected:
    void SetUp() override {
        qputenv("ClientName", "ESTACAO01");
        qputenv("TMPDIR", QDir::tempPath().toLocal8Bit());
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
        plant.exec("update korva_pcp.linha_producao set timeout_pesagem = 300 where id_linha_producao = 4");
        QObject::connect(&relogioBalanca, &QTimer::timeout, [this] { balanca.write("ST,012345kg\r"); });
        relogioBalanca.start(40);
    }
    void TearDown() override {
        relogioBalanca.stop();
        janela.reset();
        BancoAdotado::TearDown();
        definirPausaConfirmacao(800ms);
    }
    static QByteArray preEtiqueta(qint64 numero, int produto) {
        return QStringLiteral("%1%2R1005%").arg(produto, 9, 10, QLatin1Char('0')).arg(numero).toLatin1() + "\r";
    }
    std::string contar(const std::string& sql) { return plant.scalar(sql); }
    // The box's record is there and the line waits for the next pre-label.
    bool registrado(qint64 pre) {
        const bool ok = QTest::qWaitFor(
            [&] {
                return contar("select count(*) from korva_pcp.producao_automatica where id_pre_etiqueta = " +
                              std::to_string(pre)) != "0" &&
                       janela->findChild<QLineEdit*>(QStringLiteral("edtprogresso"))->text() ==
                           QStringLiteral("ERP Disponível - Aguardando...");
            },
            15000);
        QTest::qWait(150);
        return ok;
    }

    DialogRecorder dialogs;
    test::SerialFolder pasta;
    test::PtyPair balanca{pasta.path(), QStringLiteral("COM1")};
    test::PtyPair leitor{pasta.path(), QStringLiteral("COM2")};
    QTimer relogioBalanca;
    std::unique_ptr<TF_ProducaoAutomatizada> janela;
};

TEST_F(CicloSerial, CaixaPesadaELoteComAmostra) {
    janela = std::make_unique<TF_ProducaoAutomatizada>();
    janela->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(janela.get()));
    ASSERT_TRUE(janela->selecionarLinha(4));
    janela->findChild<QPushButton*>(QStringLiteral("btnInicio"))->click();
    ASSERT_NE(janela->threadAtual(), nullptr);
    // Each turn starts by clearing the reader's field: scan once the line waits.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        return janela->findChild<QLineEdit*>(QStringLiteral("edtprogresso"))->text() ==
               QStringLiteral("ERP Disponível - Aguardando...");
    }));
    QTest::qWait(150);

    leitor.write(preEtiqueta(4000000001, 1001));
    ASSERT_TRUE(registrado(4000000001));
    EXPECT_EQ(contar("select le.peso::text || ':' || le.quantidade from korva_pcp.lote_entrada le"
                     " join korva_pcp.producao_automatica pa on pa.id_lote_entrada = le.id_lote_entrada"
                     " where pa.id_pre_etiqueta = 4000000001"),
              "11.745:5"); // 12.345 kg less the packaging tare

    // Order 201 separates lots and collects the first box of every lot as a sample.
    for (qint64 n = 4000000031; n <= 4000000034; ++n) {
        leitor.write(preEtiqueta(n, 1004));
        ASSERT_TRUE(registrado(n)) << n;
    }
    EXPECT_EQ(contar("select mensagem_erro from korva_pcp.producao_automatica where id_pre_etiqueta = 4000000031"),
              "ERROR_0020: Caixa selecionada para amostra.");
    EXPECT_EQ(contar("select amostra from korva_pcp.pre_etiqueta where id_pre_etiqueta = 4000000031"), "S");
    // Every pre-label: one success record with its entry, or error records only.
    EXPECT_EQ(contar("select count(*) from korva_pcp.producao_automatica pa where pa.id_pre_etiqueta between"
                     " 4000000031 and 4000000034 and pa.mensagem_erro = 'Gerado Lote Entrada'"),
              contar("select count(*) from korva_pcp.lote_entrada le join korva_pcp.producao_automatica pa"
                     " on pa.id_lote_entrada = le.id_lote_entrada where pa.id_pre_etiqueta between 4000000031"
                     " and 4000000034"));
    // The lot holds the weight of every box it took, samples included, once each.
    EXPECT_EQ(contar("select coalesce(sum(peso_produzido), 0)::text from korva_pcp.lote_separacao"),
              contar("select coalesce(sum(peso_liquido), 0)::text from korva_pcp.pre_etiqueta"
                     " where id_lote_separacao is not null"));
    EXPECT_EQ(contar("select coalesce(sum(peso_produzido), 0)::text from korva_pcp.lote_separacao"), "46.980");
    janela->findChild<QPushButton*>(QStringLiteral("btnInicio"))->click();
    EXPECT_TRUE(QTest::qWaitFor([&] { return janela->threadsAtivas() == 0; }, 15000));
}

// Reader noise and a double read in front of pre-labels that queue while the line is busy (with its
// error labels on): the steady scale weighs every box, none gets ERROR_0002, and the noise gets its
// records. Before, the box behind the noise found only scale packets newer than its window.
TEST_F(CicloSerial, RuidoELeituraDuplaNaoEstragamAsCaixasSeguintes) {
    janela = std::make_unique<TF_ProducaoAutomatizada>();
    janela->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(janela.get()));
    ASSERT_TRUE(janela->selecionarLinha(4));
    janela->findChild<QPushButton*>(QStringLiteral("btnInicio"))->click();
    ASSERT_NE(janela->threadAtual(), nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] {
        return janela->findChild<QLineEdit*>(QStringLiteral("edtprogresso"))->text() ==
               QStringLiteral("ERP Disponível - Aguardando...");
    }));

    for (qint64 n = 4000000001; n <= 4000000003; ++n) {
        leitor.write("#@!x\r");
        QTest::qWait(30);
        leitor.write(preEtiqueta(n, 1001));
        QTest::qWait(30);
        if (n == 4000000001) leitor.write(preEtiqueta(n, 1001)); // read twice
        QTest::qWait(30);
    }
    for (qint64 n = 4000000001; n <= 4000000003; ++n) {
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                return contar("select count(*) from korva_pcp.producao_automatica where id_pre_etiqueta = " +
                              std::to_string(n) + " and mensagem_erro = 'Gerado Lote Entrada'") == "1";
            },
            20000))
            << n << ": " << contar("select string_agg(mensagem_erro, ',') from korva_pcp.producao_automatica");
    }
    EXPECT_TRUE(QTest::qWaitFor([&] {
        return contar("select count(*) from korva_pcp.producao_automatica where mensagem_erro like 'ERROR_0019%'") ==
               "3";
    }));
    EXPECT_EQ(contar("select string_agg(left(mensagem_erro, 10), ',') from korva_pcp.producao_automatica"
                     " where mensagem_erro not like 'ERROR_0019%' and mensagem_erro <> 'Gerado Lote Entrada'"),
              "ERROR_0005") << "the double read, and no box without its weight";
    janela->findChild<QPushButton*>(QStringLiteral("btnInicio"))->click();
    EXPECT_TRUE(QTest::qWaitFor([&] { return janela->threadsAtivas() == 0; }, 15000));
}

// The plant's server drops the session and refuses new ones while two pre-labels are read: the line
// waits with both in its queue and, once the database is back within their weighing windows, turns each
// into its box.
TEST_F(CicloSerial, PreEtiquetasLidasSemBancoEsperamNaFilaEViramCaixas) {
    plant.exec("update korva_pcp.linha_producao set timeout_pesagem = 5000 where id_linha_producao = 4");
    janela = std::make_unique<TF_ProducaoAutomatizada>();
    janela->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(janela.get()));
    ASSERT_TRUE(janela->selecionarLinha(4));
    janela->findChild<QPushButton*>(QStringLiteral("btnInicio"))->click();
    ASSERT_NE(janela->threadAtual(), nullptr);
    leitor.write(preEtiqueta(4000000001, 1001));
    ASSERT_TRUE(registrado(4000000001));

    const std::string banco = plant.scalar("select current_database()");
    const auto aceitar = [&](bool sim) {
        const pq::Conn admin(PQconnectdb(test::clusterConninfo("postgres").c_str()));
        const std::string sql = "alter database " + banco + " allow_connections " + (sim ? "true" : "false");
        const pq::Result r = pq::exec(admin.get(), sql.c_str());
        ASSERT_EQ(PQresultStatus(r.get()), PGRES_COMMAND_OK) << PQerrorMessage(admin.get());
    };
    aceitar(false);
    plant.exec("select pg_terminate_backend(" + std::to_string(PQbackendPID(handle.get())) + ")");
    leitor.write(preEtiqueta(4000000002, 1001));
    QTest::qWait(300);
    leitor.write(preEtiqueta(4000000003, 1001));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return janela->findChild<QLineEdit*>(QStringLiteral("edtprogresso"))->text() ==
                   QStringLiteral("Sem conexão com o banco de dados - Reconectando...");
        },
        10000));
    aceitar(true);
    ASSERT_TRUE(registrado(4000000002));
    ASSERT_TRUE(registrado(4000000003));
    EXPECT_FALSE(janela->vErroThread);
    EXPECT_EQ(contar("select count(*) from korva_pcp.producao_automatica where mensagem_erro <> 'Gerado Lote Entrada'"),
              "0");
    EXPECT_EQ(contar("select count(*) from korva_pcp.lote_entrada"), "3");
    janela->findChild<QPushButton*>(QStringLiteral("btnInicio"))->click();
    EXPECT_TRUE(QTest::qWaitFor([&] { return janela->threadsAtivas() == 0; }, 15000));
}

// The operator stops the line while a pre-label's lookup waits for the database: the next start takes
// that read first, weighs it within its window and enters the box once.
TEST_F(CicloSerial, ParadaNaEsperaLeituraViraCaixaNaProximaPartida) {
    plant.exec("update korva_pcp.linha_producao set timeout_pesagem = 8000 where id_linha_producao = 4");
    janela = std::make_unique<TF_ProducaoAutomatizada>();
    janela->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(janela.get()));
    ASSERT_TRUE(janela->selecionarLinha(4));
    auto* botao = janela->findChild<QPushButton*>(QStringLiteral("btnInicio"));
    botao->click();
    ASSERT_NE(janela->threadAtual(), nullptr);
    const std::string banco = plant.scalar("select current_database()");
    const auto aceitar = [&](bool sim) {
        const pq::Conn admin(PQconnectdb(test::clusterConninfo("postgres").c_str()));
        const std::string sql = "alter database " + banco + " allow_connections " + (sim ? "true" : "false");
        const pq::Result r = pq::exec(admin.get(), sql.c_str());
        ASSERT_EQ(PQresultStatus(r.get()), PGRES_COMMAND_OK) << PQerrorMessage(admin.get());
    };
    aceitar(false);
    plant.exec("select pg_terminate_backend(" + std::to_string(PQbackendPID(handle.get())) + ")");
    leitor.write(preEtiqueta(4000000002, 1001));
    const bool semBanco = QTest::qWaitFor(
        [&] {
            return janela->findChild<QLineEdit*>(QStringLiteral("edtprogresso"))->text() ==
                   QStringLiteral("Sem conexão com o banco de dados - Reconectando...");
        },
        10000);
    EXPECT_TRUE(semBanco);
    botao->click();
    EXPECT_TRUE(QTest::qWaitFor([&] { return janela->threadsAtivas() == 0; }, 15000));
    EXPECT_FALSE(janela->vErroThread);
    aceitar(true);
    botao->click();
    ASSERT_NE(janela->threadAtual(), nullptr);
    ASSERT_TRUE(registrado(4000000002))
        << janela->findChild<QLineEdit*>(QStringLiteral("edtprogresso"))->text().toStdString() << " "
        << contar("select string_agg(mensagem_erro, ',') from korva_pcp.producao_automatica");
    EXPECT_EQ(
        contar(
            "select string_agg(coalesce(id_pre_etiqueta::text, '-') || ':' || left(mensagem_erro, 10), ',')"
            " from korva_pcp.producao_automatica"),
        "4000000002:Gerado Lot");
    EXPECT_EQ(contar("select count(*) from korva_pcp.lote_entrada"), "1");
    botao->click();
    EXPECT_TRUE(QTest::qWaitFor([&] { return janela->threadsAtivas() == 0; }, 15000));
}

} // namespace
} // namespace korva
