#include "plugin/versao_esquema.h"
#include "production/ciclo/erros_producao.h"
#include "production/ciclo/thread_leitura.h"
#include "production/monitor/U_ProducaoAutomatizada.h"
#include "production/monitor/modelo_main_table.h"
#include "production/monitor/trava_linha.h"

#include "banco_adotado.h"
#include "lossy_proxy.h"
#include "platform/db/database.h"
#include "platform/db/pq_handles.h"
#include "platform/dialog_service.h"
#include "platform/errors.h"
#include "platform/format.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateEdit>
#include <QElapsedTimer>
#include <QFrame>
#include <QLineEdit>
#include <QLocale>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableView>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTimer>
#include <QWindow>
#include <QtTest/qtestspontaneevent.h>

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

namespace korva {
namespace {

int portaLivre() {
    QTcpServer s;
    s.listen(QHostAddress::LocalHost, 0);
    return s.serverPort();
}

// The monitor on a private plant, shown offscreen, with recorded dialogs.
class Monitor : public test::BancoAdotado {
protected:
    void SetUp() override {
        qputenv("ClientName", "ESTACAO01");
        BancoAdotado::SetUp();
        FormatSettings::global().decimalSeparator = QLatin1Char(',');
        // Labels go to a file: the printer is a link of the line, and the rig's one CUPS queue is stopped
        // at times by the tests that hold it.
        plant.exec("update korva_pcp.parametro_balanca set porta_impressora_1 = '" +
                   etiquetas.filePath(QStringLiteral("etiquetas")).toStdString() + "'");
    }
    void TearDown() override {
        janela.reset();
        BancoAdotado::TearDown();
    }
    void abrir() {
        janela = std::make_unique<TF_ProducaoAutomatizada>();
        janela->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(janela.get()));
    }
    // A close as the window manager sends it (title bar, Alt+F4).
    void fecharPeloSistema() {
        QCloseEvent e;
        QSpontaneKeyEvent::setSpontaneous(&e);
        QCoreApplication::instance()->notify(janela.get(), &e); // sendEvent would clear the mark
    }
    template <class T> T* w(const char* nome) { return janela->findChild<T*>(QLatin1String(nome)); }
    QString status() { return w<QLineEdit>("edtprogresso")->text(); }
    QString botao() { return w<QPushButton>("btnInicio")->text(); }
    bool esperar(const std::function<bool()>& cond, int ms = 10000) {
        return QTest::qWaitFor(cond, ms);
    }
    // The operator's refresh, and its read's end (reads run off the UI thread).
    void atualizar() {
        janela->btnatualizarClick();
        ASSERT_TRUE(esperar([&] { return !janela->gradeLendo(); }));
    }

    QTemporaryDir etiquetas;
    DialogRecorder dialogs;
    std::unique_ptr<TF_ProducaoAutomatizada> janela;
};

TEST_F(Monitor, ListaLinhasDoUsuarioComTodasEEstadoInicial) {
    abrir();
    auto* linhas = w<QComboBox>("DBLookupComboBox1");
    QStringList textos;
    for (int i = 0; i < linhas->count(); ++i) textos << linhas->itemText(i);
    EXPECT_EQ(textos, (QStringList{"Linha 1 - Asuan", "Linha 2 - Aplipack", "Linha 3 - Torfresma",
                                   "Linha 4 - Leitor serial", "TODAS"}));
    EXPECT_EQ(w<QLineEdit>("edtestacao")->text(), QStringLiteral("ESTACAO01"));
    EXPECT_EQ(status(), QStringLiteral("Aguardando iniciar o processo..."));
    EXPECT_EQ(botao(), QStringLiteral("Iniciar"));
    EXPECT_EQ(janela->windowTitle(), QStringLiteral("Produção Automática - Asuan"));
}

// The start panel is ready only with a line, a date and a workstation: no line is chosen when the
// window opens, and a cleared date makes it grey again. F10 does nothing while it is not ready.
TEST_F(Monitor, SemLinhaOuSemDataNaoFicaProntoEF10NaoFazNada) {
    abrir();
    auto* painel = w<QFrame>("pnInicio");
    auto* data = w<QDateEdit>("cxDateEdit1");
    const QColor cinza(0xa0, 0xa0, 0xa4);
    const auto cor = [&] { return painel->palette().color(QPalette::Window); };
    EXPECT_EQ(w<QComboBox>("DBLookupComboBox1")->currentText(), QString());
    EXPECT_FALSE(painel->isEnabled());
    EXPECT_EQ(cor(), cinza);
    QTest::keyClick(janela.get(), Qt::Key_F10);
    EXPECT_EQ(janela->threadAtual(), nullptr);
    EXPECT_EQ(botao(), QStringLiteral("Iniciar"));

    ASSERT_TRUE(janela->selecionarLinha(4));
    EXPECT_TRUE(painel->isEnabled());
    EXPECT_NE(cor(), cinza);

    const QDate dia = data->date();
    data->setFocus();
    QTest::keyClick(data, Qt::Key_Delete);
    EXPECT_TRUE(data->text().trimmed().isEmpty());
    EXPECT_FALSE(painel->isEnabled());
    EXPECT_EQ(cor(), cinza);
    QTest::keyClick(janela.get(), Qt::Key_F10);
    EXPECT_EQ(janela->threadAtual(), nullptr);
    atualizar(); // no date: no records
    EXPECT_EQ(w<QTableView>("cxGrid1DBTableView1")->model()->rowCount(), 0);

    QTest::keyClick(data, Qt::Key_Up); // starts again from the last date
    EXPECT_EQ(data->date(), dia.addDays(1));
    EXPECT_TRUE(painel->isEnabled());
    EXPECT_NE(cor(), cinza);
}

TEST_F(Monitor, TorfresmaEscutaNaPortaEALiberaAoParar) {
    const int porta = portaLivre();
    plant.exec("update korva_pcp.linha_producao set port_automatizacao = " + std::to_string(porta) +
               " where id_linha_producao = 3");
    abrir();
    ASSERT_TRUE(janela->selecionarLinha(3));
    QTest::keyClick(janela.get(), Qt::Key_F10);
    ASSERT_NE(janela->threadAtual(), nullptr);
    EXPECT_EQ(botao(), QStringLiteral("Parar"));
    EXPECT_FALSE(w<QComboBox>("DBLookupComboBox1")->isEnabled());
    QTcpSocket cliente;
    cliente.connectToHost(QHostAddress::LocalHost, quint16(porta));
    EXPECT_TRUE(cliente.waitForConnected(5000));
    EXPECT_TRUE(esperar([&] { return status() == QStringLiteral("ERP Disponível - Aguardando..."); }));

    w<QPushButton>("btnInicio")->click();
    EXPECT_EQ(botao(), QStringLiteral("Iniciar"));
    EXPECT_TRUE(esperar([&] { return janela->threadsAtivas() == 0; }));
    EXPECT_EQ(status(), QStringLiteral("Parado"));
    EXPECT_TRUE(w<QComboBox>("DBLookupComboBox1")->isEnabled());
    QTcpServer outra;
    EXPECT_TRUE(esperar([&] { return outra.listen(QHostAddress::Any, quint16(porta)); }));
}

// A line starts only on the schema version the library is built for; the operator is told which version
// the database holds, which one is needed and what to do.
TEST_F(Monitor, BancoEmOutraVersaoDoEsquemaNaoIniciaALinha) {
    const struct {
        const char* caso;
        std::string sql, desfazer;
        QString mensagem;
        QLocale::Language idioma = QLocale::Portuguese; // the language the data module applied
    } casos[] = {
        {"newer",
         "insert into korva_versao.passo (passo, nome, sha256) values (" +
             std::to_string(kVersaoEsquemaBanco + 1) + ", '9999_depois', repeat('0', 64))",
         "delete from korva_versao.passo where passo > " + std::to_string(kVersaoEsquemaBanco),
         QStringLiteral(
             "ATENÇÃO! O banco de dados da planta está na versão %1 do esquema e este programa pede a "
             "versão %2. O que fazer: instale nesta estação a versão do programa feita para o "
             "esquema %1.")
             .arg(kVersaoEsquemaBanco + 1)
             .arg(kVersaoEsquemaBanco)},
        {"no record", "alter schema korva_versao rename to korva_versao_fora",
         "alter schema korva_versao_fora rename to korva_versao",
         QStringLiteral(
             "ATENÇÃO! O banco de dados da planta não registra a versão do esquema e este programa pede "
             "a versão %1. O que fazer: o administrador do banco roda "
             "/usr/share/korva/plantdb/migrate CONEXÃO, como dono do banco, e a linha é iniciada de "
             "novo.")
             .arg(kVersaoEsquemaBanco)},
        {"newer, in an English session",
         "insert into korva_versao.passo (passo, nome, sha256) values (" +
             std::to_string(kVersaoEsquemaBanco + 1) + ", '9999_depois', repeat('0', 64))",
         "delete from korva_versao.passo where passo > " + std::to_string(kVersaoEsquemaBanco),
         QStringLiteral(
             "ATTENTION! The plant database is at schema version %1 and this program needs version %2. "
             "What to do: install on this station the program's release made for schema %1.")
             .arg(kVersaoEsquemaBanco + 1)
             .arg(kVersaoEsquemaBanco),
         QLocale::English},
    };
    const QLocale antes;
    const int porta = portaLivre();
    plant.exec("update korva_pcp.linha_producao set port_automatizacao = " + std::to_string(porta) +
               " where id_linha_producao = 3");
    abrir();
    ASSERT_TRUE(janela->selecionarLinha(3));
    for (const auto& c : casos) {
        SCOPED_TRACE(c.caso);
        QLocale::setDefault(QLocale(c.idioma));
        plant.exec(c.sql);
        dialogs.shown.clear();
        w<QPushButton>("btnInicio")->click();
        plant.exec(c.desfazer);
        QLocale::setDefault(antes);
        EXPECT_EQ(janela->threadAtual(), nullptr);
        EXPECT_EQ(botao(), QStringLiteral("Iniciar"));
        EXPECT_EQ(status(), QStringLiteral("Parado"));
        ASSERT_EQ(dialogs.shown.size(), 1u);
        EXPECT_EQ(dialogs.shown[0].caption, QStringLiteral(".:: Advertência ::."));
        EXPECT_EQ(dialogs.shown[0].text, c.mensagem);
        QTcpServer porTras; // nothing listens for the controller
        EXPECT_TRUE(porTras.listen(QHostAddress::Any, quint16(porta)));
    }
    // At the version it needs, the same line starts.
    w<QPushButton>("btnInicio")->click();
    EXPECT_NE(janela->threadAtual(), nullptr);
    EXPECT_EQ(botao(), QStringLiteral("Parar"));
    w<QPushButton>("btnInicio")->click();
    EXPECT_TRUE(esperar([&] { return janela->threadsAtivas() == 0; }));
}

// The line's lock lives with the database session: a reset connection (a restart, a failover) takes
// it again, so another station still cannot start the line.
TEST_F(Monitor, TravaDaLinhaTomadaDeNovoAoReconectar) {
    pq::Conn conexao = plant.connect();
    auto base = std::make_unique<db::Database>(QStringLiteral("Trava"));
    base->adoptHandle(conexao.get());
    auto trava = std::make_unique<TravaLinha>(QStringLiteral("Trava"));
    ASSERT_EQ(trava->tomar(3, QStringLiteral("LINHA 3"), QStringLiteral("ESTACAO01")), QString());
    plant.exec("select pg_terminate_backend(" + std::to_string(PQbackendPID(conexao.get())) + ")");
    db::Query q(QStringLiteral("Trava"));
    q.setSql(QStringLiteral("select 1 as um"));
    EXPECT_ANY_THROW(q.open()) << "the statement that finds the session lost fails";
    q.open(); // the connection is reset first
    EXPECT_EQ(plant.scalar("select pg_try_advisory_lock(4801, 3)"), "f");
    EXPECT_TRUE(QString::fromStdString(plant.scalar("select korva.sessao_da_linha(3)"))
                    .startsWith(QStringLiteral("estação ESTACAO01")));
    trava.reset();
    EXPECT_EQ(plant.scalar("select korva.sessao_da_linha(3)"), "");
    base->detachHandle();
}

// The cluster's lock list holds every plant's: a line 3 running on another plant of the same server
// is not this plant's line 3.
TEST_F(Monitor, LinhaDeOutraPlantaDoServidorNaoEDestaPlanta) {
    test::TestPlant outraPlanta;
    const pq::Conn outra = outraPlanta.connect();
    const pq::Result r = pq::exec(outra.get(), "select pg_advisory_lock(4801, 3)");
    ASSERT_EQ(PQresultStatus(r.get()), PGRES_TUPLES_OK) << PQerrorMessage(outra.get());
    EXPECT_EQ(plant.scalar("select korva.sessao_da_linha(3)"), "");
}

// One monitor per line: a line that runs in another session (another station's monitor, here a second
// connection to the same plant) is refused with its station named, and nothing of it is opened; once
// that session ends the line starts here, and the other session is refused in turn until it stops.
TEST_F(Monitor, UmMonitorPorLinhaComOutraSessaoNomeada) {
    const int porta = portaLivre();
    plant.exec("update korva_pcp.linha_producao set port_automatizacao = " + std::to_string(porta) +
               " where id_linha_producao = 3");
    pq::Conn conexaoOutra = plant.connect();
    auto outraBase = std::make_unique<db::Database>(QStringLiteral("Outra"));
    outraBase->adoptHandle(conexaoOutra.get());
    auto outra = std::make_unique<TravaLinha>(QStringLiteral("Outra"));
    ASSERT_EQ(outra->tomar(3, QStringLiteral("LINHA 3"), QStringLiteral("ESTACAO02")), QString());

    abrir();
    ASSERT_TRUE(janela->selecionarLinha(3));
    w<QPushButton>("btnInicio")->click();
    EXPECT_EQ(janela->threadAtual(), nullptr);
    EXPECT_EQ(botao(), QStringLiteral("Iniciar"));
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_TRUE(dialogs.shown[0].text.startsWith(QStringLiteral("ATENÇÃO! A linha ")));
    EXPECT_TRUE(dialogs.shown[0].text.contains(QStringLiteral("(estação ESTACAO02, usuário korva, desde ")))
        << dialogs.shown[0].text.toStdString();
    QTcpServer livre;
    EXPECT_TRUE(livre.listen(QHostAddress::Any, quint16(porta))) << "the refused monitor opened its port";
    livre.close();

    // The other session dies without letting go: its lock and its row go with it.
    outraBase->detachHandle();
    conexaoOutra.reset();
    outra.reset();
    outraBase = std::make_unique<db::Database>(QStringLiteral("Outra"));
    EXPECT_TRUE(esperar([&] {
        w<QPushButton>("btnInicio")->click();
        return janela->threadAtual() != nullptr;
    }));
    EXPECT_EQ(botao(), QStringLiteral("Parar"));

    pq::Conn conexaoTerceira = plant.connect();
    outraBase->adoptHandle(conexaoTerceira.get());
    outra = std::make_unique<TravaLinha>(QStringLiteral("Outra"));
    const QString recusa = outra->tomar(3, QStringLiteral("LINHA 3"), QStringLiteral("ESTACAO02"));
    EXPECT_TRUE(recusa.contains(QStringLiteral("estação ESTACAO01, usuário korva"))) << recusa.toStdString();
    EXPECT_EQ(outra->tomar(4, QStringLiteral("LINHA 4"), QStringLiteral("ESTACAO02")), QString())
        << "another line is free";

    // A second window of this station on the same line is refused too.
    {
        TF_ProducaoAutomatizada segunda;
        segunda.show();
        ASSERT_TRUE(segunda.selecionarLinha(3));
        const auto antes = dialogs.shown.size();
        segunda.findChild<QPushButton*>(QStringLiteral("btnInicio"))->click();
        EXPECT_EQ(segunda.threadAtual(), nullptr);
        ASSERT_EQ(dialogs.shown.size(), antes + 1);
        EXPECT_TRUE(dialogs.shown.back().text.contains(QStringLiteral("outra janela desta estação")));
    }

    w<QPushButton>("btnInicio")->click();
    EXPECT_TRUE(esperar([&] { return janela->threadsAtivas() == 0; }));
    EXPECT_EQ(outra->tomar(3, QStringLiteral("LINHA 3"), QStringLiteral("ESTACAO02")), QString())
        << "a stopped line is free for the other station";
    outra.reset();
    outraBase->detachHandle();
}

TEST_F(Monitor, AplipackConectaAoControlador) {
    QTcpServer controlador;
    ASSERT_TRUE(controlador.listen(QHostAddress::LocalHost, 0));
    plant.exec("update korva_pcp.linha_producao set port_automatizacao = " +
               std::to_string(controlador.serverPort()) + " where id_linha_producao = 2");
    abrir();
    ASSERT_TRUE(janela->selecionarLinha(2));
    w<QPushButton>("btnInicio")->click();
    EXPECT_TRUE(controlador.hasPendingConnections() || controlador.waitForNewConnection(5000));
    EXPECT_TRUE(esperar([&] {
        return status() == QStringLiteral("ERP Disponível - Aguardando Retorno Server Aplipack...");
    }));
    EXPECT_TRUE(dialogs.shown.empty());
}

// "TODAS" with both makers available to the user: the Aplipack client, with the first Aplipack line's
// host and port.
TEST_F(Monitor, TodasUsaOClienteAplipack) {
    QTcpServer controlador;
    ASSERT_TRUE(controlador.listen(QHostAddress::LocalHost, 0));
    plant.exec("update korva_pcp.linha_producao set port_automatizacao = " +
               std::to_string(controlador.serverPort()) + " where id_linha_producao = 2");
    abrir();
    ASSERT_TRUE(janela->selecionarLinha(0));
    w<QPushButton>("btnInicio")->click();
    ASSERT_NE(janela->threadAtual(), nullptr);
    EXPECT_EQ(janela->threadAtual()->fornecedor(), Fornecedor::Aplipack);
    EXPECT_TRUE(controlador.hasPendingConnections() || controlador.waitForNewConnection(5000));
}

// The line runs without its controller, says so, and connects by itself once the controller is up.
TEST_F(Monitor, AplipackInalcancavelAvisaEContinua) {
    const int porta = portaLivre();
    plant.exec("update korva_pcp.linha_producao set port_automatizacao = " + std::to_string(porta) +
               " where id_linha_producao = 2");
    abrir();
    ASSERT_TRUE(janela->selecionarLinha(2));
    w<QPushButton>("btnInicio")->click();
    ASSERT_FALSE(dialogs.shown.empty());
    EXPECT_EQ(dialogs.shown.back().caption, QStringLiteral(".:: Advertência ::."));
    EXPECT_TRUE(esperar([&] {
        return status() == QStringLiteral("Sem conexão com o Server Aplipack - Reconectando...");
    })) << status().toStdString();

    QTcpServer controlador;
    ASSERT_TRUE(controlador.listen(QHostAddress::LocalHost, quint16(porta)));
    EXPECT_TRUE(esperar([&] { return controlador.hasPendingConnections(); }, 30000));
    EXPECT_TRUE(esperar([&] {
        return status() == QStringLiteral("ERP Disponível - Aguardando Retorno Server Aplipack...");
    })) << status().toStdString();
}

// The operator cannot close the window (title bar, window manager) while the line runs; after
// "Parar" it closes. A close asked by the program stops the line and waits for it.
TEST_F(Monitor, FecharRecusadoComLinhaRodandoEAceitoParada) {
    plant.exec("update korva_pcp.linha_producao set port_automatizacao = " + std::to_string(portaLivre()) +
               " where id_linha_producao = 3");
    abrir();
    ASSERT_TRUE(janela->selecionarLinha(3));
    w<QPushButton>("btnInicio")->click();
    ASSERT_NE(janela->threadAtual(), nullptr);
    EXPECT_FALSE(janela->windowHandle()->flags() & Qt::WindowSystemMenuHint);
    dialogs.shown.clear();
    fecharPeloSistema();
    EXPECT_TRUE(janela->isVisible());
    EXPECT_NE(janela->threadAtual(), nullptr);
    EXPECT_EQ(botao(), QStringLiteral("Parar"));
    ASSERT_EQ(dialogs.shown.size(), 1u) << "the refusal says why";
    EXPECT_EQ(dialogs.shown[0].caption, QStringLiteral(".:: Advertência ::."));
    EXPECT_EQ(dialogs.shown[0].text, QStringLiteral("A linha está em produção. Para fechar a janela, pare o "
                                                    "processo com \"Parar\" (F10)."));

    w<QPushButton>("btnInicio")->click();
    EXPECT_TRUE(janela->windowHandle()->flags() & Qt::WindowSystemMenuHint);
    fecharPeloSistema();
    EXPECT_EQ(dialogs.shown.size(), 1u);
    EXPECT_FALSE(janela->isVisible());
    EXPECT_EQ(janela->threadsAtivas(), 0);
}

TEST_F(Monitor, FecharPeloProgramaComLinhaRodandoParaAntes) {
    plant.exec("update korva_pcp.linha_producao set port_automatizacao = " + std::to_string(portaLivre()) +
               " where id_linha_producao = 3");
    abrir();
    ASSERT_TRUE(janela->selecionarLinha(3));
    w<QPushButton>("btnInicio")->click();
    QPointer<TThreadLeitura> t = janela->threadAtual();
    ASSERT_TRUE(t);
    janela->close();
    EXPECT_EQ(janela->threadsAtivas(), 0);
    EXPECT_FALSE(t); // ended and released before the window let go
}

// "Parado" is red in every state: in a window not shown yet, and after a start whose set-up failed.
TEST_F(Monitor, PartidaQueFalhaMostraParadoEmVermelho) {
    plant.exec("update korva_pcp.parametro_balanca set plc_tag_server = '127.0.0.1:" +
               std::to_string(portaLivre()) + "'");
    janela = std::make_unique<TF_ProducaoAutomatizada>();
    auto* progresso = w<QLineEdit>("edtprogresso");
    EXPECT_EQ(status(), QStringLiteral("Parado"));
    EXPECT_EQ(progresso->palette().color(QPalette::Text), QColor(Qt::red));
    janela->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(janela.get()));
    ASSERT_TRUE(janela->selecionarLinha(1)); // an Asuan line whose PLC does not answer
    w<QPushButton>("btnInicio")->click();
    QCoreApplication::processEvents();
    EXPECT_EQ(status(), QStringLiteral("Parado"));
    EXPECT_EQ(progresso->palette().color(QPalette::Text), QColor(Qt::red));
    // The painted text is red.
    const QImage imagem = progresso->grab().toImage();
    bool vermelho = false;
    for (int y = 0; y < imagem.height() && !vermelho; ++y)
        for (int x = 0; x < imagem.width() && !vermelho; ++x) {
            const QColor c = imagem.pixelColor(x, y);
            vermelho = c.red() > 200 && c.green() < 80 && c.blue() < 80;
        }
    EXPECT_TRUE(vermelho);
    EXPECT_EQ(botao(), QStringLiteral("Iniciar"));
    EXPECT_TRUE(w<QFrame>("pnInicio")->isEnabled());
}

TEST_F(Monitor, SemBalancaParametrizadaAvisaENaoInicia) {
    plant.exec("delete from korva_pcp.parametro_balanca_item");
    abrir();
    ASSERT_TRUE(janela->selecionarLinha(4));
    w<QPushButton>("btnInicio")->click();
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0].text,
              QStringLiteral("ATENÇÃO! Não existem balanças parametrizadas. Por favor verifique."));
    EXPECT_EQ(janela->threadAtual(), nullptr);
    EXPECT_EQ(botao(), QStringLiteral("Iniciar"));
}

// The grid colours a row by the code at positions 7-10 of its message when it holds "ERROR".
TEST_F(Monitor, CoresDaGradePorMensagem) {
    struct Caso {
        const char* mensagem; // null: no message
        int cor;              // 0 none, 1 general error, 5 used box
    };
    const Caso casos[] = {
        {"ERROR_0005: Código com etiqueta de caixa gerada (Caixa já utilizada)", 5},
        {"ERROR_0023: Não leitura de pré-etiqueta na Aplipack", 1},
        {"ERROR_9999: Erro geral", 1},
        {"ERROR_0001: x", 1},
        {"   ERROR_0004: leading blanks", 1},
        {"Gerado Lote Entrada", 0},
        {"ERROR_0000: zero", 0},
        {"ERROR_ABCD: not a number", 0},
        {"abcdef0012 ERROR", 1}, // "ERROR" elsewhere: characters 7 to 10 decide all the same
        {"ERRO1 sem o codigo", 0},
        {nullptr, 0},
    };
    int id = 900000;
    for (const auto& c : casos) {
        plant.exec("insert into korva_pcp.producao_automatica (id_producao_automatica, id_linha_producao,"
                   " mensagem_erro) values (" +
                   std::to_string(++id) + ", 4, " + (c.mensagem ? "'" + std::string(c.mensagem) + "'" : "null") +
                   ")");
    }
    abrir();
    ASSERT_TRUE(janela->selecionarLinha(4));
    atualizar();
    auto* grade = w<QTableView>("cxGrid1DBTableView1");
    auto* m = grade->model();
    ASSERT_EQ(m->rowCount(), int(std::size(casos)));
    for (int i = 0; i < m->rowCount(); ++i) {
        const Caso& c = casos[std::size(casos) - 1 - i]; // newest first
        const QVariant fundo = m->index(i, 10).data(Qt::BackgroundRole);
        const QColor esperado = c.cor == 5   ? ModeloMainTable::corCaixaUtilizada
                                : c.cor == 1 ? ModeloMainTable::corErroGeral
                                             : QColor();
        EXPECT_EQ(fundo.isValid() ? fundo.value<QColor>() : QColor(), esperado) << (c.mensagem ? c.mensagem : "null");
        // The message cell may elide: its tooltip holds the whole text.
        EXPECT_EQ(m->index(i, 10).data(Qt::ToolTipRole).toString(),
                  c.mensagem ? QString::fromUtf8(c.mensagem) : QString());
    }
}

TEST_F(Monitor, GradeDeUmaLinhaTodasEOutroDia) {
    const std::string pre = plant.scalar("select min(id_pre_etiqueta) from korva_pcp.pre_etiqueta");
    plant.exec("insert into korva_pcp.producao_automatica (id_producao_automatica, id_linha_producao, id_pre_etiqueta,"
               " mensagem_erro) values (910001, 4, " + pre + ", 'ERROR_0008: Peso abaixo do permitido'),"
               " (910002, null, null, 'ERROR_0004: sem linha'),"
               " (910003, 3, 0, 'ERROR_0004: pré-etiqueta zero')");
    plant.exec("insert into korva_pcp.producao_automatica (id_producao_automatica, id_linha_producao, mensagem_erro,"
               " data_criacao) values (910004, 4, 'ontem', korva.sysdate() - interval '1 day')");
    abrir();
    auto* m = w<QTableView>("cxGrid1DBTableView1")->model();
    ASSERT_TRUE(janela->selecionarLinha(4));
    atualizar();
    ASSERT_EQ(m->rowCount(), 1);
    EXPECT_EQ(m->index(0, 1).data().toString(), QString::fromStdString(pre));
    EXPECT_FALSE(m->index(0, 2).data().toString().isEmpty()); // product code from the pre-label

    ASSERT_TRUE(janela->selecionarLinha(0));
    atualizar();
    EXPECT_EQ(m->rowCount(), 3); // every line, the record without a line and the unknown pre-label

    w<QDateEdit>("cxDateEdit1")->setDate(w<QDateEdit>("cxDateEdit1")->date().addDays(-1));
    atualizar();
    ASSERT_EQ(m->rowCount(), 1);
    EXPECT_EQ(m->index(0, 10).data().toString(), QStringLiteral("ontem"));

    w<QDateEdit>("cxDateEdit1")->setDate(w<QDateEdit>("cxDateEdit1")->date().addDays(-30));
    atualizar();
    EXPECT_EQ(m->rowCount(), 0);
}

TEST_F(Monitor, GradeMostraRegistroConfirmadoForaDaOrdemDasChaves) {
    const std::string pre = plant.scalar("select min(id_pre_etiqueta) from korva_pcp.pre_etiqueta");
    abrir();
    auto* m = w<QTableView>("cxGrid1DBTableView1")->model();
    ASSERT_TRUE(janela->selecionarLinha(4));
    atualizar();
    ASSERT_EQ(m->rowCount(), 0);
    const auto registro = [&](int chave, const char* mensagem) {
        return "insert into korva_pcp.producao_automatica (id_producao_automatica, id_linha_producao, "
               "id_pre_etiqueta, mensagem_erro) values (" +
               std::to_string(chave) + ", 4, " + pre + ", '" + mensagem + "')";
    };
    const auto mensagens = [&] {
        QStringList l;
        for (int i = 0; i < m->rowCount(); ++i)
            l << m->index(i, 10).data().toString();
        return l.join(QLatin1Char(' '));
    };

    // Another station drew the lower key first and commits after this one's record was shown.
    pq::Conn outraEstacao = plant.connect();
    pq::exec(outraEstacao.get(), "begin");
    pq::exec(outraEstacao.get(), registro(920001, "primeiro").c_str());
    plant.exec(registro(920002, "segundo"));
    janela->ExecutaBotaoAtualizar();
    EXPECT_TRUE(esperar([&] { return m->rowCount() == 1; })) << mensagens().toStdString();
    pq::exec(outraEstacao.get(), "commit");
    plant.exec(registro(920003, "terceiro"));
    janela->ExecutaBotaoAtualizar();
    // The rows the last read saw are fetched again with the late one and shown once.
    EXPECT_TRUE(esperar([&] { return m->rowCount() >= 3; })) << mensagens().toStdString();
    EXPECT_EQ(mensagens().toStdString(), "terceiro segundo primeiro");
}

// Boxes back to back put the refresh after them off, never past a second after the first of them.
TEST_F(Monitor, GradeAtualizaEntreCaixasSeguidas) {
    const std::string pre = plant.scalar("select min(id_pre_etiqueta) from korva_pcp.pre_etiqueta");
    abrir();
    auto* m = w<QTableView>("cxGrid1DBTableView1")->model();
    ASSERT_TRUE(janela->selecionarLinha(4));
    atualizar();
    ASSERT_EQ(m->rowCount(), 0);
    plant.exec("insert into korva_pcp.producao_automatica (id_producao_automatica, id_linha_producao, "
               "id_pre_etiqueta, mensagem_erro) values (930001, 4, " +
               pre + ", 'seguida')");
    QElapsedTimer relogio;
    relogio.start();
    while (m->rowCount() == 0 && relogio.elapsed() < 20000) {
        janela->ExecutaBotaoAtualizar(); // a box every 50 ms
        QTest::qWait(50);
    }
    EXPECT_EQ(m->rowCount(), 1);
}

// A dead network holds the grid's reads, never the screen: the refresh asked by the operator and the one
// after a box return at once and the event loop turns while the database does not answer; once it
// answers, the grid has the record.
TEST_F(Monitor, BancoSemRespostaNaoSeguraATela) {
    test::LossyProxy proxy(plant);
    pq::Conn viaProxy(PQconnectdb(proxy.conninfo().c_str()));
    ASSERT_EQ(PQstatus(viaProxy.get()), CONNECTION_OK);
    db.detachHandle();
    db.adoptHandle(viaProxy.get());
    abrir();
    auto* m = w<QTableView>("cxGrid1DBTableView1")->model();
    ASSERT_TRUE(janela->selecionarLinha(4));
    atualizar();
    ASSERT_EQ(m->rowCount(), 0);
    plant.exec("insert into korva_pcp.producao_automatica (id_producao_automatica, id_linha_producao,"
               " mensagem_erro) values (940001, 4, 'ERROR_0002: Não leitura de peso na balança')");

    proxy.stall(true);
    // Should the screen wait for the database after all, the network comes back on its own later and
    // the test says so.
    std::promise<void> fim;
    std::atomic<bool> voltou{false};
    std::thread rede([&, f = fim.get_future()] {
        f.wait_for(std::chrono::seconds(30));
        voltou = true;
        proxy.stall(false);
    });
    janela->btnatualizarClick();
    janela->ExecutaBotaoAtualizar();
    bool tique = false;
    QTimer::singleShot(300, [&] { tique = true; }); // past the refresh after a box, which waits 150 ms
    EXPECT_TRUE(esperar([&] { return tique; }, 5000));
    EXPECT_FALSE(voltou) << "the screen waited for the database";
    EXPECT_TRUE(janela->gradeLendo());
    EXPECT_EQ(m->rowCount(), 0);
    fim.set_value();
    rede.join();
    EXPECT_TRUE(esperar([&] { return !janela->gradeLendo() && m->rowCount() == 1; }));
    janela.reset();
    db.detachHandle();
    db.adoptHandle(handle.get());
}

// The log panel keeps its last lines only: a line running all day with it on must not fill the memory.
TEST_F(Monitor, LogGuardaSoAsUltimasLinhas) {
    abrir();
    w<QCheckBox>("cbMonitorar")->setChecked(true);
    auto* log = w<QPlainTextEdit>("mmMonitorar");
    const int total = TF_ProducaoAutomatizada::kLinhasLog + 500;
    for (int i = 1; i <= total; ++i)
        janela->Monitoragem(QStringLiteral("passo %1").arg(i));
    EXPECT_EQ(log->blockCount(), TF_ProducaoAutomatizada::kLinhasLog);
    EXPECT_TRUE(log->document()->firstBlock().text().endsWith(QStringLiteral(": passo 501")));
    EXPECT_TRUE(log->document()->lastBlock().text().endsWith(QStringLiteral(": passo %1").arg(total)));
}

// A window whose opening failed (here the line list's statement) says so once, offers no start and no
// refresh, and asks to be reopened; it closes as usual.
TEST_F(Monitor, AberturaQueFalhaNaoOfereceIniciarEPedeParaReabrir) {
    QStringList erros;
    setUnhandledErrorHandler([&](const QString& m) { erros << m; });
    plant.exec("alter table korva_pcp.linha_producao rename to linha_producao_fora");
    abrir();
    plant.exec("alter table korva_pcp.linha_producao_fora rename to linha_producao");
    EXPECT_EQ(erros.size(), 1) << erros.join(QLatin1Char('\n')).toStdString();
    EXPECT_FALSE(w<QFrame>("pnInicio")->isEnabled());
    EXPECT_EQ(botao(), QStringLiteral("Reabra a\njanela"));
    EXPECT_EQ(status(), QStringLiteral("Falha ao abrir a janela"));
    EXPECT_FALSE(w<QPushButton>("btnatualizar")->isEnabled());
    EXPECT_FALSE(w<QComboBox>("DBLookupComboBox1")->isEnabled());

    QTest::keyClick(janela.get(), Qt::Key_F10);
    w<QPushButton>("btnInicio")->click();
    janela->btnInicioClick();
    janela->btnatualizarClick();
    EXPECT_EQ(janela->threadAtual(), nullptr);
    EXPECT_EQ(erros.size(), 1) << "no stale error again";
    EXPECT_TRUE(dialogs.shown.empty());
    EXPECT_EQ(status(), QStringLiteral("Falha ao abrir a janela"));
    setUnhandledErrorHandler({});

    fecharPeloSistema();
    EXPECT_FALSE(janela->isVisible());
}

} // namespace
} // namespace korva
