/*
 * Checks what the monitor window shows while boxes pass through a running line: its grid, its
 * figures, the box detail, the status text and its fit within the screen. The test plays the
 * controller: it starts the line through the window's button, connects a socket to the port stored
 * for that line, and sends records with enviar, whose reply begins with "200" for an accepted box
 * and "400" for a rejected one. A reply does not mean that the grid has the row yet, so the tests
 * wait for the model separately. The line must be started before the socket connects, as it is the
 * line that listens; the status test turns this round and listens itself.
 */
#include "production/monitor/U_ProducaoAutomatizada.h"
#include "production/ciclo/thread_leitura.h"

#include "banco_adotado.h"
#include "dialogs/janela_modal.h"
#include "labels/U_GeraEtiquetaProducao.h"
#include "platform/cp1252.h"
#include "platform/db/database.h"
#include "platform/db/pq_handles.h"
#include "platform/dialog_service.h"
#include "platform/format.h"
#include "registro_torfresma.h"

#include <QDateEdit>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QTableView>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace korva {
namespace {

// The monitor on a screen of the size this run was given (KORVA_TEST_SCREEN), with a Torfresma line
// running: the test plays the controller on loopback, labels go to a file.
class MonitorTela : public test::BancoAdotado {
protected:
    void SetUp() override {
        qputenv("ClientName", "ESTACAO01");
        definirPausaConfirmacao(0ms);
        pq::exec(handle.get(), "select pkg_korva.set_empresa(1)");
        BancoAdotado::SetUp();
        FormatSettings::global().decimalSeparator = QLatin1Char(',');
        FormatSettings::global().thousandSeparator = QLatin1Char('.');
        QTcpServer livre;
        livre.listen(QHostAddress::LocalHost, 0);
        porta = livre.serverPort();
        livre.close();
        plant.exec("update korva_pcp.linha_producao set port_automatizacao = " + std::to_string(porta) +
                   ", imprime_etiqueta_erro = 0 where id_linha_producao = 3");
        plant.exec("update korva_pcp.parametro_balanca set porta_impressora_1 = '" +
                   pasta.filePath(QStringLiteral("etiquetas")).toStdString() + "'");
    }
    // The controller's socket closes first, then the window, and the database last, so the window
    // is gone before the base class takes down what it works with.
    void TearDown() override {
        controlador.abort();
        janela.reset();
        BancoAdotado::TearDown();
        definirPausaConfirmacao(800ms);
    }
    // Sends one record and returns what came back by the first poll that finds data. An empty
    // result means that nothing came within 15 seconds, which is why the outcome of the wait
    // itself is dropped. Text is encoded and decoded as cp1252, so accented letters pass both
    // ways.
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
    // What the window must keep, whatever it shows: inside the screen, as wide as when it opened, the
    // stop control and the grid's buttons on the screen.
    void verificarTela(int largura, const char* quando) {
        SCOPED_TRACE(quando);
        const QRect tela = janela->screen()->availableGeometry();
        EXPECT_EQ(janela->width(), largura);
        EXPECT_LE(janela->frameGeometry().width(), tela.width());
        EXPECT_LE(janela->minimumSizeHint().width(), tela.width());
        // The buttons' corners are mapped to global coordinates, since the screen's rectangle is
        // global too. contains asks for the whole button, so one that is partly cut off at the
        // edge fails.
        for (const char* nome : {"btnInicio", "btnatualizar", "btnTabelaErros"}) {
            auto* b = janela->findChild<QPushButton*>(QLatin1String(nome));
            const QRect r(b->mapToGlobal(QPoint(0, 0)), b->size());
            EXPECT_TRUE(tela.contains(r))
                << nome << " at " << r.x() << "," << r.y() << " " << r.width() << "x" << r.height();
        }
    }

    DialogRecorder dialogs;
    QTemporaryDir pasta;
    std::unique_ptr<TF_ProducaoAutomatizada> janela;
    QTcpSocket controlador;
    int porta = 0;
};

using test::registro;

// Boxes back to back: the grid takes them in while they still flow (a second or so after the first),
// not only once they stop, and the last one shortly after.
TEST_F(MonitorTela, AGradeAcompanhaCaixasSeguidas) {
    janela = std::make_unique<TF_ProducaoAutomatizada>();
    janela->show();
    ASSERT_TRUE(janela->selecionarLinha(3));
    janela->findChild<QPushButton*>(QStringLiteral("btnInicio"))->click();
    ASSERT_NE(janela->threadAtual(), nullptr);
    controlador.connectToHost(QHostAddress::LocalHost, quint16(porta));
    ASSERT_TRUE(controlador.waitForConnected(5000));
    // The model is read directly, which gives the number of rows whatever part of the grid is
    // scrolled into view.
    const QAbstractItemModel* m = janela->findChild<QTableView*>(QStringLiteral("cxGrid1DBTableView1"))->model();
    QElapsedTimer relogio;
    relogio.start();
    int enviadas = 0;
    // -1 stands for "no row seen yet". It would pass the upper limit of 1600 ms below, so the
    // check for zero or more has to stand beside it.
    qint64 primeiraVista = -1;
    // enviar waits for each reply, so there is one box under way at a time and the next follows at
    // once. The number sent is added to the pre-label, which makes each box a different one:
    // 3900000001, 3900000002 and so on.
    while (relogio.elapsed() < 1800) {
        // A pre-label the plant does not have: rejected, answered, recorded.
        ASSERT_FALSE(enviar(registro(1001, 3900000001LL + enviadas, 5, 15000)).isEmpty());
        ++enviadas;
        if (primeiraVista < 0 && m->rowCount() > 0) primeiraVista = relogio.elapsed();
    }
    EXPECT_GE(primeiraVista, 0) << "nothing shown while " << enviadas << " boxes came";
    EXPECT_LT(primeiraVista, 1600) << enviadas << " boxes";
    // Rejected boxes get a row too, so in the end the rows must equal the boxes sent, with none
    // missing and none doubled.
    EXPECT_TRUE(QTest::qWaitFor([&] { return m->rowCount() == enviadas; }, 2000))
        << m->rowCount() << " rows of " << enviadas;
}

// A long message or a new row could push the window wider or move its buttons off the screen. The
// size is therefore checked again after each box, and the grid's cells are measured once all of
// them are in.
TEST_F(MonitorTela, CabeNaTelaEnquantoAsCaixasPassamEAGradeMostraValoresInteiros) {
    janela = std::make_unique<TF_ProducaoAutomatizada>();
    janela->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(janela.get()));
    const QRect tela = janela->screen()->availableGeometry();
    // It opens maximized.
    ASSERT_TRUE(QTest::qWaitFor([&] { return janela->frameGeometry().width() == tela.width(); }, 5000))
        << janela->frameGeometry().width() << " on a screen of " << tela.width();
    // Taken only after the window has reached the full width of the screen. Read earlier, it would
    // be a passing size, and the later comparisons would fail for no reason.
    const int largura = janela->width();
    verificarTela(largura, "opened");

    ASSERT_TRUE(janela->selecionarLinha(3));
    janela->findChild<QPushButton*>(QStringLiteral("btnInicio"))->click();
    ASSERT_NE(janela->threadAtual(), nullptr);
    controlador.connectToHost(QHostAddress::LocalHost, quint16(porta));
    ASSERT_TRUE(controlador.waitForConnected(5000));
    verificarTela(largura, "started");

    // Accepted boxes, rejected ones with long messages, and a text that is no record.
    struct Caixa {
        QString texto;
        bool aceita;
    };
    // Accepted and rejected are mixed on purpose. The second box is too light at 5000, the fourth
    // uses pre-label 3000000001 again, and ERRO3 cannot be read as a record. Four of the seven are
    // accepted, the number counted again in the grid further down.
    const Caixa caixas[] = {
        {registro(1001, 3000000001, 5, 15000), true}, {registro(1001, 3000000002, 5, 5000), false},
        {registro(1001, 3000000003, 5, 15200), true}, {registro(1001, 3000000001, 5, 15500), false},
        {registro(1001, 3000000004, 5, 14900), true}, {QStringLiteral("ERRO3"), false},
        {registro(1002, 3000000011, 5, 15000), true},
    };
    auto* grade = janela->findChild<QTableView*>(QStringLiteral("cxGrid1DBTableView1"));
    int linhas = 0;
    for (const Caixa& c : caixas) {
        const QString resposta = enviar(c.texto);
        EXPECT_EQ(resposta.startsWith(QLatin1String("200")), c.aceita) << resposta.toStdString();
        ++linhas;
        EXPECT_TRUE(QTest::qWaitFor([&] { return grade->model()->rowCount() >= linhas; }, 10000));
        // Runs the events still pending after the new row, so the sizes are measured on a finished
        // layout.
        QCoreApplication::processEvents();
        verificarTela(largura, qPrintable(c.texto));
    }
    EXPECT_TRUE(dialogs.shown.empty());
    // KORVA_TEST_SHOTS names a folder for the pictures of the docs.
    if (const QString pasta = qEnvironmentVariable("KORVA_TEST_SHOTS"); !pasta.isEmpty())
        janela->grab().save(
            QStringLiteral("%1/monitor-%2x%3.png").arg(pasta).arg(tela.width()).arg(tela.height()));

    // Every value shows whole on one line: pre-labels, box numbers, times, weights, orders. The message
    // shows whole too, wrapped where the row is taller; a row is one line when its message fits one.
    const int umaLinha = grade->fontMetrics().height() * 2;
    const QAbstractItemModel* m = grade->model();
    const int colunaMensagem = m->columnCount() - 1;
    int caixasNumeradas = 0, quebradas = 0;
    for (int r = 0; r < m->rowCount(); ++r) {
        const QString mensagem = m->index(r, colunaMensagem).data().toString();
        const int larguraMensagem = grade->columnWidth(colunaMensagem) - 8;
        // The rectangle is 10000 px high so that height sets no limit: the result is the height
        // the message needs when wrapped to the column's width less 8 px. A row lower than that
        // would cut the text.
        const QRect inteira = grade->fontMetrics().boundingRect(QRect(0, 0, larguraMensagem, 10000),
                                                                Qt::TextWordWrap, mensagem);
        EXPECT_LE(inteira.height(), grade->rowHeight(r)) << mensagem.toStdString();
        // The limit is twice the font's height: with a font 16 px high, a row below 32 px counts
        // as one line. A message that fits on one line must not leave its row taller than that.
        if (grade->fontMetrics().horizontalAdvance(mensagem) <= larguraMensagem) {
            EXPECT_LT(grade->rowHeight(r), umaLinha) << mensagem.toStdString();
        } else {
            ++quebradas;
        }
        // The view's own size hint is compared with the column's width; a larger hint would mean a
        // value cut short. The message column is left out because it may wrap.
        for (int col : {0, 1, 2, 4, 5, 6, 7, 8, 9}) {
            const QModelIndex i = m->index(r, col);
            EXPECT_LE(grade->sizeHintForIndex(i).width(), grade->columnWidth(col))
                << "row " << r << " column " << col << ": " << i.data().toString().toStdString();
        }
        // Column 9 is the box number and is empty for a box that was not accepted. Where it is
        // filled it must have all 12 characters, beside a pre-label of 10 in column 1.
        const QString numero = m->index(r, 9).data().toString();
        if (!numero.isEmpty()) {
            EXPECT_EQ(numero.size(), 12) << numero.toStdString();
            EXPECT_EQ(m->index(r, 1).data().toString().size(), 10);
            ++caixasNumeradas;
        }
    }
    EXPECT_EQ(caixasNumeradas, 4);
    // Wrapping is required only on narrow screens; on a wider one the same messages may fit on one
    // line. Without this check, a run in which nothing wrapped would say nothing about the taller
    // rows.
    if (janela->screen()->size().width() <= 1024) {
        EXPECT_GT(quebradas, 0) << "no message wrapped at 1024 px";
    }
    // The message takes the rest of the grid's width.
    const int ultima = m->columnCount() - 1;
    // The left edge of the last column plus its width must be exactly the visible width. If it
    // starts at 600 in a view of 1000 px it must be 400 wide: less leaves a gap, more calls for
    // scrolling.
    EXPECT_EQ(grade->horizontalHeader()->sectionViewportPosition(ultima) + grade->columnWidth(ultima),
              grade->viewport()->width());

    janela->findChild<QPushButton*>(QStringLiteral("btnInicio"))->click();
    EXPECT_TRUE(QTest::qWaitFor([&] { return janela->threadsAtivas() == 0; }, 15000));
    verificarTela(largura, "stopped");
}

// The figures are blank until the first box, counted (not extrapolated) in the first minute, and the
// rejected ones are red only once there is one.
TEST_F(MonitorTela, FigurasEmBrancoAteAPrimeiraCaixaERejeitadasVermelhasSoAcimaDeZero) {
    janela = std::make_unique<TF_ProducaoAutomatizada>();
    janela->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(janela.get()));
    ASSERT_TRUE(janela->selecionarLinha(3));
    janela->findChild<QPushButton*>(QStringLiteral("btnInicio"))->click();
    ASSERT_NE(janela->threadAtual(), nullptr);
    controlador.connectToHost(QHostAddress::LocalHost, quint16(porta));
    ASSERT_TRUE(controlador.waitForConnected(5000));
    const auto texto = [&](const char* nome) {
        return janela->findChild<QLabel*>(QLatin1String(nome))->text();
    };
    // The colour belongs to the widget around the label, so it is read from the parent's palette
    // and not from the label.
    const auto fundoRejeitadas = [&] {
        return janela->findChild<QLabel*>(QStringLiteral("lbRejeitadas"))
            ->parentWidget()
            ->palette()
            .color(QPalette::Window);
    };
    // An empty text and "0" mean different things here: nothing measured yet, against a count that
    // is zero. lbRejeitadas goes from one to the other with the first accepted box.
    for (const char* nome :
         {"lbCaixasMinuto", "lbAceitas", "lbRejeitadas", "lbUltimoLiquido", "lbTempoProprio"})
        EXPECT_EQ(texto(nome), QString()) << nome;
    EXPECT_EQ(fundoRejeitadas(), QColor(Qt::white));

    ASSERT_TRUE(enviar(registro(1001, 3000000001, 5, 15000)).startsWith(QLatin1String("200")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return texto("lbAceitas") == QStringLiteral("1"); }, 5000));
    // The pattern matches, for example, "1 em 3 s": boxes counted over the seconds passed. A rate
    // worked out from a single box would claim far more than was seen.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^1 em \\d+ s$")).match(texto("lbCaixasMinuto")).hasMatch())
        << texto("lbCaixasMinuto").toStdString();
    EXPECT_EQ(texto("lbRejeitadas"), QStringLiteral("0"));
    EXPECT_EQ(fundoRejeitadas(), QColor(Qt::white));
    EXPECT_TRUE(texto("lbUltimoLiquido").endsWith(QStringLiteral(" kg")));
    EXPECT_TRUE(texto("lbTempoProprio").endsWith(QStringLiteral(" ms")));

    ASSERT_TRUE(enviar(registro(1001, 3000000001, 5, 15500)).startsWith(QLatin1String("400"))); // used again
    // Only the start of the text is compared, so something may follow the number.
    ASSERT_TRUE(QTest::qWaitFor([&] { return texto("lbRejeitadas").startsWith(QLatin1String("1")); }, 5000));
    EXPECT_NE(fundoRejeitadas(), QColor(Qt::white));
    if (const QString pasta = qEnvironmentVariable("KORVA_TEST_SHOTS"); !pasta.isEmpty())
        janela->grab().save(
            QStringLiteral("%1/monitor-figuras-%2.png").arg(pasta).arg(janela->screen()->size().width()));
    janela->findChild<QPushButton*>(QStringLiteral("btnInicio"))->click();
    EXPECT_TRUE(QTest::qWaitFor([&] { return janela->threadsAtivas() == 0; }, 15000));
}

// A line run across the start of the plant's production day (five in the morning, the plant's clock set
// just before it): once the day changes the grid and the date move to the new day with no box coming,
// and list the new day's boxes; the old day's stay on the old day.
TEST_F(MonitorTela, AGradeSegueALinhaNoNovoDiaDeProducao) {
    // Moves the plant's clock to an hour of today by storing the distance from the server's time
    // in seconds. At 10:00:00, asking for 04:59:00 stores -18060, that is 5 hours and 1 minute
    // back. The clock runs on from there.
    const auto relogioAs = [&](const char* hora) {
        plant.setClockOffsetSeconds(0);
        plant.exec(
            "select korva.definir_deslocamento_relogio(extract(epoch from (date_trunc('day', localtimestamp)"
            " + interval '" +
            std::string(hora) + "') - localtimestamp))");
    };
    plant.exec("update korva_pcp.parametros set hora_inicio_dia = public.trunc(korva.sysdate()) + interval "
               "'5 hours'");
    relogioAs("04:59:00");
    // Today is asked of the plant and not of the computer, since the window's date follows the
    // plant's clock.
    const QDate hoje = QDate::fromString(
        QString::fromStdString(plant.scalar("select to_char(korva.sysdate(), 'YYYY-MM-DD')")), Qt::ISODate);
    janela = std::make_unique<TF_ProducaoAutomatizada>();
    janela->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(janela.get()));
    auto* data = janela->findChild<QDateEdit*>(QStringLiteral("cxDateEdit1"));
    EXPECT_EQ(data->date(), hoje.addDays(-1)) << "before five the production day is yesterday";
    ASSERT_TRUE(janela->selecionarLinha(3));
    janela->findChild<QPushButton*>(QStringLiteral("btnInicio"))->click();
    ASSERT_NE(janela->threadAtual(), nullptr);
    controlador.connectToHost(QHostAddress::LocalHost, quint16(porta));
    ASSERT_TRUE(controlador.waitForConnected(5000));
    const QAbstractItemModel* m =
        janela->findChild<QTableView*>(QStringLiteral("cxGrid1DBTableView1"))->model();
    // Joins the pre-labels in the order of the rows, so one comparison checks both which boxes are
    // listed and how they are sorted.
    const auto preEtiquetas = [&] {
        QStringList l;
        for (int r = 0; r < m->rowCount(); ++r)
            l << m->index(r, 1).data().toString();
        return l.join(QLatin1Char(' ')).toStdString();
    };

    ASSERT_TRUE(enviar(registro(1001, 3000000001, 5, 15000)).startsWith(QLatin1String("200")));
    // Leaves three seconds to the change of day. The second box must be answered and listed within
    // them to count as the old day's.
    relogioAs("04:59:57");
    ASSERT_TRUE(enviar(registro(1001, 3000000002, 5, 15100)).startsWith(QLatin1String("200")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return m->rowCount() == 2; }, 5000)) << preEtiquetas();
    EXPECT_EQ(data->date(), hoje.addDays(-1));

    // Five o'clock passes with no box: the grid is the new day's, empty, and the date says so.
    EXPECT_TRUE(QTest::qWaitFor([&] { return data->date() == hoje; }, 20000))
        << data->date().toString(Qt::ISODate).toStdString();
    // Read without a wait: once the date has moved, the old day's rows must already be gone.
    EXPECT_EQ(m->rowCount(), 0) << preEtiquetas();

    ASSERT_TRUE(enviar(registro(1001, 3000000003, 5, 15000)).startsWith(QLatin1String("200")));
    ASSERT_TRUE(enviar(registro(1001, 3000000001, 5, 15500)).startsWith(QLatin1String("400"))); // used again
    ASSERT_TRUE(QTest::qWaitFor([&] { return m->rowCount() == 2; }, 5000)) << preEtiquetas();
    // The newest box comes first. Pre-label 3000000001 was used on the old day, and its rejection
    // is a new record of the new day, so it stands above 3000000003.
    EXPECT_EQ(preEtiquetas(), "3000000001 3000000003");
    EXPECT_TRUE(m->index(0, 10).data().toString().startsWith(QLatin1String("ERROR_0005")));
    EXPECT_EQ(data->date(), hoje);
    if (const QString pasta = qEnvironmentVariable("KORVA_TEST_SHOTS"); !pasta.isEmpty())
        janela->grab().save(
            QStringLiteral("%1/monitor-novo-dia-%2.png").arg(pasta).arg(janela->screen()->size().width()));

    // The operator's look at the old day, once stopped: its two boxes, by their production day.
    janela->findChild<QPushButton*>(QStringLiteral("btnInicio"))->click();
    EXPECT_TRUE(QTest::qWaitFor([&] { return janela->threadsAtivas() == 0; }, 15000));
    data->setDate(hoje.addDays(-1));
    janela->btnatualizarClick();
    // The grid is read in the background, so the rows are compared only after gradeLendo reports
    // the end; before that they could still be the new day's.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !janela->gradeLendo(); }, 10000));
    EXPECT_EQ(preEtiquetas(), "3000000002 3000000001");
}

// A double click on a rejected box's row opens its detail: the whole message, what to do, the error
// table's line, and the record text the controller sent, within the screen.
TEST_F(MonitorTela, DuploCliqueAbreODetalheDaCaixa) {
    janela = std::make_unique<TF_ProducaoAutomatizada>();
    janela->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(janela.get()));
    ASSERT_TRUE(janela->selecionarLinha(3));
    janela->findChild<QPushButton*>(QStringLiteral("btnInicio"))->click();
    controlador.connectToHost(QHostAddress::LocalHost, quint16(porta));
    ASSERT_TRUE(controlador.waitForConnected(5000));
    // Kept in a variable because the detail must show this very text again, character for
    // character.
    const QString leve = registro(1001, 3000000002, 5, 5000);
    ASSERT_TRUE(enviar(registro(1001, 3000000001, 5, 15000)).startsWith(QLatin1String("200")));
    ASSERT_TRUE(enviar(leve).startsWith(QLatin1String("400")));
    auto* grade = janela->findChild<QTableView*>(QStringLiteral("cxGrid1DBTableView1"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return grade->model()->rowCount() == 2; }, 5000));

    // The texts are copied out while the detail is open. The checks below run after it has been
    // answered and no longer depend on its labels.
    struct Visto {
        QString mensagem, orientacao, tabela, registro, linha;
        QRect janela;
    } visto;
    // Takes the place of the dialog service for the rest of the test and puts the former one back
    // when destroyed. show runs the test's own steps while the detail is waiting for an answer,
    // then returns Cancel, so the double click does not block.
    struct Servico : DialogService {
        DialogService* anterior = setDialogService(this);
        std::function<void()> aoMostrar;
        std::vector<DialogRequest> pedidos;
        ~Servico() override { setDialogService(anterior); }
        int show(const DialogRequest& r) override {
            pedidos.push_back(r);
            if (aoMostrar) aoMostrar();
            return DialogButton::Cancel;
        }
    } servico;
    servico.aoMostrar = [&] {
        QWidget* d = janelaModalAtual();
        ASSERT_NE(d, nullptr);
        // Shown here so that the detail has a real layout and frame, which the check against the
        // screen needs.
        d->show();
        const auto texto = [&](const char* nome) {
            return d->findChild<QLabel*>(QLatin1String(nome))->text();
        };
        // The record's text is read after the detail opens. Until it arrives the label says
        // "lendo...", and copying it then would compare the placeholder.
        EXPECT_TRUE(
            QTest::qWaitFor([&] { return texto("lblRegistro") != QStringLiteral("lendo..."); }, 10000));
        // The values are assigned by position, so their order must remain that of the fields in
        // Visto; five are texts, and a swap would still compile.
        visto = {texto("lblMensagem"), texto("lblOrientacao"), texto("lblTabelaErros"),
                 texto("lblRegistro"), texto("lblLinha"),      d->frameGeometry()};
        if (const QString pasta = qEnvironmentVariable("KORVA_TEST_SHOTS"); !pasta.isEmpty())
            d->grab().save(
                QStringLiteral("%1/monitor-detalhe-%2.png").arg(pasta).arg(janela->screen()->size().width()));
    };
    const QRect linha = grade->visualRect(grade->model()->index(0, 3));       // newest first: the light box
    QTest::mousePress(grade->viewport(), Qt::LeftButton, {}, linha.center()); // a double click's first press
    QTest::mouseDClick(grade->viewport(), Qt::LeftButton, {}, linha.center());
    // No wait is needed, as the detail is opened and answered while the double click is being
    // handled. A count of one also shows that the first press alone opened nothing.
    ASSERT_EQ(servico.pedidos.size(), 1u);
    EXPECT_EQ(servico.pedidos[0].kind, QStringLiteral("detalhe_caixa"));
    EXPECT_EQ(visto.mensagem, QStringLiteral("ERROR_0008: Peso abaixo do permitido"));
    EXPECT_TRUE(visto.orientacao.contains(QStringLiteral("peso mínimo"))) << visto.orientacao.toStdString();
    EXPECT_TRUE(visto.tabela.contains(QStringLiteral("ERROR_0008 - Peso abaixo do permitido")))
        << visto.tabela.toStdString();
    EXPECT_EQ(visto.registro, leve);
    EXPECT_EQ(visto.linha, QStringLiteral("Linha 3 - Torfresma"));
    EXPECT_TRUE(janela->screen()->availableGeometry().contains(visto.janela))
        << visto.janela.width() << "x" << visto.janela.height();
    EXPECT_TRUE(servico.pedidos[0].text.contains(QStringLiteral("Serial: 3000000002")))
        << servico.pedidos[0].text.toStdString();

    janela->findChild<QPushButton*>(QStringLiteral("btnInicio"))->click();
    EXPECT_TRUE(QTest::qWaitFor([&] { return janela->threadsAtivas() == 0; }, 15000));
}

// The whole status text is read on both screens: its size shrinks to fit a long one, down to 14 px.
TEST_F(MonitorTela, TextoDeStatusInteiroNaTela) {
    QTcpServer controladorAplipack;
    ASSERT_TRUE(controladorAplipack.listen(QHostAddress::LocalHost, 0));
    plant.exec("update korva_pcp.linha_producao set port_automatizacao = " +
               std::to_string(controladorAplipack.serverPort()) + " where id_linha_producao = 2");
    janela = std::make_unique<TF_ProducaoAutomatizada>();
    janela->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(janela.get()));
    const QRect tela = janela->screen()->availableGeometry();
    ASSERT_TRUE(QTest::qWaitFor([&] { return janela->frameGeometry().width() == tela.width(); }, 5000));
    auto* status = janela->findChild<QLineEdit*>(QStringLiteral("edtprogresso"));
    // Measures the text with the font in use and leaves 8 px free: a field 600 px wide may hold at
    // most 592 px of text. It is called for the idle text and again for the long one.
    const auto inteiro = [&] {
        const QString texto = status->text();
        EXPECT_GE(status->font().pixelSize(), 14) << texto.toStdString();
        EXPECT_LE(QFontMetrics(status->font()).horizontalAdvance(texto), status->width() - 8)
            << texto.toStdString() << " at " << status->font().pixelSize() << " px in " << status->width();
    };
    inteiro();
    ASSERT_TRUE(janela->selecionarLinha(2));
    janela->findChild<QPushButton*>(QStringLiteral("btnInicio"))->click();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return status->text() == QStringLiteral("ERP Disponível - Aguardando Retorno Server Aplipack...");
        },
        10000))
        << status->text().toStdString();
    inteiro();
    verificarTela(janela->width(), "a long status");
    if (const QString pasta = qEnvironmentVariable("KORVA_TEST_SHOTS"); !pasta.isEmpty())
        janela->grab().save(QStringLiteral("%1/monitor-status-%2.png").arg(pasta).arg(tela.width()));
    janela->findChild<QPushButton*>(QStringLiteral("btnInicio"))->click();
    EXPECT_TRUE(QTest::qWaitFor([&] { return janela->threadsAtivas() == 0; }, 15000));
    EXPECT_EQ(status->text(), QStringLiteral("Parado"));
    // The size has to grow back as well as shrink. Otherwise a single long status would leave all
    // the later ones small.
    EXPECT_EQ(status->font().pixelSize(), 32) << "a short text takes the large size again";
}

} // namespace
} // namespace korva
