/*
 * Runs the production monitor window against peers the test controls and checks what the operator
 * sees and hears, and what the journal gets, when a link of a running line drops and comes back.
 * The usual path is: write the peer's address into the plant's tables, start the line through the
 * window's own button, break the peer, restore it, stop the line. After each step esperarEstado
 * waits for the status text and the links panel together. The settings have to be written before
 * the line starts. Dialogs, sounds and warnings go into recorders held by the fixture; the last
 * test uses AlertaOperador alone, without a window.
 */
#include "production/monitor/U_ProducaoAutomatizada.h"
#include "production/monitor/alerta_operador.h"

#include "banco_adotado.h"
#include "platform/cp1252.h"
#include "platform/db/pq_handles.h"
#include "platform/dialog_service.h"
#include "platform/format.h"
#include "platform/sound.h"
#include "print_capture.h"
#include "pty_pair.h"
#include "registro_torfresma.h"
#include "simulador_plc.h"

#include "labels/U_GeraEtiquetaProducao.h"

#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <mutex>

using namespace std::chrono_literals;

namespace korva {
namespace {

// The warnings of the production cycle's category, as the journal gets them.
class AvisosGravados {
public:
    // The lock is held over both assignments. A thread that logs right after the handler is
    // installed waits in gravar until anterior is stored, so its message is still passed on to the
    // handler that was there before.
    AvisosGravados() {
        std::lock_guard l(m);
        atual = this;
        anterior = qInstallMessageHandler(&AvisosGravados::gravar);
    }
    // The old handler goes back first, so new messages no longer come here; then atual is cleared
    // under the lock. A call already inside gravar finishes with a live object, and one that was
    // waiting for the lock finds a null pointer and leaves.
    ~AvisosGravados() {
        qInstallMessageHandler(anterior);
        std::lock_guard l(m);
        atual = nullptr;
    }
    // Copied under the lock because a line's threads may log while the test reads. Callers then
    // search their own list without holding up the handler.
    QStringList copia() {
        std::lock_guard l(m);
        return linhas;
    }
    // One single line has to hold all the parts. "Linha 3" in one warning and "lost" in another do
    // not add up to a match. The comparison is case-sensitive.
    bool contem(const QStringList& partes) {
        for (const QString& linha : copia())
            if (std::all_of(partes.begin(), partes.end(),
                            [&](const QString& p) { return linha.contains(p); }))
                return true;
        return false;
    }

private:
    // Qt takes a plain function pointer here, so the handler is static and finds its object
    // through atual. Warnings of the one category are kept; a message of another kind or category
    // is not, yet it still goes on to the previous handler, so the test's output loses nothing.
    // The category may be null and is tested before it is compared.
    static void gravar(QtMsgType tipo, const QMessageLogContext& ctx, const QString& texto) {
        std::lock_guard l(m);
        if (atual && tipo == QtWarningMsg && ctx.category && QLatin1String(ctx.category) == "korva.cycle")
            atual->linhas << texto;
        if (atual && atual->anterior) atual->anterior(tipo, ctx, texto);
    }
    static inline std::mutex m;
    // One recorder at a time: a second instance would take this pointer over and set it to null
    // when destroyed, and the first would then record nothing more.
    static inline AvisosGravados* atual = nullptr;
    QtMessageHandler anterior = nullptr;
    QStringList linhas;
};

// The monitor with a line running against its simulated peer, on the screen this run was given.
class LigacoesLinha : public test::BancoAdotado {
protected:
    void SetUp() override {
        qputenv("ClientName", "ESTACAO01");
        qputenv("WTCLIENT_TIMEOUT_MS", "500");
        qunsetenv("KORVA_SOUND_ALERTS");
        // The pause is a setting of the whole process. It is zero here to keep the tests quick,
        // and TearDown puts 800 ms back for the tests of other fixtures.
        definirPausaConfirmacao(0ms);
        pq::exec(handle.get(), "select pkg_korva.set_empresa(1)");
        BancoAdotado::SetUp();
        FormatSettings::global().decimalSeparator = QLatin1Char(',');
        // There is no where clause, so this holds for all the lines, whichever one a test starts.
        // The printer port below is likewise set on all rows, to a file in the fixture's temporary
        // folder.
        plant.exec("update korva_pcp.linha_producao set imprime_etiqueta_erro = 0");
        plant.exec("update korva_pcp.parametro_balanca set porta_impressora_1 = '" +
                   etiquetas.filePath(QStringLiteral("etiquetas")).toStdString() + "'");
    }
    // The window goes first, so that a line still running after a failed check is not working with
    // the database while the base class takes its part down. The environment variables are cleared
    // at the end because they belong to the process and would carry over into the next test.
    void TearDown() override {
        janela.reset();
        BancoAdotado::TearDown();
        definirPausaConfirmacao(800ms);
        qunsetenv("KORVA_SOUND_ALERTS");
        qunsetenv("KORVA_DB_RECONNECT_SECONDS");
    }
    // Opens a new window, chooses the line and presses start. Port, printer and environment must
    // be set before the call, since the line starts running here. If no thread results, the text
    // of the first dialog is printed, which is where the reason for a refused start would be.
    void abrir(int linha) {
        janela = std::make_unique<TF_ProducaoAutomatizada>();
        janela->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(janela.get()));
        ASSERT_TRUE(janela->selecionarLinha(linha));
        botao()->click();
        ASSERT_NE(janela->threadAtual(), nullptr)
            << (dialogs.shown.empty() ? "" : dialogs.shown[0].text.toStdString());
    }
    QPushButton* botao() { return janela->findChild<QPushButton*>(QStringLiteral("btnInicio")); }
    QString status() { return janela->findChild<QLineEdit*>(QStringLiteral("edtprogresso"))->text(); }
    // The panel's labels share one object name, so they are collected by that name and told apart
    // by their text, such as "PLC: ligado". Sorting gives the same order in failure messages
    // whatever the order of the widgets.
    QStringList ligacoes() {
        QStringList r;
        for (auto* l : janela->findChildren<QLabel*>(QStringLiteral("lbLigacao")))
            r << l->text();
        r.sort();
        return r;
    }
    // Adds both ways of making a sound, so a test counts calls to the operator without depending
    // on whether a beep or a sound file was used.
    int sons() const { return sons_.beeps + int(sons_.played.size()); }
    // Waits for the status and the panel; the time it took goes to the test's output.
    void esperarEstado(const QString& texto, const QString& ligacao, const char* quando) {
        QElapsedTimer relogio;
        relogio.start();
        // Both conditions are read in the same poll, so a status that changes while the panel
        // still shows the old link does not pass. qWaitFor keeps the event loop turning, which the
        // window needs to update itself. After 15 seconds the check fails and the test goes on.
        EXPECT_TRUE(QTest::qWaitFor([&] { return status() == texto && ligacoes().contains(ligacao); }, 15000))
            << quando << ": " << status().toStdString() << " / " << ligacoes().join(", ").toStdString();
        std::cout << "[ measured ] " << quando << ": status after " << relogio.elapsed() << " ms"
                  << std::endl;
        // The links band never makes the window wider than the screen.
        EXPECT_LE(janela->minimumSizeHint().width(), janela->screen()->availableGeometry().width()) << quando;
    }
    void fotografar(const QString& nome) {
        // KORVA_TEST_SHOTS names a folder for the pictures of the docs.
        if (const QString pasta = qEnvironmentVariable("KORVA_TEST_SHOTS"); !pasta.isEmpty()) {
            // The screen size is part of the name, so runs on different screens keep separate
            // pictures: "ligacao-perdida-plc" on a 1024 by 768 screen becomes
            // ligacao-perdida-plc-1024x768.png.
            const QSize tela = janela->screen()->size();
            janela->grab().save(
                QStringLiteral("%1/%2-%3x%4.png").arg(pasta, nome).arg(tela.width()).arg(tela.height()));
        }
    }
    // The start button is also the stop button, so this must be called while the line runs;
    // otherwise the click would start it. The threads end some time after the click, and the
    // status and the panel are read once the count is zero.
    void parar() {
        botao()->click();
        EXPECT_TRUE(QTest::qWaitFor([&] { return janela->threadsAtivas() == 0; }, 15000));
        EXPECT_EQ(status(), QStringLiteral("Parado"));
        EXPECT_TRUE(ligacoes().isEmpty()) << "a stopped line shows no links";
    }
    std::string contar(const std::string& sql) { return plant.scalar(sql); }

    QTemporaryDir etiquetas;
    DialogRecorder dialogs;
    SoundRecorder sons_;
    AvisosGravados avisos;
    // Declared last and so destroyed first: the recorders and the temporary folder above outlive
    // the window and whatever it still reports while closing.
    std::unique_ptr<TF_ProducaoAutomatizada> janela;
};

// Port 0 lets the system choose a free port. The server closes when the function returns, which
// leaves the number free for the line itself to listen on.
int portaLivre() {
    QTcpServer s;
    s.listen(QHostAddress::LocalHost, 0);
    return s.serverPort();
}

// The controller that connects to us goes away and comes back: the status says so at once, the panel
// names it, the operator hears it once (when the sound is on), the journal has both, and a box after it
// is taken as before.
TEST_F(LigacoesLinha, ControladorTorfresmaQueCaiEVolta) {
    const struct {
        const char* nome;
        const char* alertas;
        int sons;
    } casos[] = {{"alerts on", "1", 1}, {"alerts off", "0", 0}};
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.nome);
        qputenv("KORVA_SOUND_ALERTS", caso.alertas);
        const int porta = portaLivre();
        plant.exec("update korva_pcp.linha_producao set port_automatizacao = " + std::to_string(porta) +
                   " where id_linha_producao = 3");
        // The recorder lives as long as the fixture, so its counts restart in each round;
        // otherwise the sound of the "alerts on" round would be counted in the "alerts off" one.
        sons_.beeps = 0;
        sons_.played.clear();
        abrir(3);
        // Before the controller comes, the line says what it waits for.
        esperarEstado(QStringLiteral("Sem conexão com o controlador Torfresma"),
                      QStringLiteral("Controlador Torfresma: sem conexão"), "started, no controller yet");
        EXPECT_TRUE(ligacoes().contains(QStringLiteral("Banco de dados: ligado")));
        QTcpSocket controlador;
        controlador.connectToHost(QHostAddress::LocalHost, quint16(porta));
        ASSERT_TRUE(controlador.waitForConnected(5000));
        esperarEstado(QStringLiteral("ERP Disponível - Aguardando..."),
                      QStringLiteral("Controlador Torfresma: ligado"), "controller connected");
        // The line started without its controller, which is a state of waiting, not a loss. The
        // call to the operator is kept for a link that had been up.
        EXPECT_EQ(sons(), 0) << "a link never up was not lost";

        // abort closes the socket at once, without waiting for data to be written, which plays a
        // controller that vanishes.
        controlador.abort();
        esperarEstado(QStringLiteral("Sem conexão com o controlador Torfresma"),
                      QStringLiteral("Controlador Torfresma: sem conexão"), "controller gone");
        // The sound is not tied to the moment the status changes, so it gets up to two seconds of
        // its own. The expected count comes from the table: one with the alerts on, none with them
        // off.
        EXPECT_TRUE(QTest::qWaitFor([&] { return sons() == caso.sons; }, 2000)) << sons();
        EXPECT_TRUE(avisos.contem(
            {QStringLiteral("Linha 3"), QStringLiteral("Controlador Torfresma"), QStringLiteral("lost")}))
            << avisos.copia().join(QLatin1Char('\n')).toStdString();
        if (caso.sons) fotografar(QStringLiteral("ligacao-perdida-torfresma"));
        // A lost controller does not end the run. The button still offers to stop, and the same
        // listening port takes the second socket below.
        EXPECT_EQ(botao()->text(), QStringLiteral("Parar"));

        QTcpSocket deVolta;
        deVolta.connectToHost(QHostAddress::LocalHost, quint16(porta));
        ASSERT_TRUE(deVolta.waitForConnected(5000));
        esperarEstado(QStringLiteral("ERP Disponível - Aguardando..."),
                      QStringLiteral("Controlador Torfresma: ligado"), "controller back");
        EXPECT_TRUE(avisos.contem(
            {QStringLiteral("Linha 3"), QStringLiteral("Controlador Torfresma"), QStringLiteral("back")}));
        // The line takes boxes again: a pre-label the plant does not have is rejected and answered.
        deVolta.write(cp1252::encode(test::registro(1001, 3900000001LL, 5, 15000)));
        // Data may already have arrived while the event loop ran, so the buffer is looked at
        // first, and only then is there a short blocking wait of 50 ms. The answer begins with
        // "400" for a rejected box.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return deVolta.bytesAvailable() > 0 || deVolta.waitForReadyRead(50); }, 15000));
        EXPECT_TRUE(deVolta.readAll().startsWith("400"));
        parar();
        janela.reset();
    }
}

// The Aplipack controller we reach drops: we reach it again, and the status says so until it answers.
TEST_F(LigacoesLinha, ServerAplipackQueCaiEVolta) {
    // The roles are reversed compared with the Torfresma line: the test listens and the line
    // connects. The port is kept in a variable because the server has to come back on the same
    // one, where the line goes on trying.
    QTcpServer servidor;
    ASSERT_TRUE(servidor.listen(QHostAddress::LocalHost, 0));
    const quint16 porta = servidor.serverPort();
    plant.exec("update korva_pcp.linha_producao set port_automatizacao = " + std::to_string(porta) +
               " where id_linha_producao = 2");
    abrir(2);
    // The line may have connected already while abrir ran the event loop, so a queued connection
    // counts; if there is none, the test waits up to five seconds for it.
    ASSERT_TRUE(servidor.hasPendingConnections() || servidor.waitForNewConnection(5000));
    QTcpSocket* conexao = servidor.nextPendingConnection();
    esperarEstado(QStringLiteral("ERP Disponível - Aguardando Retorno Server Aplipack..."),
                  QStringLiteral("Server Aplipack: ligado"), "controller reached");

    // The listener closes before the connection is dropped. The other way round, the line could
    // connect again at once and the "Reconectando" state might never be seen.
    servidor.close();
    conexao->abort();
    esperarEstado(QStringLiteral("Sem conexão com o Server Aplipack - Reconectando..."),
                  QStringLiteral("Server Aplipack: reconectando"), "controller dropped");
    EXPECT_TRUE(QTest::qWaitFor([&] { return sons() == 1; }, 2000)) << sons();
    fotografar(QStringLiteral("ligacao-perdida-aplipack"));

    ASSERT_TRUE(servidor.listen(QHostAddress::LocalHost, porta));
    // The line decides when it tries again, so this wait is longer than the others, up to 30
    // seconds.
    EXPECT_TRUE(QTest::qWaitFor([&] { return servidor.hasPendingConnections(); }, 30000));
    esperarEstado(QStringLiteral("ERP Disponível - Aguardando Retorno Server Aplipack..."),
                  QStringLiteral("Server Aplipack: ligado"), "controller back");
    EXPECT_TRUE(avisos.contem(
        {QStringLiteral("Linha 2"), QStringLiteral("Server Aplipack"), QStringLiteral("back")}));
    parar();
}

// The PLC stops answering: the status names it in words while the record keeps its code, the renewal
// waits instead of stopping the line on a set-up that would fail, and the line goes on once the PLC is back.
TEST_F(LigacoesLinha, PLCQueCaiEVoltaSemPararALinha) {
    test::SimuladorPLC sim;
    plant.exec("update korva_pcp.parametro_balanca set plc_tag_server = '" + sim.servidor() +
               "' where estacao = 'ESTACAO01'");
    // The steps of abrir are written out here because the renewal interval has to be set between
    // building the window and starting the line. With 1500 ms, renewals come due within the test.
    janela = std::make_unique<TF_ProducaoAutomatizada>();
    janela->setIntervaloRenovacao(1500);
    janela->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(janela.get()));
    ASSERT_TRUE(janela->selecionarLinha(1));
    botao()->click();
    ASSERT_NE(janela->threadAtual(), nullptr);
    esperarEstado(QStringLiteral("ERP Disponível - Aguardando Retorno..."), QStringLiteral("PLC: ligado"),
                  "PLC up");

    // Refusing comes before dropping, so the line finds the PLC closed when it tries to reconnect
    // and the outage lasts long enough to be examined.
    sim.enviar("!refuse 8000");
    sim.enviar("!drop");
    esperarEstado(QStringLiteral("Sem conexão com o PLC - Reconectando..."),
                  QStringLiteral("PLC: reconectando"), "PLC gone");
    EXPECT_TRUE(QTest::qWaitFor([&] { return sons() >= 1; }, 2000));
    fotografar(QStringLiteral("ligacao-perdida-plc"));
    // The record keeps the code; the operator reads words.
    const std::string registros9996 =
        "select count(*) from korva_pcp.producao_automatica where mensagem_erro like 'ERROR_9996%'";
    EXPECT_TRUE(QTest::qWaitFor([&] { return contar(registros9996) == "1"; }, 10000))
        << contar(registros9996);
    // Renewals come due while it is down: the running thread keeps the line, nothing stops it.
    const auto* antes = janela->threadAtual();
    // 3500 ms covers two intervals of 1500 ms. The thread pointer being the same afterwards shows
    // that the renewals due in that time did not replace the running thread.
    QTest::qWait(3500);
    EXPECT_EQ(janela->threadAtual(), antes);
    EXPECT_EQ(botao()->text(), QStringLiteral("Parar"));
    // The text after << is evaluated only when the check fails, and then the list has a first
    // element to read.
    EXPECT_TRUE(dialogs.shown.empty()) << dialogs.shown[0].text.toStdString();

    esperarEstado(QStringLiteral("ERP Disponível - Aguardando Retorno..."), QStringLiteral("PLC: ligado"),
                  "PLC back");
    EXPECT_TRUE(avisos.contem({QStringLiteral("Linha 1"), QStringLiteral("PLC"), QStringLiteral("back")}));
    EXPECT_EQ(contar(registros9996), "1") << "one record per outage";
    parar();
}

// The serial reader's device goes away (its cable, its adapter) and comes back under the same name: the
// line reaches it again by itself and takes the next pre-label from it.
TEST_F(LigacoesLinha, LeitorSerialQueSaiEVolta) {
    test::SerialFolder pasta;
    test::PtyPair balanca{pasta.path(), QStringLiteral("COM1")};
    // Held by pointer so the test can take the reader's device away with reset and create it again
    // under the same name, while the scale on COM1 stays in place.
    auto leitor = std::make_unique<test::PtyPair>(pasta.path(), QStringLiteral("COM2"));
    plant.exec("update korva_pcp.linha_producao set timeout_pesagem = 300 where id_linha_producao = 4");
    QTimer pesos; // the scale sends 12.345 kg all the time
    // The timer fires from the test's event loop, so weights flow only while one of the waits
    // below is running it.
    QObject::connect(&pesos, &QTimer::timeout, [&] { balanca.write("ST,012345kg\r"); });
    pesos.start(40);
    abrir(4);
    esperarEstado(QStringLiteral("ERP Disponível - Aguardando..."), QStringLiteral("Leitor: ligado"),
                  "reader open");
    EXPECT_TRUE(ligacoes().contains(QStringLiteral("Balança: ligado")))
        << ligacoes().join(", ").toStdString();

    leitor.reset();
    esperarEstado(QStringLiteral("Sem conexão com o leitor - Reconectando..."),
                  QStringLiteral("Leitor: reconectando"), "reader gone");
    EXPECT_TRUE(QTest::qWaitFor([&] { return sons() == 1; }, 2000)) << sons();
    fotografar(QStringLiteral("ligacao-perdida-leitor"));

    leitor = std::make_unique<test::PtyPair>(pasta.path(), QStringLiteral("COM2"));
    esperarEstado(QStringLiteral("ERP Disponível - Aguardando..."), QStringLiteral("Leitor: ligado"),
                  "reader back");
    EXPECT_TRUE(avisos.contem({QStringLiteral("Linha 4"), QStringLiteral("Leitor"), QStringLiteral("back")}));
    QTest::qWait(150);
    // The ten digits before the R, 4000000001, are the pre-label the query below looks for. A row
    // with id_lote_entrada filled in means that the box was entered, not merely recorded with an
    // error.
    leitor->write("0000010014000000001R1005%\r");
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return contar(
                       "select count(*) from korva_pcp.producao_automatica where id_pre_etiqueta = 4000000001"
                       " and id_lote_entrada is not null") == "1";
        },
        15000))
        << "the pre-label read after the return is entered; "
        << contar("select string_agg(coalesce(id_pre_etiqueta::text, '-') || ' ' || mensagem_erro, '; ')"
                  " from korva_pcp.producao_automatica");
    parar();
}

// The labels' printer stops taking labels and takes them again: a file port whose folder went away, the
// rig's CUPS queue stopped.
TEST_F(LigacoesLinha, ImpressoraQueParaEVolta) {
    // Runs one of the CUPS commands on the rig's queue. A command that hangs for 30 seconds or
    // ends with an error fails here, with its own message, instead of showing up later as a status
    // that never came.
    const auto cups = [](const char* programa) {
        QProcess p;
        p.start(QLatin1String(programa), {test::PrintCapture::queueName()});
        ASSERT_TRUE(p.waitForFinished(30000)) << programa;
        ASSERT_EQ(p.exitCode(), 0) << programa << ": " << p.readAllStandardError().toStdString();
    };
    const QString saida = etiquetas.filePath(QStringLiteral("saida"));
    // Each case brings its own way to stop and restore the printer, so both go through the same
    // checks. caso.parar stops the printer, while the plain parar at the end of the round stops
    // the line.
    const struct {
        const char* nome;
        std::string porta;
        std::function<void()> parar, voltar;
        bool precisaCups;
    } casos[] = {
        {"file port", (saida + QStringLiteral("/etiquetas")).toStdString(),
         [&] { QDir(saida).removeRecursively(); }, [&] { QDir().mkpath(saida); }, false},
        {"CUPS queue", "GENERIC", [&] { cups("cupsdisable"); }, [&] { cups("cupsenable"); }, true},
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.nome);
        // Only this case is left out where there is no CUPS queue; the file port case runs on any
        // machine.
        if (caso.precisaCups && !test::PrintCapture::available()) {
            std::cout << "no CUPS rig: " << caso.nome << " left out" << std::endl;
            continue;
        }
        // The folder has to exist before the line starts, so that the printer begins as ready. Its
        // removal is what the file port case uses as the fault.
        QDir().mkpath(saida);
        plant.exec("update korva_pcp.parametro_balanca set porta_impressora_1 = '" + caso.porta + "'");
        const int porta = portaLivre();
        plant.exec("update korva_pcp.linha_producao set port_automatizacao = " + std::to_string(porta) +
                   " where id_linha_producao = 3");
        sons_.beeps = 0;
        sons_.played.clear();
        abrir(3);
        // The controller must be connected as well, because without it the status would report the
        // missing controller and never reach "Aguardando".
        QTcpSocket controlador;
        controlador.connectToHost(QHostAddress::LocalHost, quint16(porta));
        ASSERT_TRUE(controlador.waitForConnected(5000));
        esperarEstado(QStringLiteral("ERP Disponível - Aguardando..."), QStringLiteral("Impressora: ligado"),
                      "printer ready");
        caso.parar();
        esperarEstado(QStringLiteral("Sem conexão com a impressora"),
                      QStringLiteral("Impressora: sem conexão"), "printer stopped");
        EXPECT_TRUE(QTest::qWaitFor([&] { return sons() == 1; }, 2000)) << sons();
        EXPECT_TRUE(
            avisos.contem({QStringLiteral("Linha 3"), QStringLiteral("Impressora"), QStringLiteral("lost")}));
        if (!caso.precisaCups) fotografar(QStringLiteral("ligacao-perdida-impressora"));
        caso.voltar();
        esperarEstado(QStringLiteral("ERP Disponível - Aguardando..."), QStringLiteral("Impressora: ligado"),
                      "printer back");
        parar();
        janela.reset();
    }
}

// A line whose run ends by itself (the database lost with no wait allowed) calls the operator.
TEST_F(LigacoesLinha, LinhaQueParaSozinhaTocaOSom) {
    // Has to be set before the line starts. TearDown removes it, so the other tests keep the usual
    // wait for the database.
    qputenv("KORVA_DB_RECONNECT_SECONDS", "0");
    const int porta = portaLivre();
    plant.exec("update korva_pcp.linha_producao set port_automatizacao = " + std::to_string(porta) +
               " where id_linha_producao = 3");
    abrir(3);
    QTcpSocket controlador;
    controlador.connectToHost(QHostAddress::LocalHost, quint16(porta));
    ASSERT_TRUE(controlador.waitForConnected(5000));
    esperarEstado(QStringLiteral("ERP Disponível - Aguardando..."),
                  QStringLiteral("Controlador Torfresma: ligado"), "controller connected");
    EXPECT_EQ(sons(), 0);
    // The session is ended on the server, from the plant's own connection, which stays usable. The
    // box sent next makes the line turn to the database and find it gone.
    plant.exec("select pg_terminate_backend(" + std::to_string(PQbackendPID(handle.get())) + ")");
    controlador.write(cp1252::encode(test::registro(1001, 3000000001LL, 5, 15000)));
    controlador.flush();
    // Nobody pressed stop, so the button going back to "Iniciar" is the sign that the run ended by
    // itself.
    EXPECT_TRUE(QTest::qWaitFor([&] { return botao()->text() == QStringLiteral("Iniciar"); }, 15000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return sons() == 1; }, 2000)) << sons();
    EXPECT_TRUE(QTest::qWaitFor([&] { return janela->threadsAtivas() == 0; }, 15000));
}

// A close asked by the program (the host, the library's exit) stops the line: nobody is called to it.
TEST_F(LigacoesLinha, FecharPeloProgramaNaoTocaOSom) {
    const int porta = portaLivre();
    plant.exec("update korva_pcp.linha_producao set port_automatizacao = " + std::to_string(porta) +
               " where id_linha_producao = 3");
    abrir(3);
    QTcpSocket controlador;
    controlador.connectToHost(QHostAddress::LocalHost, quint16(porta));
    ASSERT_TRUE(controlador.waitForConnected(5000));
    esperarEstado(QStringLiteral("ERP Disponível - Aguardando..."),
                  QStringLiteral("Controlador Torfresma: ligado"), "controller connected");
    janela->close();
    // Checked without a wait: the threads have to be finished by the time close returns. The 200
    // ms that follow give a late sound the chance to arrive before the count is required to be
    // zero.
    EXPECT_EQ(janela->threadsAtivas(), 0);
    QTest::qWait(200);
    EXPECT_EQ(sons(), 0);
}

// One call for what happens within a short while; none when the settings switch it off.
TEST(AlertaOperador, UmSomPorRajadaEDesligavelNosAjustes) {
    SoundRecorder sons;
    qunsetenv("KORVA_SOUND_ALERTS");
    AlertaOperador alerta;
    // The moments are passed in, so ten seconds of behaviour are tested without waiting for them.
    const auto t0 = AlertaOperador::Relogio::now();
    EXPECT_TRUE(alerta.tocar(AlertaOperador::Motivo::CaixaRejeitada, t0));
    // One second after the first sound a different reason stays silent, so the quiet time is
    // shared by the reasons. At 2.5 seconds the next call sounds again, which makes two sounds in
    // all.
    EXPECT_FALSE(alerta.tocar(AlertaOperador::Motivo::LinhaParou, t0 + 1s));
    EXPECT_TRUE(alerta.tocar(AlertaOperador::Motivo::LigacaoPerdida, t0 + 2500ms));
    EXPECT_EQ(sons.beeps + sons.played.size(), 2);
    // The same object obeys the new value, so the setting is read at the call and not when the
    // object is built. At ten seconds the quiet time is long over, and the refusal can come only
    // from the switch.
    qputenv("KORVA_SOUND_ALERTS", "0");
    EXPECT_FALSE(alerta.tocar(AlertaOperador::Motivo::LinhaParou, t0 + 10s));
    EXPECT_EQ(sons.beeps + sons.played.size(), 2);
    qunsetenv("KORVA_SOUND_ALERTS");
}

} // namespace
} // namespace korva
