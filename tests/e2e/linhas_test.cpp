// Whole lines through the host and the line simulators: the host runs a line unattended on a cloned
// plant, a simulator plays the controller, and the test reads what the controller heard and the rows
// the boxes left.
#include "print_capture.h"
#include "registro_torfresma.h"
#include "simulador_plc.h"
#include "test_plant.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>
#include <iostream>

namespace {

int portaLivre() {
    QTcpServer s;
    s.listen(QHostAddress::LocalHost, 0);
    return s.serverPort();
}

// A process whose merged output is collected while the test waits for a line of it.
class Processo {
public:
    Processo(const QString& programa, const QStringList& args, const QProcessEnvironment& env) {
        p_.setProcessEnvironment(env);
        p_.setProcessChannelMode(QProcess::MergedChannels);
        p_.start(programa, args);
    }
    ~Processo() {
        if (p_.state() != QProcess::NotRunning) {
            p_.kill();
            p_.waitForFinished(5000);
        }
    }
    bool esperarTexto(const QString& texto, int ms = 30000) {
        const QDeadlineTimer prazo(ms);
        while (!saida().contains(texto)) {
            if (prazo.hasExpired() || p_.state() == QProcess::NotRunning) return saida().contains(texto);
            p_.waitForReadyRead(100);
        }
        return true;
    }
    // The exit code, -1 when it did not end in time or crashed.
    int esperarFim(int ms = 60000) {
        if (!p_.waitForFinished(ms)) return -1;
        saida();
        return p_.exitStatus() == QProcess::NormalExit ? p_.exitCode() : -1;
    }
    void sinal(int s) { ::kill(pid_t(p_.processId()), s); }
    qint64 pid() const { return p_.processId(); }
    void escrever(const QByteArray& b) {
        p_.write(b);
        p_.waitForBytesWritten(2000);
    }
    const QString& saida() {
        texto_ += QString::fromUtf8(p_.readAll());
        return texto_;
    }

private:
    QProcess p_;
    QString texto_;
};

using korva::test::registro;

// The replies the Torfresma simulator printed, in order, without their latencies.
QStringList respostas(const QString& saida) {
    QStringList r;
    for (const QString& l : saida.split(QLatin1Char('\n'))) {
        if (l.startsWith(QLatin1String("reply "))) r << l.mid(l.indexOf(QLatin1String(" ms ")) + 4);
        else if (l.startsWith(QLatin1String("no reply"))) r << QStringLiteral("(none)");
    }
    return r;
}

class Linha : public ::testing::Test {
protected:
    void SetUp() override {
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("KORVA_LABEL_PAUSE_MS"), QStringLiteral("0"));
        env.remove(QStringLiteral("ClientName"));
        porta = portaLivre();
    }
    std::unique_ptr<Processo> host(int linha, QStringList extra = {}) {
        QStringList args{QStringLiteral("--db"), QString::fromStdString(plant.conninfo()),
                         QStringLiteral("--station"), QStringLiteral("ESTACAO01"),
                         QStringLiteral("--line"), QString::number(linha), QStringLiteral("--modeless")};
        return std::make_unique<Processo>(QStringLiteral(KORVA_HOST_PATH), args + extra, env);
    }
    std::string contar(const std::string& sql) { return plant.scalar(sql); }
    // Pre-labels of a line from `primeira`, for boxes beyond the demo plant's few.
    void preEtiquetas(int linha, qint64 primeira, int n) {
        const std::string l = std::to_string(linha), p = std::to_string(primeira);
        plant.exec(
            "insert into korva_pcp.pre_etiqueta (id_pre_etiqueta, id_linha_producao, sequencial_produto,"
            " id_tabela_pcp, data_criacao, amostra, ultima_etiqueta_lote) select n, " +
            l + ", 1, 100 + " + l + ", korva.sysdate(), 'N', 0 from generate_series(" + p + "::numeric, " +
            p + "::numeric + " + std::to_string(n - 1) + ") n");
        plant.exec("update korva_pcp.item_tabela_pcp set quantidade = 1e9, quantidade_produzir = 1e9"
                   " where id_tabela_pcp = 100 + " +
                   l);
    }
    std::unique_ptr<Processo> controlador(const QStringList& opcoes) {
        return std::make_unique<Processo>(
            QStringLiteral(KORVA_LINE_SIM),
            QStringList{QStringLiteral("torfresma"), QStringLiteral("--connect"),
                        QStringLiteral("127.0.0.1:%1").arg(porta), QStringLiteral("--interval"),
                        QStringLiteral("0"), QStringLiteral("--reply-timeout"), QStringLiteral("5000")} +
                opcoes,
            env);
    }

    korva::test::TestPlant plant;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    int porta = 0;
};

TEST_F(Linha, TorfresmaAceitaERejeitaComRespostasRegistrosEEtiquetas) {
    if (!korva::test::PrintCapture::available()) GTEST_SKIP() << "no CUPS rig";
    korva::test::PrintCapture captura;
    plant.exec("update korva_pcp.linha_producao set port_automatizacao = " + std::to_string(porta) +
               ", imprime_etiqueta_erro = 0 where id_linha_producao = 3");
    auto h = host(3);
    ASSERT_TRUE(h->esperarTexto(QStringLiteral("line 3 started"))) << h->saida().toStdString();

    Processo sim(QStringLiteral(KORVA_LINE_SIM),
                 {QStringLiteral("torfresma"), QStringLiteral("--connect"), QStringLiteral("127.0.0.1:%1").arg(porta),
                  QStringLiteral("--interval"), QStringLiteral("0"), QStringLiteral("--message"),
                  registro(1001, 3000000001, 5, 15000), QStringLiteral("--message"),
                  registro(1001, 3000000002, 5, 5000), QStringLiteral("--message"),
                  registro(1001, 3000000001, 5, 15500), QStringLiteral("--message"), QStringLiteral("ERRO3"),
                  QStringLiteral("--message"), registro(1001, 3000000003, 4, 12000)},
                 env);
    ASSERT_EQ(sim.esperarFim(), 0) << sim.saida().toStdString();
    EXPECT_EQ(respostas(sim.saida()),
              (QStringList{QStringLiteral("200: Transação OK"),
                           QStringLiteral("400: ERROR_0008: Peso abaixo do permitido"),
                           QStringLiteral("400: ERROR_0005: Código com etiqueta de caixa gerada (Caixa já utilizada)"),
                           QStringLiteral("400: ERROR_0026: Falha comunicaçõa balança (ERRO3) Torfresma"),
                           QStringLiteral("200: Transação OK")}))
        << sim.saida().toStdString();

    // A stop by signal waits for the line and ends well.
    h->sinal(SIGTERM);
    EXPECT_EQ(h->esperarFim(), 0) << h->saida().toStdString();
    EXPECT_TRUE(h->saida().contains(QStringLiteral("stopping the line (signal)")));
    EXPECT_TRUE(h->saida().contains(QStringLiteral("statements "))) << h->saida().toStdString();

    EXPECT_EQ(contar("select string_agg(coalesce(id_pre_etiqueta::text, '-') || ':' || left(mensagem_erro, 10) ||"
                     " ':' || case when id_lote_entrada is null then 'no entry' else 'entry' end, ','"
                     " order by id_producao_automatica) from korva_pcp.producao_automatica"),
              "3000000001:Gerado Lot:entry,3000000002:ERROR_0008:no entry,3000000001:ERROR_0005:no entry,"
              "-:ERROR_0026:no entry,3000000003:Gerado Lot:entry");
    EXPECT_EQ(contar("select string_agg(pa.id_pre_etiqueta || ':' || le.quantidade || ':' || le.id_linha_producao, ','"
                     " order by le.id_lote_entrada) from korva_pcp.lote_entrada le"
                     " join korva_pcp.producao_automatica pa on pa.id_lote_entrada = le.id_lote_entrada"),
              "3000000001:5:3,3000000003:4:3");
    for (int i = 0; i < 2; ++i) {
        const auto etiqueta = captura.nextJob();
        ASSERT_TRUE(etiqueta.has_value()) << "label " << i;
        EXPECT_TRUE(etiqueta->contains("^XA"));
    }
}

// A line and a station added with the administrator's template (plantdb/add-line.sql), modelled on the
// demo's Torfresma line and station: the station check passes and the line takes a box, which gets its
// entry on the new line and its label.
TEST_F(Linha, LinhaEEstacaoNovasPeloModeloDoAdministradorTomamUmaCaixa) {
    if (!korva::test::PrintCapture::available()) GTEST_SKIP() << "no CUPS rig";
    korva::test::PrintCapture captura;
    QProcess psql;
    psql.setProcessChannelMode(QProcess::MergedChannels);
    QStringList argumentos{QStringLiteral("-X"),
                           QStringLiteral("-q"),
                           QStringLiteral("-1"),
                           QStringLiteral("-v"),
                           QStringLiteral("ON_ERROR_STOP=1"),
                           QStringLiteral("-f"),
                           QStringLiteral(KORVA_SOURCE_DIR "/plantdb/add-line.sql")};
    for (const QString& v :
         {QStringLiteral("linha=5"), QStringLiteral("modelo=3"),
          QStringLiteral("descricao=Linha 5 - Torfresma nova"), QStringLiteral("fornecedor=Torfresma"),
          QStringLiteral("host="), QStringLiteral("porta=%1").arg(porta), QStringLiteral("fabrica=05"),
          QStringLiteral("usuario=korva"), QStringLiteral("estacao=estacao02"),
          QStringLiteral("estacao_modelo=ESTACAO01"), QStringLiteral("ordem=105")})
        argumentos << QStringLiteral("-v") << v;
    psql.start(QStringLiteral("psql"), argumentos << QString::fromStdString(plant.conninfo()));
    ASSERT_TRUE(psql.waitForFinished(30000));
    ASSERT_EQ(psql.exitCode(), 0) << psql.readAll().toStdString();
    // Planning's part: pre-labels of the new line's order.
    plant.exec("insert into korva_pcp.pre_etiqueta (id_pre_etiqueta, id_linha_producao, sequencial_produto,"
               " id_tabela_pcp, data_criacao, amostra, ultima_etiqueta_lote)"
               " values (5000000001, 5, 1, 105, korva.sysdate(), 'N', 0)");

    const QStringList estacao{QStringLiteral("--db"),      QString::fromStdString(plant.conninfo()),
                              QStringLiteral("--station"), QStringLiteral("ESTACAO02"),
                              QStringLiteral("--line"),    QStringLiteral("5")};
    Processo verificacao(QStringLiteral(KORVA_HOST_PATH), estacao + QStringList{QStringLiteral("--check")},
                         env);
    EXPECT_EQ(verificacao.esperarFim(), 0) << verificacao.saida().toStdString();
    EXPECT_TRUE(
        verificacao.saida().contains(QStringLiteral("OK     Linha 5 — Linha 5 - Torfresma nova (Torfresma)")))
        << verificacao.saida().toStdString();

    Processo h(QStringLiteral(KORVA_HOST_PATH), estacao + QStringList{QStringLiteral("--modeless")}, env);
    ASSERT_TRUE(h.esperarTexto(QStringLiteral("line 5 started"))) << h.saida().toStdString();
    auto sim = controlador({QStringLiteral("--message"), registro(1001, 5000000001, 5, 15000)});
    ASSERT_EQ(sim->esperarFim(), 0) << sim->saida().toStdString();
    EXPECT_EQ(respostas(sim->saida()), QStringList{QStringLiteral("200: Transação OK")})
        << sim->saida().toStdString();
    h.sinal(SIGTERM);
    EXPECT_EQ(h.esperarFim(), 0) << h.saida().toStdString();

    EXPECT_EQ(
        contar(
            "select string_agg(pa.id_pre_etiqueta || ':' || le.id_linha_producao || ':' || le.id_tabela_pcp,"
            " ',') from korva_pcp.lote_entrada le"
            " join korva_pcp.producao_automatica pa on pa.id_lote_entrada = le.id_lote_entrada"),
        "5000000001:5:105");
    const auto etiqueta = captura.nextJob();
    ASSERT_TRUE(etiqueta.has_value());
    EXPECT_TRUE(etiqueta->contains("^XA"));
}

// An Aplipack line whose database goes away (sessions dropped, new ones refused) between two boxes:
// the message that came meanwhile is kept and recorded once the database is back, and the line never
// stopped.
TEST_F(Linha, AplipackGuardaAMensagemEnquantoOBancoEstaFora) {
    if (!korva::test::PrintCapture::available()) GTEST_SKIP() << "no CUPS rig";
    plant.exec("update korva_pcp.linha_producao set host_automatizacao = '127.0.0.1', port_automatizacao = " +
               std::to_string(porta) + ", imprime_etiqueta_erro = 0 where id_linha_producao = 2");
    Processo sim(QStringLiteral(KORVA_LINE_SIM),
                 {QStringLiteral("aplipack"), QStringLiteral("--listen"), QString::number(porta),
                  QStringLiteral("--script"), QStringLiteral("-"), QStringLiteral("--interval"), QStringLiteral("0")},
                 env);
    ASSERT_TRUE(sim.esperarTexto(QStringLiteral("listening on"))) << sim.saida().toStdString();
    auto h = host(2);
    ASSERT_TRUE(h->esperarTexto(QStringLiteral("line 2 started"))) << h->saida().toStdString();
    const auto esperar = [&](const std::string& registros) {
        const QDeadlineTimer prazo(30000);
        while (contar("select count(*) from korva_pcp.producao_automatica") != registros && !prazo.hasExpired())
            QThread::msleep(50);
        return contar("select count(*) from korva_pcp.producao_automatica");
    };
    const std::string banco = contar("select current_database()");
    const auto aceitar = [&](bool sim) {
        const korva::pq::Conn admin(PQconnectdb(korva::test::clusterConninfo("postgres").c_str()));
        const std::string sql = "alter database " + banco + " allow_connections " + (sim ? "true" : "false");
        const korva::pq::Result r = korva::pq::exec(admin.get(), sql.c_str());
        ASSERT_EQ(PQresultStatus(r.get()), PGRES_COMMAND_OK) << PQerrorMessage(admin.get());
    };
    sim.escrever("01A200001 001001005 15.00\n");
    EXPECT_EQ(esperar("1"), "1");
    aceitar(false);
    plant.exec("select pg_terminate_backend(pid) from pg_stat_activity"
               " where datname = current_database() and pid <> pg_backend_pid()");
    sim.escrever("01A200003 001001004 12.50\n");
    EXPECT_TRUE(h->esperarTexto(QStringLiteral("database lost, reconnecting"))) << h->saida().toStdString();
    aceitar(true);
    EXPECT_EQ(esperar("2"), "2");
    h->sinal(SIGTERM);
    EXPECT_EQ(h->esperarFim(), 0) << h->saida().toStdString();
    EXPECT_FALSE(h->saida().contains(QStringLiteral("stopped by itself")));
    EXPECT_EQ(contar("select string_agg(coalesce(id_pre_etiqueta::text, '-') || ':' || left(mensagem_erro, 10), ','"
                     " order by id_producao_automatica) from korva_pcp.producao_automatica"),
              "2000000001:Gerado Lot,2000000003:Gerado Lot");
}

// A run that ends by an exception (the plant drops the library's session, and the installation waits
// no time for it) ends the host with its own exit code; a line the user does not have never starts.
TEST_F(Linha, CodigoDeSaidaDizSeORunAcabouPorExcecao) {
    env.insert(QStringLiteral("KORVA_DB_RECONNECT_SECONDS"), QStringLiteral("0"));
    plant.exec("update korva_pcp.linha_producao set port_automatizacao = " + std::to_string(porta) +
               ", imprime_etiqueta_erro = 0 where id_linha_producao = 3");
    {
        auto h = host(99);
        EXPECT_EQ(h->esperarFim(), 5) << h->saida().toStdString();
    }
    auto h = host(3, {QStringLiteral("--monitor-log")});
    ASSERT_TRUE(h->esperarTexto(QStringLiteral("line 3 started"))) << h->saida().toStdString();
    plant.exec("select pg_terminate_backend(pid) from pg_stat_activity"
               " where datname = current_database() and pid <> pg_backend_pid()");
    Processo sim(QStringLiteral(KORVA_LINE_SIM),
                 {QStringLiteral("torfresma"), QStringLiteral("--connect"), QStringLiteral("127.0.0.1:%1").arg(porta),
                  QStringLiteral("--reply-timeout"), QStringLiteral("3000"), QStringLiteral("--message"),
                  registro(1001, 3000000004, 5, 15000)},
                 env);
    EXPECT_EQ(h->esperarFim(), 6) << h->saida().toStdString();
    EXPECT_TRUE(h->saida().contains(QStringLiteral("the line stopped by itself"))) << h->saida().toStdString();
    sim.esperarFim();
    EXPECT_EQ(contar("select count(*) from korva_pcp.lote_entrada"), "0");
}

// A label that cannot print shows a message that holds the line until someone answers it. With
// --answer-messages the unattended run answers it as an operator would and the box ends with ERROR_9992;
// without, a stop by signal answers it so the run can end.
TEST_F(Linha, MensagemQueEsperaOOperadorNaoPrendeORun) {
    plant.exec("update korva_pcp.linha_producao set port_automatizacao = " + std::to_string(porta) +
               ", imprime_etiqueta_erro = 0 where id_linha_producao = 3");
    plant.exec("update korva_ven.layout_exp set sql = 'select 1 / 0 as falha'");
    const auto caixa = [&](qint64 preEtiqueta) {
        return std::make_unique<Processo>(
            QStringLiteral(KORVA_LINE_SIM),
            QStringList{QStringLiteral("torfresma"), QStringLiteral("--connect"),
                        QStringLiteral("127.0.0.1:%1").arg(porta), QStringLiteral("--reply-timeout"),
                        QStringLiteral("3000"), QStringLiteral("--message"), registro(1001, preEtiqueta, 5, 15000)},
            env);
    };
    {
        auto h = host(3, {QStringLiteral("--answer-messages")});
        ASSERT_TRUE(h->esperarTexto(QStringLiteral("line 3 started"))) << h->saida().toStdString();
        auto sim = caixa(3000000001);
        ASSERT_EQ(sim->esperarFim(), 0) << sim->saida().toStdString();
        // One reply, once the box's outcome is final: only the 400.
        EXPECT_EQ(respostas(sim->saida()).join(QString()),
                  QStringLiteral("400: ERROR_9992: Erro na impressão da etiqueta testeira"))
            << sim->saida().toStdString();
        EXPECT_TRUE(h->esperarTexto(QStringLiteral("message answered: "))) << h->saida().toStdString();
        EXPECT_TRUE(h->saida().contains(QStringLiteral("division by zero"))) << h->saida().toStdString();
        h->sinal(SIGTERM);
        EXPECT_EQ(h->esperarFim(), 0) << h->saida().toStdString();
    }
    auto h = host(3);
    ASSERT_TRUE(h->esperarTexto(QStringLiteral("line 3 started"))) << h->saida().toStdString();
    auto sim = caixa(3000000002);
    sim->esperarFim();
    EXPECT_EQ(respostas(sim->saida()), QStringList{QStringLiteral("(none)")}) << sim->saida().toStdString();
    h->sinal(SIGTERM);
    EXPECT_EQ(h->esperarFim(), 0) << h->saida().toStdString();
    EXPECT_TRUE(h->saida().contains(QStringLiteral("message answered: "))) << h->saida().toStdString();
    EXPECT_EQ(contar("select string_agg(id_pre_etiqueta || ':' || left(coalesce(mensagem_erro, '-'), 10), ','"
                     " order by id_producao_automatica) from korva_pcp.producao_automatica"),
              "3000000001:Gerado Lot,3000000001:ERROR_9992,3000000001:ERROR_9992,"
              "3000000002:Gerado Lot,3000000002:ERROR_9992,3000000002:ERROR_9992");
}

// What TCP does to a controller's stream: a record in two halves, one byte at a time, two and ten in
// one write. Each record is taken once, whole, and answered once, in order.
TEST_F(Linha, TorfresmaRegistrosPartidosEJuntosTomadosInteiros) {
    plant.exec("update korva_pcp.linha_producao set port_automatizacao = " + std::to_string(porta) +
               ", imprime_etiqueta_erro = 0 where id_linha_producao = 3");
    preEtiquetas(3, 3100000001, 14);
    auto h = host(3);
    ASSERT_TRUE(h->esperarTexto(QStringLiteral("line 3 started"))) << h->saida().toStdString();
    const QString ok = QStringLiteral("200: Transação OK");
    const QString leve = QStringLiteral("400: ERROR_0008: Peso abaixo do permitido");
    struct Caso {
        const char* nome;
        QStringList opcoes;
        QStringList registros;
        QString respostas;
    } const casos[] = {
        {"two halves 5 ms apart",
         {QStringLiteral("--split"), QStringLiteral("5")},
         {registro(1001, 3100000001, 5, 15000)},
         ok},
        {"one byte at a time", {QStringLiteral("--bytes")}, {registro(1001, 3100000002, 5, 5000)}, leve},
        {"two in one write",
         {QStringLiteral("--join"), QStringLiteral("2")},
         {registro(1001, 3100000003, 5, 15000), registro(1001, 3100000004, 5, 5000)},
         ok + leve},
        {"ten in one write", {QStringLiteral("--join"), QStringLiteral("10")}, {}, {}},
    };
    QStringList dez;
    QString dezRespostas;
    for (int i = 0; i < 10; ++i) {
        dez << registro(1001, 3100000005 + i, 5, i % 3 == 0 ? 5000 : 15000);
        dezRespostas += i % 3 == 0 ? leve : ok;
    }
    for (const auto& k : casos) {
        SCOPED_TRACE(k.nome);
        const QStringList registros = k.registros.isEmpty() ? dez : k.registros;
        QStringList opcoes = k.opcoes;
        for (const QString& r : registros)
            opcoes << QStringLiteral("--message") << r;
        auto sim = controlador(opcoes);
        ASSERT_EQ(sim->esperarFim(), 0) << sim->saida().toStdString();
        const QString esperadas = k.registros.isEmpty() ? dezRespostas : k.respostas;
        EXPECT_EQ(
            respostas(sim->saida()).join(QString()) +
                [&] {
                    QString juntas;
                    for (const QString& l : sim->saida().split(QLatin1Char('\n')))
                        if (l.startsWith(QLatin1String("replies "))) juntas += l.section(QLatin1Char(' '), 2);
                    return juntas;
                }(),
            esperadas)
            << sim->saida().toStdString();
    }
    h->sinal(SIGTERM);
    EXPECT_EQ(h->esperarFim(), 0) << h->saida().toStdString();
    // One record per record sent, each for its own pre-label, nothing else.
    EXPECT_EQ(contar("select count(*) || ':' || count(distinct id_pre_etiqueta) || ':' ||"
                     " count(*) filter (where id_pre_etiqueta between 3100000001 and 3100000014)"
                     " from korva_pcp.producao_automatica"),
              "14:14:14");
}

// A 5,000-character message (its leading digits one thrown-away burst with its text cut, then the
// record), a NUL and the code page's undefined bytes are recorded safely, each box answered once, and
// the run goes on; a flood of bytes that form no message gets one record and leaves
// the host's memory bounded.
TEST_F(Linha, TorfresmaTextosEstranhosEInundacao) {
    plant.exec("update korva_pcp.linha_producao set port_automatizacao = " + std::to_string(porta) +
               ", imprime_etiqueta_erro = 0 where id_linha_producao = 3");
    preEtiquetas(3, 3200000001, 4);
    auto h = host(3);
    ASSERT_TRUE(h->esperarTexto(QStringLiteral("line 3 started"))) << h->saida().toStdString();
    const QString ok = QStringLiteral("200: Transação OK");
    struct Caso {
        const char* nome;
        QString mensagem;
        QString resposta;
    } const casos[] = {
        // The record is its last 19 digits and what follows; the digits before are thrown away unanswered.
        {"5,000 characters", QString(4990, QLatin1Char('7')) + QStringLiteral("R1005%15000g"),
         QStringLiteral("400: ERROR_0004: Código não gerado no encaixotamento (Caixa não existe)")},
        {"a NUL", registro(1001, 3200000001, 5, 15000).replace(21, 1, QChar(0)), ok},
        {"undefined bytes",
         registro(1001, 3200000002, 5, 15000).replace(20, 1, QChar(0x81)).replace(21, 1, QChar(0x8d)), ok},
    };
    QTemporaryDir pasta;
    for (const auto& k : casos) {
        SCOPED_TRACE(k.nome);
        // A NUL cannot travel as an argument: the message goes through a script.
        QFile script(pasta.filePath(QStringLiteral("mensagem")));
        ASSERT_TRUE(script.open(QIODevice::WriteOnly | QIODevice::Truncate));
        script.write(k.mensagem.toUtf8() + "\n");
        script.close();
        auto sim = controlador({QStringLiteral("--script"), script.fileName()});
        ASSERT_EQ(sim->esperarFim(), 0) << sim->saida().toStdString();
        EXPECT_EQ(respostas(sim->saida()), QStringList{k.resposta}) << sim->saida().toStdString();
    }
    const auto pico = [&] {
        QFile status(QStringLiteral("/proc/%1/status").arg(h->pid()));
        status.open(QIODevice::ReadOnly);
        return QString::fromLatin1(status.readAll())
            .section(QLatin1String("VmHWM:"), 1)
            .section(QLatin1String("kB"), 0, 0)
            .trimmed()
            .toLongLong();
    };
    const qint64 antes = pico();
    // 100 MB that never form a message, then a good record on the same connection.
    auto sim = controlador({QStringLiteral("--flood"), QStringLiteral("100"), QStringLiteral("--message"),
                            registro(1001, 3200000003, 5, 15000)});
    ASSERT_EQ(sim->esperarFim(120000), 0) << sim->saida().toStdString();
    EXPECT_EQ(respostas(sim->saida()), QStringList{ok}) << sim->saida().toStdString();
    const qint64 crescimento = pico() - antes;
    std::cout << "flood of 100 MB: the host's peak memory grew by " << crescimento << " kB" << std::endl;
    EXPECT_LT(crescimento, 32 * 1024) << "peak memory grew by " << crescimento << " kB";
    h->sinal(SIGTERM);
    EXPECT_EQ(h->esperarFim(), 0) << h->saida().toStdString();

    EXPECT_EQ(
        contar("select count(*) || ':' || max(length(string_plc)) || ':' || bool_and(id_linha_producao = 3)"
               " from korva_pcp.producao_automatica"),
        "6:31:true");
    EXPECT_EQ(
        contar("select string_agg(left(mensagem_erro, 10) || ':' || coalesce(right(string_plc, 5), '-') ||"
               " ':' || (coalesce(string_plc, '') || mensagem_erro like '%[...]%'),"
               " ',' order by id_producao_automatica) from korva_pcp.producao_automatica"),
        "ERROR_0019:-:true,ERROR_0004:5000g:false,Gerado Lot:5000g:false,Gerado Lot:5000g:false,"
        "ERROR_0019:-:true,Gerado Lot:5000g:false");
    EXPECT_EQ(contar("select string_agg(substr(string_plc, 20, 3), ',' order by id_producao_automatica)"
                     " from korva_pcp.producao_automatica where mensagem_erro = 'Gerado Lote Entrada'"),
              "R1?,R??,R10")
        << "NUL and undefined bytes replaced";
}

// An Aplipack line: the monitor connects to the controller, which sends its box messages once the line
// runs (typed into the simulator's standard input). Aplipack controllers get no reply.
TEST_F(Linha, AplipackGravaCaixasAceitasERejeitadas) {
    if (!korva::test::PrintCapture::available()) GTEST_SKIP() << "no CUPS rig";
    korva::test::PrintCapture captura;
    plant.exec("update korva_pcp.linha_producao set host_automatizacao = '127.0.0.1', port_automatizacao = " +
               std::to_string(porta) + ", imprime_etiqueta_erro = 0 where id_linha_producao = 2");
    Processo sim(QStringLiteral(KORVA_LINE_SIM),
                 {QStringLiteral("aplipack"), QStringLiteral("--listen"), QString::number(porta),
                  QStringLiteral("--script"), QStringLiteral("-"), QStringLiteral("--interval"), QStringLiteral("0")},
                 env);
    ASSERT_TRUE(sim.esperarTexto(QStringLiteral("listening on"))) << sim.saida().toStdString();
    auto h = host(2);
    ASSERT_TRUE(h->esperarTexto(QStringLiteral("line 2 started"))) << h->saida().toStdString();
    const auto enviar = [&](const QString& m, const std::string& registros) {
        sim.escrever(m.toUtf8() + "\n");
        const QDeadlineTimer prazo(30000);
        while (contar("select count(*) from korva_pcp.producao_automatica") != registros && !prazo.hasExpired())
            QThread::msleep(50);
        EXPECT_EQ(contar("select count(*) from korva_pcp.producao_automatica"), registros) << m.toStdString();
    };
    enviar(QStringLiteral("01A200001 001001005 15.00"), "1");
    enviar(QStringLiteral("01A200002 001001003 05.00"), "2");
    enviar(QStringLiteral("01Z999999 001001005 15.00"), "3");
    enviar(QStringLiteral("01A200003 001001004 12.50"), "4");
    h->sinal(SIGTERM);
    EXPECT_EQ(h->esperarFim(), 0) << h->saida().toStdString();

    EXPECT_EQ(contar("select string_agg(coalesce(id_pre_etiqueta::text, '-') || ':' || left(mensagem_erro, 10), ','"
                     " order by id_producao_automatica) from korva_pcp.producao_automatica"),
              "2000000001:Gerado Lot,2000000002:ERROR_0008,-:ERROR_0004,2000000003:Gerado Lot");
    EXPECT_EQ(contar("select string_agg(pa.id_pre_etiqueta || ':' || le.quantidade || ':' || le.peso, ','"
                     " order by le.id_lote_entrada) from korva_pcp.lote_entrada le"
                     " join korva_pcp.producao_automatica pa on pa.id_lote_entrada = le.id_lote_entrada"),
              "2000000001:5:14.400,2000000003:4:11.900");
    EXPECT_TRUE(captura.nextJob().has_value());
}

// An Asuan line through the host and the PLC simulator: records as a PLC sends them (32 and 31
// characters: an empty last item adds nothing), a rejected box whose error label prints with the layout
// of the box's line, and a box entered once after each outage: a silence mid-handshake, a dropped
// connection, a restart with cleared registers.
TEST_F(Linha, AsuanRegistrosDoPLCErrosEQuedas) {
    if (!korva::test::PrintCapture::available()) GTEST_SKIP() << "no CUPS rig";
    korva::test::PrintCapture captura;
    korva::test::SimuladorPLC plc;
    env.insert(QStringLiteral("WTCLIENT_TIMEOUT_MS"), QStringLiteral("300"));
    plant.exec("update korva_pcp.parametro_balanca set plc_tag_server = '" + plc.servidor() +
               "' where estacao = 'ESTACAO01'");
    plant.exec("update korva_pcp.linha_producao set imprime_etiqueta_erro = 1 where id_linha_producao = 1");
    const auto caixa = [](qint64 preEtiqueta, const char* gramas) {
        return QStringLiteral("%1%2R1 05%%3g")
            .arg(1001, 9, 10, QLatin1Char('0'))
            .arg(preEtiqueta)
            .arg(QLatin1String(gramas))
            .toStdString();
    };
    auto h = host(1, {QStringLiteral("--answer-messages")});
    ASSERT_TRUE(h->esperarTexto(QStringLiteral("line 1 started"))) << h->saida().toStdString();
    const auto registros = [&](const std::string& n) {
        const std::string sql =
            "select count(*) from korva_pcp.producao_automatica where id_pre_etiqueta is not null";
        const QDeadlineTimer prazo(30000);
        while (contar(sql) != n && !prazo.hasExpired())
            QThread::msleep(50);
        return contar(sql);
    };

    EXPECT_EQ(caixa(1000000001, "015000").size(), 32u);
    plc.enviar(caixa(1000000001, "015000"));
    EXPECT_EQ(registros("1"), "1");
    EXPECT_EQ(caixa(1000000002, "15000").size(), 31u);
    plc.enviar(caixa(1000000002, "15000"));
    EXPECT_EQ(registros("2"), "2");
    plc.enviar(caixa(1000000003, "5000")); // too light: ERROR_0008 and an error label
    EXPECT_EQ(registros("3"), "3");
    const auto etiquetas = [&](int n) {
        QList<QByteArray> r;
        for (int i = 0; i < n; ++i)
            if (auto j = captura.nextJob()) r << *j;
        return r;
    };
    const auto tres = etiquetas(3);
    ASSERT_EQ(tres.size(), 3) << h->saida().toStdString();
    EXPECT_FALSE(h->saida().contains(QStringLiteral("Layout Informado"))) << h->saida().toStdString();

    // Outages: each followed by a box, entered once.
    struct Queda {
        const char* nome;
        std::string comando;
    };
    const Queda quedas[] = {{"silence mid-handshake", "!silent 3000"},
                            {"dropped connection", "!drop"},
                            {"restart with cleared registers", "!restart"}};
    qint64 pre = 1000000004;
    int n = 3, oferta = 3; // the restart comes last: it offers its box again
    for (const Queda& q : quedas) {
        SCOPED_TRACE(q.nome);
        plc.enviar(caixa(pre, "15000"));
        ASSERT_FALSE(plc.esperar("offer " + std::to_string(++oferta) + " ").empty());
        plc.enviar(q.comando);
        ++n;
        EXPECT_EQ(registros(std::to_string(n)), std::to_string(n));
        plc.enviar(caixa(pre + 1, "15000"));
        ++n;
        ++oferta;
        EXPECT_EQ(registros(std::to_string(n)), std::to_string(n));
        pre += 2;
    }
    h->sinal(SIGTERM);
    EXPECT_EQ(h->esperarFim(), 0) << h->saida().toStdString();
    EXPECT_EQ(contar("select string_agg(id_pre_etiqueta || ':' || left(mensagem_erro, 10), ','"
                     " order by id_producao_automatica) from korva_pcp.producao_automatica"
                     " where id_pre_etiqueta is not null"),
              "1000000001:Gerado Lot,1000000002:Gerado Lot,1000000003:ERROR_0008,"
              "1000000004:Gerado Lot,1000000005:Gerado Lot,1000000006:Gerado Lot,1000000007:Gerado Lot,"
              "1000000008:Gerado Lot,1000000009:Gerado Lot");
    EXPECT_EQ(contar("select count(*) from korva_pcp.lote_entrada"), "8");
}

// An unattended host never hangs on a line that cannot start: each PLC set-up failure shows its message,
// which --answer-messages answers, and the host ends at once with "line not started". A stop that comes
// while a start warning shows (no controller, port taken) is honoured, by time or by signal.
TEST_F(Linha, HostDesacompanhadoTerminaEmFalhaDePreparacaoEParada) {
    korva::test::SimuladorPLC plc;
    QTemporaryDir semBiblioteca;
    ASSERT_TRUE(
        QFile::copy(QStringLiteral(KORVA_HOST_PATH), semBiblioteca.filePath(QStringLiteral("korva-host"))));
    QFile::setPermissions(semBiblioteca.filePath(QStringLiteral("korva-host")),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QString biblioteca =
        QFileInfo(QStringLiteral(KORVA_HOST_PATH)).dir().filePath(QStringLiteral("libkorva_producao.so"));
    struct Caso {
        const char* nome;
        std::string sql;
        bool semWTClient;
        const char* mensagem;
    };
    const Caso casos[] = {
        {"PLC unreachable", "plc_tag_server = '127.0.0.1:1'", false, "ERROR_9995"},
        {"bad tag name", "plc_tag_identificador = 'X99'", false, "ERROR_9996"},
        {"tag client library missing", "", true, "ERROR_9994"},
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.nome);
        plant.exec("update korva_pcp.parametro_balanca set plc_tag_server = '" + plc.servidor() +
                   "', plc_tag_identificador = 'HR99' where estacao = 'ESTACAO01'");
        if (!caso.sql.empty()) plant.exec("update korva_pcp.parametro_balanca set " + caso.sql);
        QStringList args{QStringLiteral("--db"),       QString::fromStdString(plant.conninfo()),
                         QStringLiteral("--station"),  QStringLiteral("ESTACAO01"),
                         QStringLiteral("--line"),     QStringLiteral("1"),
                         QStringLiteral("--modeless"), QStringLiteral("--answer-messages")};
        if (caso.semWTClient) args << QStringLiteral("--library") << biblioteca;
        Processo h(caso.semWTClient ? semBiblioteca.filePath(QStringLiteral("korva-host"))
                                    : QStringLiteral(KORVA_HOST_PATH),
                   args, env);
        EXPECT_EQ(h.esperarFim(60000), 5) << h.saida().toStdString();
        EXPECT_TRUE(h.saida().contains(QStringLiteral("message answered: "))) << h.saida().toStdString();
        EXPECT_TRUE(h.saida().contains(QLatin1String(caso.mensagem))) << h.saida().toStdString();
        EXPECT_TRUE(h.saida().contains(QStringLiteral("did not start"))) << h.saida().toStdString();
    }

    // No Aplipack controller: the start warns; a stop by time while it shows ends the run.
    plant.exec("update korva_pcp.linha_producao set host_automatizacao = '127.0.0.1', port_automatizacao = " +
               std::to_string(porta) + " where id_linha_producao = 2");
    {
        auto h = host(2, {QStringLiteral("--stop-after"), QStringLiteral("3")});
        EXPECT_EQ(h->esperarFim(60000), 0) << h->saida().toStdString();
        EXPECT_TRUE(h->saida().contains(QStringLiteral("stopping the line (time is up)")))
            << h->saida().toStdString();
        EXPECT_TRUE(h->saida().contains(QStringLiteral("message answered: "))) << h->saida().toStdString();
    }
    // The Torfresma port taken by another program: a stop by signal while its warning shows.
    QTcpServer ocupante;
    ASSERT_TRUE(ocupante.listen(QHostAddress::Any, quint16(porta)));
    plant.exec("update korva_pcp.linha_producao set port_automatizacao = " + std::to_string(porta) +
               " where id_linha_producao = 3");
    auto h = host(3);
    QThread::msleep(3000); // the start and its warning, most likely shown by now
    h->sinal(SIGTERM);
    EXPECT_EQ(h->esperarFim(60000), 0) << h->saida().toStdString();
    EXPECT_TRUE(h->saida().contains(QStringLiteral("stopping the line (signal)")))
        << h->saida().toStdString();
}

// An Aplipack controller that goes away (its connection reset) and comes back on its port: the running
// line connects to it again by itself and takes its next box.
TEST_F(Linha, AplipackVoltaDepoisDeQuedaDoControlador) {
    plant.exec("update korva_pcp.linha_producao set host_automatizacao = '127.0.0.1', port_automatizacao = " +
               std::to_string(porta) + ", imprime_etiqueta_erro = 0 where id_linha_producao = 2");
    const auto controlador = [&] {
        auto p = std::make_unique<Processo>(QStringLiteral(KORVA_LINE_SIM),
                                            QStringList{QStringLiteral("aplipack"),
                                                        QStringLiteral("--listen"), QString::number(porta),
                                                        QStringLiteral("--script"), QStringLiteral("-"),
                                                        QStringLiteral("--interval"), QStringLiteral("0")},
                                            env);
        EXPECT_TRUE(p->esperarTexto(QStringLiteral("listening on"))) << p->saida().toStdString();
        return p;
    };
    const auto registros = [&](const std::string& n) {
        const QDeadlineTimer prazo(30000);
        while (contar("select count(*) from korva_pcp.producao_automatica") != n && !prazo.hasExpired())
            QThread::msleep(50);
        return contar("select count(*) from korva_pcp.producao_automatica");
    };
    auto sim = controlador();
    auto h = host(2);
    ASSERT_TRUE(h->esperarTexto(QStringLiteral("line 2 started"))) << h->saida().toStdString();
    // The simulator takes the monitor's connection when it has a message to send.
    sim->escrever("01A200001 001001005 15.00\n");
    ASSERT_TRUE(sim->esperarTexto(QStringLiteral("sent "))) << sim->saida().toStdString();
    EXPECT_EQ(registros("1"), "1");

    sim.reset();           // killed: the monitor's connection is reset
    QThread::msleep(1500); // away for a few of the monitor's tries
    sim = controlador();
    sim->escrever("01A200002 001001005 15.00\n");
    ASSERT_TRUE(sim->esperarTexto(QStringLiteral("sent "), 30000)) << sim->saida().toStdString();
    EXPECT_EQ(registros("2"), "2");
    h->sinal(SIGTERM);
    EXPECT_EQ(h->esperarFim(), 0) << h->saida().toStdString();
    EXPECT_EQ(contar("select string_agg(id_pre_etiqueta || ':' || left(mensagem_erro, 10), ','"
                     " order by id_producao_automatica) from korva_pcp.producao_automatica"),
              "2000000001:Gerado Lot,2000000002:Gerado Lot");
}

// Twenty boxes of 31 and 32 characters while the Asuan line's thread is renewed every 2 seconds: each
// box entered once, none lost across the renewals.
TEST_F(Linha, AsuanVinteCaixasComRenovacaoDe2Segundos) {
    korva::test::SimuladorPLC plc;
    env.insert(QStringLiteral("KORVA_RENEWAL_MS"), QStringLiteral("2000"));
    plant.exec("update korva_pcp.parametro_balanca set plc_tag_server = '" + plc.servidor() +
               "' where estacao = 'ESTACAO01'");
    plant.exec("update korva_pcp.linha_producao set imprime_etiqueta_erro = 0 where id_linha_producao = 1");
    plant.exec(
        "insert into korva_pcp.pre_etiqueta (id_pre_etiqueta, id_alfa, id_linha_producao, sequencial_produto,"
        " id_tabela_pcp, data_criacao, amostra, ultima_etiqueta_lote)"
        " select 1000000100 + n, 'A1' || lpad((100 + n)::text, 5, '0'), 1, 1, 101, korva.sysdate(), 'N', 0"
        " from generate_series(1, 20) n");
    auto h = host(1);
    ASSERT_TRUE(h->esperarTexto(QStringLiteral("line 1 started"))) << h->saida().toStdString();
    // A quarter of a second between boxes: the twenty span a few renewals.
    for (int i = 1; i <= 20; ++i) {
        plc.enviar(QStringLiteral("%1%2R1 05%%3g")
                       .arg(1001, 9, 10, QLatin1Char('0'))
                       .arg(1000000100 + i)
                       .arg(i % 2 ? QStringLiteral("15000") : QStringLiteral("015000"))
                       .toStdString());
        plc.enviar(":wait 250");
    }
    const QDeadlineTimer prazo(120000);
    while (contar("select count(*) from korva_pcp.lote_entrada") != "20" && !prazo.hasExpired())
        QThread::msleep(100);
    h->sinal(SIGTERM);
    EXPECT_EQ(h->esperarFim(), 0) << h->saida().toStdString();
    EXPECT_EQ(
        contar("select count(*) || ':' || count(distinct id_pre_etiqueta) from korva_pcp.producao_automatica"
               " where id_pre_etiqueta is not null"),
        "20:20");
    EXPECT_EQ(contar("select count(*) from korva_pcp.lote_entrada"), "20");
    EXPECT_EQ(contar("select count(*) from korva_pcp.producao_automatica where mensagem_erro like 'ERROR%'"),
              "0");
    int conexoes = 0; // one per thread: the first and each renewal's
    for (const auto& l : plc.log())
        conexoes += l.rfind("connect c", 0) == 0;
    EXPECT_GE(conexoes, 3) << "renewed at least twice";
}

// The Torfresma port of a line that names its controller's address: a peer from another address is
// refused and its record never becomes a box; the controller is served.
TEST_F(Linha, TorfresmaRecusaOutroEnderecoEAtendeOControlador) {
    plant.exec("update korva_pcp.linha_producao set host_automatizacao = '127.0.0.1', port_automatizacao = " +
               std::to_string(porta) + ", imprime_etiqueta_erro = 0 where id_linha_producao = 3");
    auto h = host(3);
    ASSERT_TRUE(h->esperarTexto(QStringLiteral("line 3 started"))) << h->saida().toStdString();
    QTcpSocket intruso;
    ASSERT_TRUE(intruso.bind(QHostAddress(QStringLiteral("127.0.0.2"))));
    intruso.connectToHost(QStringLiteral("127.0.0.1"), quint16(porta));
    intruso.waitForConnected(5000);
    intruso.write(registro(1001, 3000000001, 5, 15000).toLatin1());
    intruso.flush();
    const QDeadlineTimer prazo(10000);
    while (intruso.state() != QAbstractSocket::UnconnectedState && !prazo.hasExpired())
        intruso.waitForDisconnected(100);
    EXPECT_EQ(intruso.state(), QAbstractSocket::UnconnectedState) << "refused";
    Processo sim(QStringLiteral(KORVA_LINE_SIM),
                 {QStringLiteral("torfresma"), QStringLiteral("--connect"),
                  QStringLiteral("127.0.0.1:%1").arg(porta), QStringLiteral("--interval"),
                  QStringLiteral("0"), QStringLiteral("--message"), registro(1001, 3000000002, 5, 15000)},
                 env);
    ASSERT_EQ(sim.esperarFim(), 0) << sim.saida().toStdString();
    EXPECT_EQ(respostas(sim.saida()), QStringList{QStringLiteral("200: Transação OK")})
        << sim.saida().toStdString();
    h->sinal(SIGTERM);
    EXPECT_EQ(h->esperarFim(), 0) << h->saida().toStdString();
    EXPECT_EQ(contar("select string_agg(id_pre_etiqueta::text, ',') from korva_pcp.producao_automatica"),
              "3000000002");
}

// What a careless or hostile peer puts on the port, each a second before a good record: every good
// record is entered once and answered, each burst gets an ERROR_0019 record and no reply.
// Then four slow connections from the controller's own address hold the port: the controller still
// gets in.
TEST_F(Linha, TorfresmaLixoAntesDeCadaRegistroEPortaNaoSeFecha) {
    plant.exec("update korva_pcp.linha_producao set host_automatizacao = '127.0.0.1', port_automatizacao = " +
               std::to_string(porta) + ", imprime_etiqueta_erro = 0 where id_linha_producao = 3");
    preEtiquetas(3, 3300000001, 8);
    env.insert(QStringLiteral("KORVA_CONTROLLER_MAX_CONNECTIONS"), QStringLiteral("4"));
    auto h = host(3);
    ASSERT_TRUE(h->esperarTexto(QStringLiteral("line 3 started"))) << h->saida().toStdString();
    const QString ok = QStringLiteral("200: Transação OK");
    const auto conectar = [&](QTcpSocket& s) {
        s.connectToHost(QStringLiteral("127.0.0.1"), quint16(porta));
        return s.waitForConnected(5000);
    };
    const auto resposta = [](QTcpSocket& s) {
        QByteArray r;
        const QDeadlineTimer prazo(15000);
        while (!r.contains("OK") && !r.contains("400: ") && !prazo.hasExpired())
            if (s.waitForReadyRead(100)) r += s.readAll();
        while (s.waitForReadyRead(300))
            r += s.readAll();
        return QString::fromLatin1(r);
    };
    QTcpSocket controlador;
    ASSERT_TRUE(conectar(controlador));
    const QByteArray parcial = registro(1001, 3300000002, 5, 15000).left(12).toLatin1();
    const QList<QByteArray> lixos{"x",    parcial, "0123456789", QByteArray("\x01\x02\x1b[0m\x7f\r\n", 9),
                                  "ERRO", "99"};
    qint64 pre = 3300000001;
    for (const QByteArray& lixo : lixos) {
        SCOPED_TRACE(lixo.toStdString());
        controlador.write(lixo);
        controlador.waitForBytesWritten(2000);
        QThread::msleep(1000);
        controlador.write(registro(1001, pre++, 5, 15000).toLatin1());
        EXPECT_EQ(resposta(controlador), ok);
    }
    // Ten digits right before a record do not shift its fields.
    controlador.write("0123456789" + registro(1001, pre++, 5, 15000).toLatin1());
    EXPECT_EQ(resposta(controlador), ok);

    // Four connections from the controller's address, each a byte a second, no whole message.
    std::vector<std::unique_ptr<QTcpSocket>> lentas;
    for (int i = 0; i < 4; ++i) {
        lentas.push_back(std::make_unique<QTcpSocket>());
        ASSERT_TRUE(conectar(*lentas.back()));
        lentas.back()->write("0");
        lentas.back()->waitForBytesWritten(1000);
        QThread::msleep(300);
    }
    QTcpSocket reiniciado; // the controller after a reboot
    ASSERT_TRUE(conectar(reiniciado));
    for (auto& l : lentas) {
        l->write("0");
        l->waitForBytesWritten(1000);
    }
    reiniciado.write(registro(1001, pre++, 5, 15000).toLatin1());
    EXPECT_EQ(resposta(reiniciado), ok) << "the controller always gets in";

    h->sinal(SIGTERM);
    EXPECT_EQ(h->esperarFim(), 0) << h->saida().toStdString();
    EXPECT_EQ(contar("select count(*) filter (where mensagem_erro = 'Gerado Lote Entrada') || ':' ||"
                     " count(distinct id_pre_etiqueta) || ':' ||"
                     " count(*) filter (where mensagem_erro not like 'ERROR_0019%' and"
                     "  mensagem_erro <> 'Gerado Lote Entrada')"
                     " from korva_pcp.producao_automatica"),
              "8:8:0");
    // One per burst before a record; the slow connections' bytes add theirs as their gaps come.
    EXPECT_GE(std::stoi(contar("select count(*) from korva_pcp.producao_automatica"
                               " where mensagem_erro like 'ERROR_0019%'")),
              int(lixos.size()) + 1);
}

// The error label of a box whose pre-label belongs to another line takes that line's layout, not the
// running line's: here the box's line names a layout whose statement fails, and the label job says so.
TEST_F(Linha, EtiquetaDeErroComOLayoutDaLinhaDaCaixa) {
    plant.exec("update korva_pcp.linha_producao set port_automatizacao = " + std::to_string(porta) +
               ", imprime_etiqueta_erro = 0 where id_linha_producao = 3");
    plant.exec("create temp table copia as select * from korva_ven.layout_exp where id_layout_exp = 3;"
               " update copia set id_layout_exp = 999, sql = 'select 1 / 0 as falha';"
               " insert into korva_ven.layout_exp select * from copia;"
               " update korva_pcp.linha_producao set imprime_etiqueta_erro = 1, id_layout_pre_etq_erro = 999"
               " where id_linha_producao = 2");
    auto h = host(3, {QStringLiteral("--answer-messages")});
    ASSERT_TRUE(h->esperarTexto(QStringLiteral("line 3 started"))) << h->saida().toStdString();
    Processo sim(QStringLiteral(KORVA_LINE_SIM),
                 {QStringLiteral("torfresma"), QStringLiteral("--connect"),
                  QStringLiteral("127.0.0.1:%1").arg(porta), QStringLiteral("--reply-timeout"),
                  QStringLiteral("10000"), QStringLiteral("--message"), registro(1001, 2000000001, 5, 5000)},
                 env);
    ASSERT_EQ(sim.esperarFim(), 0) << sim.saida().toStdString();
    EXPECT_TRUE(h->esperarTexto(QStringLiteral("division by zero"))) << h->saida().toStdString();
    h->sinal(SIGTERM);
    EXPECT_EQ(h->esperarFim(), 0) << h->saida().toStdString();
}

// An Aplipack controller does not wait for the monitor: three box messages in one write, and that write
// cut in two 7 ms apart. Each message is taken whole, once, in order.
TEST_F(Linha, AplipackMensagensJuntasEPartidasTomadasInteiras) {
    plant.exec("update korva_pcp.linha_producao set host_automatizacao = '127.0.0.1', port_automatizacao = " +
               std::to_string(porta) + ", imprime_etiqueta_erro = 0 where id_linha_producao = 2");
    Processo sim(QStringLiteral(KORVA_LINE_SIM),
                 {QStringLiteral("aplipack"), QStringLiteral("--listen"), QString::number(porta),
                  QStringLiteral("--interval"), QStringLiteral("0"), QStringLiteral("--join"),
                  QStringLiteral("3"), QStringLiteral("--split"), QStringLiteral("7"),
                  QStringLiteral("--script"), QStringLiteral("-")},
                 env);
    ASSERT_TRUE(sim.esperarTexto(QStringLiteral("listening on"))) << sim.saida().toStdString();
    auto h = host(2);
    ASSERT_TRUE(h->esperarTexto(QStringLiteral("line 2 started"))) << h->saida().toStdString();
    sim.escrever("01A200001 001001005 15.00\n01A200002 001001003 05.00\n01A200003 001001004 12.50\n");
    const QDeadlineTimer prazo(30000);
    while (contar("select count(*) from korva_pcp.producao_automatica") != "3" && !prazo.hasExpired())
        QThread::msleep(50);
    h->sinal(SIGTERM);
    EXPECT_EQ(h->esperarFim(), 0) << h->saida().toStdString();
    EXPECT_EQ(
        contar("select string_agg(coalesce(id_pre_etiqueta::text, '-') || ':' || left(mensagem_erro, 10), ','"
               " order by id_producao_automatica) from korva_pcp.producao_automatica"),
        "2000000001:Gerado Lot,2000000002:ERROR_0008,2000000003:Gerado Lot");
}

// What an Aplipack controller, or a serial-to-TCP gateway in front of it, sends: a "NO LEIDO" without
// its line end joined to a box, a box a byte every 50 ms, characters past position 25 joined to the
// next box, stray bytes a second before a box. Every box is entered once; the stray bytes get one record.
TEST_F(Linha, AplipackMensagensLentasJuntasEComLixo) {
    plant.exec("update korva_pcp.linha_producao set host_automatizacao = '127.0.0.1', port_automatizacao = " +
               std::to_string(porta) + ", imprime_etiqueta_erro = 0 where id_linha_producao = 2");
    QTcpServer controlador;
    ASSERT_TRUE(controlador.listen(QHostAddress::LocalHost, quint16(porta)));
    auto h = host(2);
    ASSERT_TRUE(controlador.waitForNewConnection(30000)) << h->saida().toStdString();
    QTcpSocket* monitor = controlador.nextPendingConnection();
    ASSERT_TRUE(h->esperarTexto(QStringLiteral("line 2 started"))) << h->saida().toStdString();
    const auto enviar = [&](const QByteArray& b) {
        monitor->write(b);
        monitor->waitForBytesWritten(2000);
    };
    const auto registros = [&](const std::string& n) {
        const QDeadlineTimer prazo(30000);
        while (contar("select count(*) from korva_pcp.producao_automatica") != n && !prazo.hasExpired())
            QThread::msleep(50);
        return contar("select count(*) from korva_pcp.producao_automatica");
    };
    enviar("01NO LEIDO 000000000 00.00"
           "01A200001 001001005 15.00");
    EXPECT_EQ(registros("2"), "2");
    for (const char c : QByteArray("01A200002 001001005 15.00\r\n")) {
        enviar(QByteArray(1, c));
        QThread::msleep(50);
    }
    EXPECT_EQ(registros("3"), "3");
    enviar("01A200003 001001005 15.00 0001 ;XYZ01A200004 001001005 15.00\r\n");
    EXPECT_EQ(registros("5"), "5");
    enviar("#@!x");
    QThread::msleep(1000);
    enviar("01A200005 001001005 15.00\r\n");
    EXPECT_EQ(registros("7"), "7");
    h->sinal(SIGTERM);
    EXPECT_EQ(h->esperarFim(), 0) << h->saida().toStdString();
    EXPECT_EQ(contar("select string_agg(coalesce(id_pre_etiqueta::text, '-') || ':' || left(mensagem_erro, 10), ','"
                     " order by id_producao_automatica) from korva_pcp.producao_automatica"),
              "-:ERROR_0023,2000000001:Gerado Lot,2000000002:Gerado Lot,2000000003:Gerado Lot,"
              "2000000004:Gerado Lot,-:ERROR_0019,2000000005:Gerado Lot");
}

} // namespace
