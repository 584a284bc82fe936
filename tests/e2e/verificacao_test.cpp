// The host's --check on the demo station, every device played by its simulator: with everything up
// every row passes; then one fault of each kind fails its own rows and no other, and the exit code says so.
#include "print_capture.h"
#include "pty_pair.h"
#include "simulador_plc.h"
#include "test_plant.h"

#include "plugin/versao_esquema.h"

#include <QDeadlineTimer>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>

#include <signal.h>

namespace {

using korva::test::PtyPair;
using korva::test::SerialFolder;
using korva::test::SimuladorPLC;
using korva::test::TestPlant;

// Asks the system for a free port by listening on port 0 and returns the number it chose. The
// server is a local object, so it stops listening on return and leaves the port for the host to
// bind.
int portaLivre() {
    QTcpServer s;
    s.listen(QHostAddress::LocalHost, 0);
    return s.serverPort();
}

// Keeps codigo at -1 when the host did not finish in time, a value that matches neither 0 nor 7,
// so the tests' comparisons fail and print what saida holds.
struct Verificacao {
    int codigo = -1;
    QString saida;
    QStringList falhas; // the items of the rows that failed
};

// Runs the host as a separate process against this plant's database, always for ESTACAO01, with
// the arguments of extra appended. It blocks until the host ends, then reads the exit code and
// picks the failed items out of the printed rows.
Verificacao verificar(const TestPlant& plant, const QStringList& extra = {},
                      const QMap<QString, QString>& ambiente = {}) {
    QProcess host;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("QT_QPA_PLATFORM")); // the check needs no display of its own
    env.remove(QStringLiteral("DISPLAY"));
    // An inherited ClientName could name another workstation; the station checked here is the one
    // given on the command line.
    env.remove(QStringLiteral("ClientName"));
    // Inserted after the removals, so a test can override an inherited variable or put back a
    // removed one.
    for (auto it = ambiente.begin(); it != ambiente.end(); ++it)
        env.insert(it.key(), it.value());
    host.setProcessEnvironment(env);
    // Standard error stays out of saida, so tests can compare how the first row begins.
    host.setProcessChannelMode(QProcess::SeparateChannels);
    host.start(QStringLiteral(KORVA_HOST_PATH),
               QStringList{QStringLiteral("--db"), QString::fromStdString(plant.conninfo()),
                           QStringLiteral("--check"), QStringLiteral("--station"),
                           QStringLiteral("ESTACAO01")} +
                   extra);
    Verificacao v;
    // Two minutes is the limit for a whole check. Past it the host is killed, the second wait
    // collects the process, and the partial output is returned with codigo still -1 and no failed
    // items.
    if (!host.waitForFinished(120000)) {
        host.kill();
        host.waitForFinished();
        v.saida = QString::fromUtf8(host.readAllStandardOutput());
        return v;
    }
    v.codigo = host.exitCode();
    v.saida = QString::fromUtf8(host.readAllStandardOutput());
    // The failure word comes in the session's language, hence three spellings. The capture is lazy
    // and stops at the first spaced dash: "FALHA  Linha 4: leitor COM2 — ..." gives "Linha 4:
    // leitor COM2". Multiline mode lets the anchor match at the start of each row, not just of the
    // output.
    static const QRegularExpression falha(QStringLiteral("^(?:FALHA|FALLA|FAIL) +(.*?) — "),
                                          QRegularExpression::MultilineOption);
    for (auto it = falha.globalMatch(v.saida); it.hasNext();)
        v.falhas << it.next().captured(1);
    // Sorted so that comparisons do not depend on the order in which the host prints its rows;
    // expected lists must be sorted too.
    v.falhas.sort();
    return v;
}

// Waits for the command to end, so the queue has changed state before the next check starts. The
// assertion returns from this helper alone: a failing command fails the test, but the caller goes
// on.
void cups(const char* comando, const QString& fila) {
    ASSERT_EQ(QProcess::execute(QString::fromLatin1(comando), {fila}), 0) << comando;
}

// The demo station with its devices up: the scale speaking on COM1, the reader's port COM2, the PLC and
// the Aplipack controller listening, the Torfresma port free, the rig's CUPS queue accepting.
class EstacaoDemo : public ::testing::Test {
protected:
    // Without the rig the skip returns from here and the test body does not run. TearDown still
    // does, and killing processes that were not started has no effect.
    void SetUp() override {
        if (qEnvironmentVariableIsEmpty("KORVA_CUPS_QUEUE"))
            GTEST_SKIP() << "no CUPS rig: run through scripts/test";
        fila = qEnvironmentVariable("KORVA_CUPS_QUEUE");
        com1 = std::make_unique<PtyPair>(pastaSerial.path(), QStringLiteral("COM1"));
        com2 = std::make_unique<PtyPair>(pastaSerial.path(), QStringLiteral("COM2"));
        // The simulator writes to the peer end of the pair, while the host opens the other end
        // under the name COM1.
        balanca.start(QStringLiteral(KORVA_SCALE_SIM), {QStringLiteral("--serial"), com1->peerPath(),
                                                        QStringLiteral("--interval"), QStringLiteral("50")});
        ASSERT_TRUE(balanca.waitForStarted());
        ligarPLC();
        // Merged so the "listening on" line is found whichever stream carries it.
        aplipack.setProcessChannelMode(QProcess::MergedChannels);
        // Port 0 lets the simulator pick its own port, which is read back from its output below.
        aplipack.start(QStringLiteral(KORVA_LINE_SIM),
                       {QStringLiteral("aplipack"), QStringLiteral("--listen"), QStringLiteral("0"),
                        QStringLiteral("--script"), QStringLiteral("-")}); // waits for messages: stays up
        const QDeadlineTimer prazo(15000);
        static const QRegularExpression escuta(QStringLiteral("listening on (\\d+)"));
        QRegularExpressionMatch m;
        // Text is accumulated because the line may arrive after other output or in a later read.
        // Each pass waits at most 100 ms, and the deadline ends the loop after 15 seconds if the
        // line does not come.
        while (!(m = escuta.match(saidaAplipack)).hasMatch() && !prazo.hasExpired()) {
            aplipack.waitForReadyRead(100);
            saidaAplipack += QString::fromUtf8(aplipack.readAll());
        }
        ASSERT_TRUE(m.hasMatch()) << saidaAplipack.toStdString();
        portaAplipack = m.captured(1).toInt();
        plant.exec("update korva_pcp.linha_producao set port_automatizacao = " + m.captured(1).toStdString() +
                   " where id_linha_producao = 2;"
                   "update korva_pcp.linha_producao set port_automatizacao = " +
                   std::to_string(portaLivre()) + " where id_linha_producao = 3");
    }
    // The waits keep a simulator from outliving its test, each bounded to 5 seconds.
    void TearDown() override {
        for (QProcess* p : {&balanca, &aplipack}) {
            p->kill();
            p->waitForFinished(5000);
        }
    }
    // Replaces any earlier simulator with a new one and writes its address to every row of the
    // station parameters. The address has to be written again each time, since a new simulator may
    // listen on another port. SetUp uses it, and so does the step that undoes the PLC fault.
    void ligarPLC() {
        plc.emplace();
        plant.exec("update korva_pcp.parametro_balanca set plc_tag_server = '" + plc->servidor() + "'");
    }

    // Members are destroyed in reverse order, so the serial folder outlives the pairs created in
    // it, and the plant outlives everything that uses it.
    TestPlant plant;
    SerialFolder pastaSerial;
    std::unique_ptr<PtyPair> com1, com2;
    QProcess balanca, aplipack;
    QString saidaAplipack;
    int portaAplipack = 0;
    // Optional so that a test can take the PLC down with reset() and ask has_value() whether it is
    // up.
    std::optional<SimuladorPLC> plc;
    QString fila;
};

// Runs the cases in table order on one station: cause the fault, check, undo it, and only then
// compare. Undoing first, and using EXPECT instead of ASSERT, lets the later cases run on a
// repaired station even when one comparison fails. The last two cases undo nothing, so a new case
// that needs a whole station belongs before them.
TEST_F(EstacaoDemo, EachFaultFailsItsOwnRowsAndTheExitCodeSaysSo) {
    const QString impressora = QStringLiteral(": impressora de etiquetas GENERIC (%1)");
    // The expected items may hold %1 in place of a port or queue name, filled in by the loop; the
    // PLC's port can differ from one case to the next.
    const struct {
        const char* falta;
        std::function<void()> causar, desfazer;
        QStringList esperadas;
    } casos[] = {
        {"nothing", [] {}, [] {}, {}},
        {"the PLC simulator down",
         [&] { plc.reset(); },
         [&] { ligarPLC(); },
         {QStringLiteral("Linha 1: CLP 127.0.0.1:%1")}},
        {"the reader's port missing",
         [&] { com2.reset(); },
         [&] { com2 = std::make_unique<PtyPair>(pastaSerial.path(), QStringLiteral("COM2")); },
         {QStringLiteral("Linha 4: leitor COM2")}},
        {"the CUPS queue disabled",
         [&] { cups("cupsdisable", fila); },
         [&] { cups("cupsenable", fila); },
         {QStringLiteral("Linha 1") + impressora, QStringLiteral("Linha 2") + impressora,
          QStringLiteral("Linha 3") + impressora, QStringLiteral("Linha 4") + impressora}},
        {"the scale silent",
         [&] { ::kill(pid_t(balanca.processId()), SIGUSR1); },
         [&] { ::kill(pid_t(balanca.processId()), SIGUSR2); },
         {QStringLiteral("Linha 4: leitura da balança")}},
        // A plant upgraded past this program: the schema row fails, and only it.
        {"the database at a newer schema version",
         [&] {
             // One step past the version this program knows is enough to make the plant newer. The
             // row quotes the plant's version, so the expected item carries the same + 1.
             plant.exec("insert into korva_versao.passo (passo, nome, sha256) values (" +
                        std::to_string(korva::kVersaoEsquemaBanco + 1) + ", '9999_depois', repeat('0', 64))");
         },
         [&] {
             // Deletes every step above the program's version, which takes out the inserted one
             // and leaves the known steps in place.
             plant.exec("delete from korva_versao.passo where passo > " +
                        std::to_string(korva::kVersaoEsquemaBanco));
         },
         {QStringLiteral("Esquema do banco de dados: versão %1").arg(korva::kVersaoEsquemaBanco + 1)}},
        // The error label's layout deleted under the line (the plant's keys do not stop a careless hand).
        {"a layout removed",
         [&] {
             plant.exec(
                 "do $$ declare c record; begin"
                 " for c in select conrelid::regclass t, conname from pg_constraint"
                 "  where confrelid = 'korva_ven.layout_exp'::regclass loop"
                 "  execute format('alter table %s drop constraint %I', c.t, c.conname); end loop; end $$;"
                 "delete from korva_ven.layout_exp where id_layout_exp = 3");
         },
         [] {},
         {QStringLiteral("Linha 3: layout 3 (etiquetas de erro)"),
          QStringLiteral("Linha 4: layout 3 (etiquetas de erro)")}},
        // Last: the layout stays removed, and the controller stays down.
        {"the Aplipack controller down",
         [&] {
             // Waiting for the process to end makes sure its port is closed before the check tries
             // to connect.
             aplipack.kill();
             aplipack.waitForFinished(5000);
         },
         [] {},
         {QStringLiteral("Linha 2: controlador 127.0.0.1:%1"),
          QStringLiteral("Linha 3: layout 3 (etiquetas de erro)"),
          QStringLiteral("Linha 4: layout 3 (etiquetas de erro)")}},
    };
    // Created before the loop, so a label printed by any of the checks would be found at the end.
    korva::test::PrintCapture impressas;
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.falta);
        // Read before the fault, because reset() destroys the simulator. The failed row quotes
        // this port, which the database still holds.
        const int portaPLC = plc ? plc->porta() : 0;
        caso.causar();
        const Verificacao v = verificar(plant);
        // Taken before the undo, which would start the PLC again and hide that it was down during
        // the check.
        const bool plcLigado = plc.has_value();
        caso.desfazer();
        QStringList esperadas;
        for (const QString& e : caso.esperadas)
            esperadas << (!e.contains(QStringLiteral("%1"))           ? e
                          : e.contains(QStringLiteral("CLP"))         ? e.arg(portaPLC)
                          : e.contains(QStringLiteral("controlador")) ? e.arg(portaAplipack)
                                                                      : e.arg(fila));
        esperadas.sort();
        EXPECT_EQ(v.falhas, esperadas) << v.saida.toStdString();
        // The host ends with 7 when a row fails, however many do, and with 0 when none does.
        EXPECT_EQ(v.codigo, esperadas.isEmpty() ? 0 : 7) << v.saida.toStdString();
        if (esperadas.isEmpty()) {
            EXPECT_TRUE(v.saida.contains(QStringLiteral("OK     Esquema do banco de dados: versão %1 — ")
                                             .arg(korva::kVersaoEsquemaBanco)))
                << v.saida.toStdString();
        }
        // The rows that pass are really looked at: a scale reading parsed, the PLC's DSR and DTR read.
        if (!esperadas.contains(QStringLiteral("Linha 4: leitura da balança"))) {
            // The opening quote after the dash is part of the match: the row has to show the
            // reading itself, not just say that it passed.
            EXPECT_TRUE(v.saida.contains(QStringLiteral("OK     Linha 4: leitura da balança — \"")))
                << v.saida.toStdString();
        }
        if (plcLigado) {
            EXPECT_TRUE(v.saida.contains(QStringLiteral("OK     Linha 1: CLP DSR/DTR — ")))
                << v.saida.toStdString();
        }
    }
    // The check takes no box, prints no label and writes no production record.
    EXPECT_FALSE(impressas.nextJob(500).has_value());
    // Counted after all the cases, so a record left by any one of the runs would show.
    EXPECT_EQ(plant.scalar("select count(*) from korva_pcp.producao_automatica"), "0");
    EXPECT_EQ(plant.scalar("select count(*) from korva_pcp.lote_entrada"), "0");
    EXPECT_EQ(plant.scalar("select count(*) from korva.korva_session_dados"), "0");
}

TEST_F(EstacaoDemo, SpeaksTheSessionsLanguageAndChecksOneLine) {
    plc.reset();
    const Verificacao v = verificar(plant, {QStringLiteral("--line"), QStringLiteral("1"),
                                            QStringLiteral("--language"), QStringLiteral("3")});
    EXPECT_EQ(v.codigo, 7) << v.saida.toStdString();
    // ASSERT, because the next line reads the first element.
    ASSERT_EQ(v.falhas.size(), 1) << v.saida.toStdString();
    EXPECT_TRUE(v.falhas[0].startsWith(QStringLiteral("Line 1: PLC"))) << v.saida.toStdString();
    // The system's own message stays as the system words it; what to do is in the session's language.
    EXPECT_TRUE(v.saida.contains(QStringLiteral("ERROR_9995: Tag referente ao servidor divergente ou não "
                                                "parametrizada. What to do: ")))
        << v.saida.toStdString();
    EXPECT_FALSE(v.saida.contains(QStringLiteral("Line 2"))) << v.saida.toStdString();
}

// A Torfresma line without its controller's address works, but its port takes any peer: a warning row,
// not a failure.
TEST_F(EstacaoDemo, TorfresmaSemEnderecoDoControladorEAviso) {
    const QString aviso = QStringLiteral("AVISO  Linha 3: controlador, endereço — host_automatizacao vazio");
    // The first run, with the address still set, proves that the warning comes from the missing
    // address and is not a permanent row.
    Verificacao v = verificar(plant, {QStringLiteral("--line"), QStringLiteral("3")});
    EXPECT_FALSE(v.saida.contains(aviso)) << v.saida.toStdString();
    plant.exec("update korva_pcp.linha_producao set host_automatizacao = null where id_linha_producao = 3");
    v = verificar(plant, {QStringLiteral("--line"), QStringLiteral("3")});
    EXPECT_TRUE(v.saida.contains(aviso)) << v.saida.toStdString();
    // A warning changes neither the exit code nor falhas, whose pattern accepts only the failure
    // words.
    EXPECT_EQ(v.codigo, 0) << v.saida.toStdString();
    EXPECT_TRUE(v.falhas.isEmpty()) << v.saida.toStdString();
}

TEST_F(EstacaoDemo, PrintTestSendsOneLabelToTheLinesPrinter) {
    korva::test::PrintCapture impressas;
    const Verificacao v =
        verificar(plant, {QStringLiteral("--line"), QStringLiteral("3"), QStringLiteral("--print-test")});
    EXPECT_EQ(v.codigo, 0) << v.saida.toStdString();
    EXPECT_TRUE(v.saida.contains(QStringLiteral("etiqueta de teste enviada"))) << v.saida.toStdString();
    const std::optional<QByteArray> etiqueta = impressas.nextJob();
    // ASSERT, because the label is dereferenced below.
    ASSERT_TRUE(etiqueta.has_value());
    EXPECT_TRUE(etiqueta->contains("^XA") && etiqueta->contains("KORVA TESTE ESTACAO01"))
        << etiqueta->constData();
    // Waits one more second, so a second label that arrives late is still caught.
    EXPECT_FALSE(impressas.nextJob(1000).has_value()) << "one label, not more";
}

// The printer row names the queue the labels would go to. A second queue with GENERIC in its name that
// CUPS lists first takes them: the row passes with a warning naming both. No scheduler at all is told
// apart from a missing queue.
TEST_F(EstacaoDemo, ThePrinterRowNamesItsQueueAndWarnsOfAnother) {
    // The item without its queue: a row with a known queue adds the name in parentheses, and the
    // row for a missing scheduler has none to add.
    const QString item = QStringLiteral("Linha 3: impressora de etiquetas GENERIC");
    Verificacao v = verificar(plant, {QStringLiteral("--line"), QStringLiteral("3")});
    EXPECT_EQ(v.codigo, 0) << v.saida.toStdString();
    EXPECT_TRUE(v.saida.contains(QStringLiteral("OK     ") + item + QStringLiteral(" (") + fila +
                                 QStringLiteral(") — aceita trabalhos")))
        << v.saida.toStdString();

    // Listed before the rig's queue (CUPS lists them by name).
    const QString outra = QStringLiteral("A_GENERIC_OUTRA");
    // The new queue must be enabled and accepting (-E), or its row would fail instead of warn. It
    // uses the same capture backend and folder as the rig's queue.
    ASSERT_EQ(QProcess::execute(QStringLiteral("lpadmin"),
                                {QStringLiteral("-p"), outra, QStringLiteral("-E"), QStringLiteral("-v"),
                                 QStringLiteral("capture:") + qEnvironmentVariable("KORVA_CUPS_CAPTURE")}),
              0);
    // CUPS keeps a queue after the test process ends, and this one would take the labels of later
    // tests. The destructor removes it also when an assertion returns early.
    struct Remover {
        QString fila;
        ~Remover() { QProcess::execute(QStringLiteral("lpadmin"), {QStringLiteral("-x"), fila}); }
    } remover{outra};
    v = verificar(plant, {QStringLiteral("--line"), QStringLiteral("3")});
    EXPECT_EQ(v.codigo, 0) << v.saida.toStdString();
    EXPECT_TRUE(
        v.saida.contains(QStringLiteral("AVISO  ") + item + QStringLiteral(" (") + outra +
                         QStringLiteral(") — aceita trabalhos (nenhuma etiqueta impressa); 2 filas têm "
                                        "GENERIC no nome, as etiquetas vão para ") +
                         outra + QStringLiteral(", não para ") + fila))
        << v.saida.toStdString();
    // The summary counts warnings apart from failures.
    EXPECT_TRUE(v.saida.contains(QStringLiteral(", 1 com aviso"))) << v.saida.toStdString();

    // The CUPS client library takes its server from this variable. It is set for the host process
    // alone, so this process and the rig go on as before.
    v = verificar(plant, {QStringLiteral("--line"), QStringLiteral("3")},
                  {{QStringLiteral("CUPS_SERVER"), QStringLiteral("/nonexistent/cups.sock")}});
    EXPECT_EQ(v.codigo, 7) << v.saida.toStdString();
    EXPECT_EQ(v.falhas, QStringList{item}) << v.saida.toStdString();
    EXPECT_TRUE(v.saida.contains(item + QStringLiteral(" — nenhum agendador do CUPS responde.")))
        << v.saida.toStdString();
}

// A settings file that cannot be read is the check's first row, with its path, and fails the check.
TEST_F(EstacaoDemo, ASettingsFileThatCannotBeReadIsARowThatFails) {
    // A folder stands where the settings file should be: the path exists but is not a regular
    // file.
    QTemporaryDir pasta;
    const Verificacao v = verificar(plant, {QStringLiteral("--line"), QStringLiteral("3")},
                                    {{QStringLiteral("KORVA_CONFIG"), pasta.path()}});
    EXPECT_EQ(v.codigo, 7) << v.saida.toStdString();
    EXPECT_EQ(v.falhas, QStringList{QStringLiteral("Configurações ") + pasta.path()})
        << v.saida.toStdString();
    EXPECT_TRUE(v.saida.startsWith(QStringLiteral("FALHA  Configurações ") + pasta.path() +
                                   QStringLiteral(" — the settings file ") + pasta.path() +
                                   QStringLiteral(" is not a regular file")))
        << v.saida.toStdString();
}

// Uses no fixture, so it runs without the CUPS rig. The host value is a path, which libpq takes as
// a socket folder, so the connection fails without touching the network.
TEST(Verificacao, APlantItCannotReachIsItsFirstRow) {
    QProcess host;
    host.start(
        QStringLiteral(KORVA_HOST_PATH),
        {QStringLiteral("--db"), QStringLiteral("host=/nonexistent dbname=x"), QStringLiteral("--check")});
    ASSERT_TRUE(host.waitForFinished(30000));
    // An unreachable database has its own exit code, 2, apart from the 7 for failed rows.
    EXPECT_EQ(host.exitCode(), 2);
    const QString saida = QString::fromUtf8(host.readAllStandardOutput());
    EXPECT_TRUE(saida.startsWith(QStringLiteral("FALHA  Banco de dados — "))) << saida.toStdString();
    // A single newline means that neither further rows nor a summary follow.
    EXPECT_EQ(saida.count(QLatin1Char('\n')), 1) << "one row: " << saida.toStdString();
}

} // namespace
