/*
 * Exercises the error window against a plant database and a dialog service that records requests
 * instead of waiting for an operator. An error goes into Translate, directly or through the
 * unhandled-error handler; the tests then compare the recorded text with the raw text kept in
 * sMensagemTecnica. Accounting errors take another path, which lists the pending rows and
 * afterwards clears them. The last test runs the real window with simulated keys.
 */
#include "dialogs_support.h"

#include "dialogs/U_Erro.h"
#include "dialogs/U_ProcessarContabilizacaoInconsistencia.h"
#include "platform/errors.h"

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QPlainTextEdit>
#include <QStandardItemModel>
#include <QTimer>

#include <thread>

using namespace korva;

namespace {

// The raw server text and, below it, the wording expected on screen in its place.
const QString duplicada =
    QStringLiteral("ERROR:  duplicate key value violates unique constraint \"lote_entrada_pkey\"");
const QString redacao = QStringLiteral("Registro já cadastrado.\nVerifique os dados informados.");

// The service is declared before the window, so it is constructed first and destroyed last.
class Erro : public PlantaDialogos {
protected:
    // Adds one pending row with a fixed company, key and document, so tests differ only in date,
    // species and description. The values are pasted into the statement as they are, so they must
    // not contain an apostrophe.
    void pendente(const char* data, const char* especie, const std::string& descricao) {
        plant.exec(std::string("insert into korva_fis.inconsistencia_pendente "
                               "(codigo_empresa, data, chave, especie, documento, descricao_erro) values (1, '") +
                   data + "', 77, '" + especie + "', 'NF 12', '" + descricao + "')");
    }
    int pendentes() { return std::stoi(plant.scalar("select count(*) from korva_fis.inconsistencia_pendente")); }

    ServicoTeste servico;
    TF_Erro janela;
};

} // namespace

TEST_F(Erro, ShowsTheOperatorsWordingOrTheRawTextAndKeepsTheRawOne) {
    struct Caso {
        QString bruta;
        QString exibida;
    };
    const Caso casos[] = {
        {duplicada, redacao},
        {QStringLiteral("falha desconhecida 42"), QStringLiteral("falha desconhecida 42")},
        // The accounting marker counts only in capitals.
        {QStringLiteral("ctb_online: lançamento sem conta"), QStringLiteral("ctb_online: lançamento sem conta")},
    };
    for (const Caso& c : casos) {
        // Emptied for each case, so that the count below speaks of this case alone.
        servico.shown.clear();
        janela.Translate(c.bruta);
        // An ASSERT, because the lines below index shown[0] and must not run on an empty list.
        ASSERT_EQ(servico.shown.size(), 1u) << c.bruta.toStdString();
        EXPECT_EQ(servico.shown[0].kind, QStringLiteral("erro"));
        EXPECT_EQ(servico.shown[0].caption, QStringLiteral("Mensagem"));
        EXPECT_EQ(servico.shown[0].text, c.exibida);
        EXPECT_EQ(janela.Memo1->toPlainText(), c.exibida);
        EXPECT_EQ(janela.sMensagemTecnica, c.bruta);
    }
}

// A statement the server refuses reaches the window through the application's handler in the operator's
// words (the plant's own wording when it has one), with the server's text under "Detalhes:"; the
// technical copy keeps the server's text and its SQLSTATE. An error that is no database's is shown as
// before.
TEST_F(Erro, DatabaseErrorsInTheOperatorsWordsWithTheServersTextUnderDetails) {
    // One row with id 1 is enough to make the last case collide. Its constraint has another name
    // than the one in duplicada, yet the same wording is expected, so that wording does not hang
    // on the constraint's name.
    plant.exec("create table public.unica (id numeric primary key)");
    plant.exec("insert into public.unica values (1)");
    struct Caso {
        const char* sql;
        QString palavras; // the start of what the operator reads
        QString estado;
    };
    const Caso casos[] = {
        {"select * from korva_pcp.tabela_que_nao_existe",
         QStringLiteral("O banco de dados não tem uma tabela que o sistema usa"), QStringLiteral("42P01")},
        {"select coluna_que_nao_existe from korva_pcp.linha_producao",
         QStringLiteral("O banco de dados não tem uma coluna que o sistema usa"), QStringLiteral("42703")},
        {"select 1 / 0", QStringLiteral("Valor inválido para o banco de dados."), QStringLiteral("22012")},
        {"insert into public.unica values (1)", redacao, QStringLiteral("23505")}, // the plant's wording
    };
    // Errors leaving guarded arrive here, as they would in the running application.
    setUnhandledErrorHandler([&](const UnhandledError& e) { janela.Translate(e); });
    for (const Caso& c : casos) {
        servico.shown.clear();
        QString servidor;
        guarded([&] {
            db::Query q;
            q.setSql(QString::fromUtf8(c.sql));
            try {
                // The server's text is noted on the way and the error rethrown; swallowed here, it
                // would never reach the handler and nothing would be shown.
                q.open();
            } catch (const DatabaseError& e) {
                servidor = e.message();
                throw;
            }
        });
        ASSERT_EQ(servico.shown.size(), 1u) << c.sql;
        const QString texto = servico.shown[0].text;
        EXPECT_TRUE(texto.startsWith(c.palavras)) << texto.toStdString();
        // The text must end with the server's message, so nothing may follow the details. The
        // middle is left unchecked, since the case gives only the start of the wording.
        EXPECT_TRUE(texto.endsWith(QStringLiteral("\n\nDetalhes:\n") + servidor)) << texto.toStdString();
        EXPECT_FALSE(servidor.isEmpty());
        EXPECT_EQ(janela.sMensagemTecnica, servidor + QStringLiteral(" (SQLSTATE %1)").arg(c.estado));
    }
    // Our own texts stay as they are: a lost connection, and an error of no database.
    servico.shown.clear();
    // Although it carries an SQLSTATE, this one must come out without the "Detalhes:" part.
    janela.Translate(UnhandledError{QStringLiteral("Conexão com o banco de dados perdida"),
                                    QStringLiteral("08006"), true});
    guarded([] { throw Error(QStringLiteral("Tipo de dado inválido!")); });
    ASSERT_EQ(servico.shown.size(), 2u);
    EXPECT_EQ(servico.shown[0].text, QStringLiteral("Conexão com o banco de dados perdida"));
    EXPECT_EQ(servico.shown[1].text, QStringLiteral("Tipo de dado inválido!"));
    // The handler refers to this test's window, so it is removed before the window is destroyed.
    setUnhandledErrorHandler(nullptr);
}

TEST_F(Erro, CopiesTheShownAndTheTechnicalMessage) {
    struct Caso {
        QString bruta;
        QString copia;
    };
    const Caso casos[] = {
        {duplicada, QStringLiteral("****** Mensagem Exibida ******\n") + redacao +
                        QStringLiteral("\n\n****** Mensagem Técnica ******\n") + duplicada + QStringLiteral("\n")},
        {QStringLiteral("sem tradução"),
         QStringLiteral("****** Mensagem Exibida ******\nsem tradução\n\n****** Mensagem Técnica ******\n"
                        "sem tradução\n")},
    };
    for (const Caso& c : casos) {
        janela.Translate(c.bruta);
        // Triggers the copy action itself; the clipboard must then hold both messages under their
        // headings, even when the two are the same.
        janela.Copiarinformaestcnicas1->trigger();
        EXPECT_EQ(QApplication::clipboard()->text(), c.copia);
    }
    // An empty wording: the memo's line is empty.
    plant.exec("insert into korva.mensagem_erro values (99, 'texto sem redação', '')");
    janela.Translate(QStringLiteral("texto sem redação"));
    janela.Copiarinformaestcnicas1->trigger();
    // Of the empty entries, the first is the memo's empty line, the second the blank line between
    // the sections, and the last comes from the closing line break.
    EXPECT_EQ(QApplication::clipboard()->text().split(QLatin1Char('\n')),
              (QStringList{QStringLiteral("****** Mensagem Exibida ******"), QString(), QString(),
                           QStringLiteral("****** Mensagem Técnica ******"), QStringLiteral("texto sem redação"),
                           QString()}));
}

TEST_F(Erro, WithoutTheDatabaseTheRawTextIsShown) {
    // Ends the server process behind handle's connection; the plant connection stays usable for
    // the check that follows.
    plant.exec("select pg_terminate_backend(" + std::to_string(PQbackendPID(handle.get())) + ")");
    // pg_terminate_backend only signals the process and may return before it is gone, so the test
    // waits until the server no longer lists it.
    ASSERT_TRUE(esperar([&] {
        return plant.scalar("select count(*) from pg_stat_activity where pid = " +
                            std::to_string(PQbackendPID(handle.get()))) == "0";
    }));
    janela.Translate(duplicada);
    // Exactly one message: the failed lookup must not add an error of its own.
    ASSERT_EQ(servico.shown.size(), 1u);
    EXPECT_EQ(servico.shown[0].text, duplicada);
    EXPECT_EQ(janela.sMensagemTecnica, duplicada);
}

TEST_F(Erro, ASecondErrorWaitsForTheFirstToBeClosed) {
    // Raises the second error from inside the display of the first. The test on "primeiro" stops
    // the second message from raising another.
    servico.aoMostrar = [&](const DialogRequest& r) {
        if (r.text == QStringLiteral("primeiro")) janela.Translate(QStringLiteral("segundo"));
        return int(DialogButton::Ok);
    };
    janela.Translate(QStringLiteral("primeiro"));
    ASSERT_EQ(servico.shown.size(), 2u);
    EXPECT_EQ(servico.shown[0].text, QStringLiteral("primeiro"));
    EXPECT_EQ(servico.shown[1].text, QStringLiteral("segundo"));
    // Both were shown, but never one on top of the other.
    EXPECT_EQ(servico.profundidadeMaxima, 1);
}

TEST_F(Erro, AccountingErrorListsThePendingInconsistenciesThenResetsThem) {
    // Longer than the list shows: 300 characters go in and 250 are expected back.
    const std::string longa(300, 'x');
    // Inserted out of order. The row of 4 March must come first; the other two share date and
    // time, and CTE is expected before NFS although it was inserted later.
    pendente("2026-03-05 10:00:00", "NFS", "segunda");
    pendente("2026-03-04 09:00:00", "NFE", longa);
    pendente("2026-03-05 10:00:00", "CTE", "primeira do dia 5");
    struct Visto {
        QStringList especies;
        QString descricaoLonga;
        QString rodape;
        QString titulo;
    } visto;
    // The list is read while its window is open, since this callback is the only moment the test
    // can reach it. The values are copied into visto and checked after Translate returns.
    servico.aoMostrar = [&](const DialogRequest& r) {
        auto* lista = qobject_cast<TF_ProcessarContabilizacaoInconsistencia*>(janelaModalAtual());
        if (r.kind == QStringLiteral("inconsistencia") && lista) {
            for (int i = 0; i < lista->DS_Inconsistencia->rowCount(); ++i)
                visto.especies << lista->DS_Inconsistencia->item(i, 3)->text();
            visto.descricaoLonga = lista->DS_Inconsistencia->item(0, 5)->text();
            visto.rodape = lista->cxGrid1Rodape->text();
            visto.titulo = lista->windowTitle();
        }
        return int(DialogButton::Ok);
    };
    // The marker sits in the middle of the text and is still recognised. The single request is the
    // list, so no ordinary error message accompanies it.
    janela.Translate(QStringLiteral("ORA-20001: CTB_ONLINE conta inexistente"));
    ASSERT_EQ(servico.shown.size(), 1u);
    EXPECT_EQ(servico.shown[0].kind, QStringLiteral("inconsistencia"));
    EXPECT_EQ(visto.titulo, QStringLiteral("Inconsistências Contábeis"));
    EXPECT_EQ(visto.especies, (QStringList{"NFE", "CTE", "NFS"}));
    EXPECT_EQ(visto.descricaoLonga, QString(250, QLatin1Char('x')));
    EXPECT_EQ(visto.rodape, QStringLiteral("Total:3"));
    EXPECT_EQ(pendentes(), 0);
    EXPECT_EQ(valorBiblioteca(QStringLiteral("select count(*) from korva_fis.inconsistencia_contabilizacao")),
              QStringLiteral("0"));
}

TEST_F(Erro, AccountingErrorWithNothingPendingShowsNoWindow) {
    // With no pending rows there is nothing to list, and the raw text isn't shown either.
    janela.Translate(QStringLiteral("CTB_ONLINE"));
    EXPECT_TRUE(servico.shown.empty());
}

TEST_F(Erro, WhenTheListCannotBeShownThePendingRowsStay) {
    pendente("2026-03-05 10:00:00", "NFS", "não vista");
    // Makes the display of the list fail, while the error message that follows can still be shown.
    servico.aoMostrar = [&](const DialogRequest& r) -> int {
        if (r.kind == QStringLiteral("inconsistencia")) throw Error(QStringLiteral("janela indisponível"));
        return DialogButton::Ok;
    };
    janela.Translate(QStringLiteral("CTB_ONLINE"));
    // The request for the list is recorded although it failed, so the message about the failure is
    // the second entry.
    ASSERT_EQ(servico.shown.size(), 2u);
    EXPECT_EQ(servico.shown[1].kind, QStringLiteral("erro"));
    EXPECT_EQ(servico.shown[1].text, QStringLiteral("janela indisponível"));
    // Rows the operator hasn't seen must not be cleared; the reset may only follow a display that
    // succeeded.
    EXPECT_EQ(pendentes(), 1);
    EXPECT_EQ(valorBiblioteca(QStringLiteral("select count(*) from korva_fis.inconsistencia_contabilizacao")),
              QStringLiteral("0"));
}

// Runs without the fixture and enters the window's real modal loop.
TEST(ErroJanela, EnterClosesTheWindow) {
    TF_Erro janela;
    janela.Memo1->setPlainText(QStringLiteral("x"));
    bool fechadaPeloTempo = false;
    // Set up before exec, which blocks; the key is sent from inside its event loop. Both timers
    // are tied to the window and lapse with it.
    QTimer::singleShot(200, &janela, [&] {
        // No widget may hold the focus, for instance when the window isn't active; the key then
        // goes to the window itself.
        QWidget* alvo = QApplication::focusWidget() ? QApplication::focusWidget() : &janela;
        QTest::keyClick(alvo, Qt::Key_Return);
    });
    // Closes the window after 8 seconds if the key had no effect, so the test fails instead of
    // hanging.
    QTimer::singleShot(8000, &janela, [&] {
        fechadaPeloTempo = true;
        janela.reject();
    });
    EXPECT_EQ(janela.exec(), QDialog::Accepted);
    EXPECT_FALSE(fechadaPeloTempo);
}
