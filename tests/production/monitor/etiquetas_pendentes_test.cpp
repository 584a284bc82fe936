#include "production/monitor/U_ProducaoAutomatizada.h"
#include "production/monitor/modelo_main_table.h"

#include "banco_adotado.h"
#include "labels/U_GeraEtiquetaProducao.h"
#include "labels/aviso_impressora.h"
#include "platform/cp1252.h"
#include "platform/db/pq_handles.h"
#include "platform/dialog_service.h"
#include "platform/format.h"
#include "print_capture.h"
#include "registro_torfresma.h"

#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QTableView>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace korva {
namespace {

using test::PrintCapture;
using test::registro;

// A Torfresma line (it prints error labels too) whose labels go to the rig's CUPS queue, which the
// test stops and starts again as a printer that goes away and comes back.
class EtiquetasPendentes : public test::BancoAdotado {
protected:
    void SetUp() override {
        if (!PrintCapture::available()) GTEST_SKIP() << "the CUPS rig is not running";
        qputenv("ClientName", "ESTACAO01");
        // This setting outlives the test, so TearDown puts it back to 800 ms.
        definirPausaConfirmacao(0ms);
        impressoraVoltou(QStringLiteral("GENERIC")); // an outage of an earlier case is over
        pq::exec(handle.get(), "select pkg_korva.set_empresa(1)");
        BancoAdotado::SetUp();
        FormatSettings::global().decimalSeparator = QLatin1Char(',');
        FormatSettings::global().thousandSeparator = QLatin1Char('.');
        QTcpServer livre;
        livre.listen(QHostAddress::LocalHost, 0);
        porta = livre.serverPort();
        livre.close();
        plant.exec("update korva_pcp.linha_producao set port_automatizacao = " + std::to_string(porta) +
                   " where id_linha_producao = 3");
    }
    void TearDown() override {
        // A test that fails with the queue stopped would otherwise leave it stopped for the tests
        // that follow.
        if (filaParada) fila("cupsenable");
        controlador.abort();
        janela.reset();
        BancoAdotado::TearDown();
        definirPausaConfirmacao(800ms);
    }
    // Runs cupsenable or cupsdisable on the rig's queue and waits for it to finish. The flag
    // changes only after the command succeeded, because a failed ASSERT leaves the function before
    // that line; it does not end the calling test.
    void fila(const char* comando) {
        QProcess p;
        p.start(QString::fromLatin1(comando), {PrintCapture::queueName()});
        ASSERT_TRUE(p.waitForFinished(30000)) << comando;
        ASSERT_EQ(p.exitCode(), 0) << comando << ": " << p.readAllStandardError().toStdString();
        filaParada = QByteArray(comando) == "cupsdisable";
    }
    void iniciar() {
        janela = std::make_unique<TF_ProducaoAutomatizada>();
        janela->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(janela.get()));
        ASSERT_TRUE(janela->selecionarLinha(3));
        botao("btnInicio")->click();
        ASSERT_NE(janela->threadAtual(), nullptr);
        controlador.connectToHost(QHostAddress::LocalHost, quint16(porta));
        ASSERT_TRUE(controlador.waitForConnected(5000));
        grade = janela->findChild<QTableView*>(QStringLiteral("cxGrid1DBTableView1"));
        modelo = qobject_cast<ModeloMainTable*>(grade->model());
    }
    // The start button also stops the line. The wait lets the threads finish before TearDown
    // destroys the window.
    void parar() {
        botao("btnInicio")->click();
        EXPECT_TRUE(QTest::qWaitFor([&] { return janela->threadsAtivas() == 0; }, 15000));
    }
    // Sends one record and returns the first bytes that come back, or an empty text after 15 s.
    // Waiting through qWaitFor keeps the event loop running, so the window goes on working
    // meanwhile. The wait ends with the first bytes, so callers check only how the reply starts.
    QString enviar(const QString& texto) {
        controlador.write(cp1252::encode(texto));
        controlador.flush();
        QByteArray resposta;
        (void)QTest::qWaitFor(
            [&] {
                resposta += controlador.readAll();
                return !resposta.isEmpty();
            },
            15000);
        return cp1252::decode(resposta);
    }
    QPushButton* botao(const char* nome) { return janela->findChild<QPushButton*>(QLatin1String(nome)); }
    QString figura(const char* nome) { return janela->findChild<QLabel*>(QLatin1String(nome))->text(); }
    // A row without a background of its own gives an invalid colour, which is how the tests
    // recognise a plain row.
    QColor cor(int linha) { return modelo->index(linha, 0).data(Qt::BackgroundRole).value<QColor>(); }
    // The entries of the boxes shown in stock without label, and whether every one of their rows says so.
    std::set<double> semEtiqueta() {
        // The first pass takes an entry as soon as one of its rows has the colour, the second
        // demands the colour on all its rows. Since the tests poll this inside qWaitFor, the
        // demand holds at every poll: a box seen half coloured fails the test even if its other
        // rows follow later.
        std::set<double> e;
        for (int r = 0; r < modelo->rowCount(); ++r)
            if (cor(r) == ModeloMainTable::corSemEtiqueta) e.insert(modelo->entrada(r));
        for (int r = 0; r < modelo->rowCount(); ++r)
            if (e.count(modelo->entrada(r))) {
                EXPECT_EQ(cor(r), ModeloMainTable::corSemEtiqueta) << "row " << r;
            }
        return e;
    }
    // Counts only dialogs of kind "standard", the printer messages. The report of a failed reprint
    // is a "messagebox" and stays out of this number.
    int mensagensImpressora() {
        int n = 0;
        for (const DialogRequest& d : dialogs.shown)
            n += d.kind == QLatin1String("standard");
        return n;
    }
    // Does nothing unless KORVA_TEST_SHOTS names a folder. The screen size goes into the file
    // name, as in monitor-sem-etiqueta-1920x1080.png, so shots from different screens do not
    // overwrite each other.
    void foto(const char* nome) {
        const QString pasta = qEnvironmentVariable("KORVA_TEST_SHOTS");
        if (pasta.isEmpty()) return;
        const QSize tela = janela->screen()->size();
        janela->grab().save(QStringLiteral("%1/%2-%3x%4.png")
                                .arg(pasta, QLatin1String(nome))
                                .arg(tela.width())
                                .arg(tela.height()));
    }

    DialogRecorder dialogs;
    std::unique_ptr<TF_ProducaoAutomatizada> janela;
    // Both belong to the window and are found by iniciar; they must not be used once janela is
    // reset.
    QTableView* grade = nullptr;
    ModeloMainTable* modelo = nullptr;
    QTcpSocket controlador;
    int porta = 0;
    bool filaParada = false;
};

// A stopped queue: each box is entered and answered 400 with ERROR_9992, shown in a colour of its own and
// counted apart from the rejected ones; the operator is told once. Back, one box and then the rest are
// reprinted as second copies and become accepted ones.
TEST_F(EtiquetasPendentes, CaixaSemEtiquetaTemEstadoProprioEEReimpressa) {
    iniciar();
    fila("cupsdisable");
    for (int i = 1; i <= 3; ++i) {
        const QString resposta = enviar(registro(1001, 3000000000LL + i, 5, 15000 + i));
        EXPECT_TRUE(resposta.startsWith(QLatin1String("400: ERROR_9992"))) << resposta.toStdString();
    }
    // The reply reaches the controller before the window need have caught up, so rows and figure
    // are waited for together.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return semEtiqueta().size() == 3 && figura("lbSemEtiqueta") == "3"; }, 10000))
        << semEtiqueta().size() << " " << figura("lbSemEtiqueta").toStdString();
    EXPECT_EQ(figura("lbAceitas"), QStringLiteral("0"));
    EXPECT_EQ(figura("lbRejeitadas"), QStringLiteral("0"));
    EXPECT_EQ(modelo->rowCount(), 9) << "an entry and two label failures a box";
    // Box labels and error labels failed on one printer: one message.
    EXPECT_EQ(mensagensImpressora(), 1);
    ASSERT_FALSE(dialogs.shown.empty());
    EXPECT_EQ(dialogs.shown[0].text,
              QStringLiteral("Problemas ao abrir conexão com a porta GENERIC da impressora !"));
    // Two failures for each of the three boxes, the box label and the error label; with the three
    // entry records they make the 9 rows above.
    EXPECT_EQ(
        plant.scalar(
            "select count(*) from korva_pcp.producao_automatica where mensagem_erro like 'ERROR_9992%'"),
        "6");
    EXPECT_FALSE(botao("btnReimprimirCaixa")->isEnabled()) << "no box chosen";
    EXPECT_TRUE(botao("btnReimprimirTodas")->isEnabled());
    grade->selectRow(0);
    EXPECT_TRUE(botao("btnReimprimirCaixa")->isEnabled());
    foto("monitor-sem-etiqueta");

    fila("cupsenable");
    PrintCapture capture;
    // Noted before the click, so the checks below find the box by its entry wherever its rows
    // stand.
    const double primeira = modelo->entrada(0);
    botao("btnReimprimirCaixa")->click();
    const auto job = capture.nextJob();
    ASSERT_TRUE(job.has_value());
    // The entry is a double in the model. Without the cast to qint64, std::to_string would write
    // 41 as 41.000000.
    const std::string numero =
        plant.scalar("select numero_caixa from korva_pcp.lote_entrada where id_lote_entrada = " +
                     std::to_string(qint64(primeira)));
    EXPECT_TRUE(job->contains(QByteArray::fromStdString(numero))) << numero;
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return semEtiqueta().size() == 2 && figura("lbAceitas") == "1"; }, 10000));
    EXPECT_FALSE(semEtiqueta().count(primeira));
    EXPECT_EQ(figura("lbSemEtiqueta"), QStringLiteral("2"));
    for (int r = 0; r < modelo->rowCount(); ++r)
        if (modelo->entrada(r) == primeira) {
            // All rows of the box turn plain, those of its failure records included, though the
            // records themselves remain.
            EXPECT_FALSE(cor(r).isValid()) << "row " << r;
        }
    const std::string chave = std::to_string(qint64(primeira));
    EXPECT_EQ(
        plant.scalar("select recuperada from korva_pcp.etiqueta_caixa_impressa where id_lote_entrada = " +
                     chave),
        "1");
    EXPECT_EQ(plant.scalar("select count(*) from korva_pcp.segunda_via where id_lote_entrada = " + chave +
                           " and estacao = 'ESTACAO01'"),
              "1");
    EXPECT_EQ(plant.scalar("select segunda_via from korva_pcp.lote_entrada where id_lote_entrada = " + chave),
              "1");

    // Two boxes are left, so two jobs are expected; the one already reprinted must not print
    // again.
    botao("btnReimprimirTodas")->click();
    EXPECT_TRUE(capture.nextJob().has_value());
    EXPECT_TRUE(capture.nextJob().has_value());
    ASSERT_TRUE(QTest::qWaitFor([&] { return semEtiqueta().empty() && figura("lbAceitas") == "3"; }, 10000));
    EXPECT_EQ(figura("lbSemEtiqueta"), QStringLiteral("0"));
    // One from the single reprint and two from this batch.
    EXPECT_EQ(plant.scalar("select count(*) from korva_pcp.etiqueta_caixa_impressa where recuperada = 1"),
              "3");
    EXPECT_FALSE(botao("btnReimprimirTodas")->isEnabled());
    EXPECT_EQ(mensagensImpressora(), 1);
    EXPECT_EQ(dialogs.shown.size(), 1u) << "a reprint that printed says nothing";
    foto("monitor-sem-etiqueta-reimpressas");
    parar();
}

// Each outage its one message: once a label printed, the next failure is told again. A reprint while the
// printer is still away leaves the box as it was and says why.
TEST_F(EtiquetasPendentes, CadaQuedaDaImpressoraUmaMensagemEReimpressaoQueFalhaDizPorque) {
    iniciar();
    fila("cupsdisable");
    for (int i = 1; i <= 4; ++i)
        ASSERT_TRUE(enviar(registro(1001, 3000000000LL + i, 5, 15000)).startsWith("400"));
    EXPECT_EQ(mensagensImpressora(), 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return semEtiqueta().size() == 4; }, 10000));

    // All four reprints fail, yet one dialog reports the whole batch. It is a "messagebox", so the
    // count of printer messages stays at 1.
    botao("btnReimprimirTodas")->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialogs.shown.size() == 2; }, 30000));
    EXPECT_EQ(dialogs.shown[1].kind, QStringLiteral("messagebox"));
    EXPECT_EQ(dialogs.shown[1].text,
              QStringLiteral("4 de 4 etiqueta(s) não reimpressa(s). As caixas continuam em "
                             "estoque, sem etiqueta:\nProblemas ao abrir conexão com a porta "
                             "GENERIC da impressora !"));
    EXPECT_EQ(semEtiqueta().size(), 4u);
    EXPECT_EQ(figura("lbSemEtiqueta"), QStringLiteral("4"));
    EXPECT_EQ(mensagensImpressora(), 1);

    // Back; a box entered at another station is not reprinted here.
    fila("cupsenable");
    // The printer works again from here on, so the refusal below can come only from the changed
    // station: SetUp made this one ESTACAO01.
    const double outra = modelo->entradasSemEtiqueta().front();
    // A second copy is recorded before it prints (the failed reprints above left theirs).
    const std::string segundasVias = plant.scalar("select count(*) from korva_pcp.segunda_via");
    plant.exec("update korva_pcp.lote_entrada set nome_terminal = 'ESTACAO02' where id_lote_entrada = " +
               std::to_string(qint64(outra)));
    for (int r = 0; r < modelo->rowCount(); ++r)
        if (modelo->entrada(r) == outra) grade->selectRow(r);
    botao("btnReimprimirCaixa")->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialogs.shown.size() == 3; }, 30000));
    EXPECT_EQ(dialogs.shown[2].text,
              QStringLiteral("1 de 1 etiqueta(s) não reimpressa(s). As caixas continuam em "
                             "estoque, sem etiqueta:\nA etiqueta desta caixa só é reimpressa "
                             "na estação e na linha que a produziram."));
    EXPECT_TRUE(semEtiqueta().count(outra));
    // An unchanged count shows that the station is checked before a second copy is recorded.
    EXPECT_EQ(plant.scalar("select count(*) from korva_pcp.segunda_via"), segundasVias);

    PrintCapture capture;
    ASSERT_TRUE(enviar(registro(1001, 3000000011LL, 5, 15000)).startsWith("200"));
    // Waiting for the job makes sure the label went through before the queue stops again; a
    // printed label is what ends the outage.
    EXPECT_TRUE(capture.nextJob().has_value());
    fila("cupsdisable");
    ASSERT_TRUE(enviar(registro(1001, 3000000012LL, 5, 15000)).startsWith("400"));
    EXPECT_EQ(mensagensImpressora(), 2) << "a new outage";
    // Two printer messages and two reprint reports.
    EXPECT_EQ(dialogs.shown.size(), 4u);
    // Five without label are the first four and number 12; the accepted one is number 11.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return figura("lbSemEtiqueta") == "5" && figura("lbAceitas") == "1"; }, 10000));
    parar();
}

// The grid reads only new records after a box. A failure record that comes after its entry's row was shown
// (the label of that box was still printing) turns that row too; a label printed meanwhile by another way
// (a resend) turns the box's rows plain.
TEST_F(EtiquetasPendentes, AGradeSegueOEstadoDaEtiquetaEntreLeituras) {
    iniciar();
    // Enters a box whose label prints. Each call also makes the window read new records, which is
    // how the changes written straight to the database below get noticed.
    const auto caixaAceita = [&](qint64 pre) {
        ASSERT_TRUE(enviar(registro(1001, pre, 5, 15000)).startsWith(QLatin1String("200")));
    };
    caixaAceita(3000000001);
    ASSERT_TRUE(QTest::qWaitFor([&] { return modelo->rowCount() == 1; }, 10000));
    // Only one box has been sent, so the highest entry is its own.
    const std::string entrada = plant.scalar("select max(id_lote_entrada) from korva_pcp.lote_entrada");
    // As if its label had failed after the row was read.
    plant.exec("delete from korva_pcp.etiqueta_caixa_impressa where id_lote_entrada = " + entrada);
    // This gives the first box a second record of the same entry, newer than the row already on
    // the grid. The record of the printed label was deleted first, as it would mark the box as
    // labelled.
    plant.exec(
        "insert into korva_pcp.producao_automatica (id_producao_automatica, id_linha_producao,"
        " id_pre_etiqueta, id_lote_entrada, data_criacao, usuario_criacao, mensagem_erro, origem_automatica)"
        " select nextval('korva_pcp.sq_producao_automatica'), 3, 3000000001, " +
        entrada + ", korva.sysdate(), session_user, 'ERROR_9992: Erro na impressão da etiqueta testeira', 1");
    caixaAceita(3000000002);
    // Three rows: the first box, its inserted failure and the second box.
    ASSERT_TRUE(QTest::qWaitFor([&] { return modelo->rowCount() == 3; }, 10000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return semEtiqueta() == std::set<double>{std::stod(entrada)}; }, 5000));
    EXPECT_EQ(
        plant.scalar("select count(*) from korva_pcp.producao_automatica where id_lote_entrada = " + entrada),
        "2");
    // Checks both directions: the rows of the first box are coloured and the second box's row is
    // not.
    for (int r = 0; r < modelo->rowCount(); ++r)
        EXPECT_EQ(cor(r) == ModeloMainTable::corSemEtiqueta, modelo->entrada(r) == std::stod(entrada))
            << "row " << r;

    plant.exec("insert into korva_pcp.etiqueta_caixa_impressa (id_lote_entrada, recuperada) values (" +
               entrada + ", 1)");
    caixaAceita(3000000003);
    // Only the third box adds a row. The printed label adds none, so the rows already shown have
    // to be brought up to date as well.
    ASSERT_TRUE(QTest::qWaitFor([&] { return modelo->rowCount() == 4; }, 10000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return semEtiqueta().empty(); }, 5000));
    for (int r = 0; r < modelo->rowCount(); ++r)
        EXPECT_FALSE(cor(r).isValid()) << "row " << r;
    parar();
}

} // namespace
} // namespace korva
