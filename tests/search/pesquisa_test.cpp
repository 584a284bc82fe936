/*
 * Drives the search dialogs as a user would, against a real database with six known products, and
 * checks the rows, the generated command, the returned value and the errors. Open() blocks until
 * its dialog closes, so a test first builds a Roteiro whose script will run inside that call, then
 * calls Open() and checks what the script left in local variables. Errors that no caller catches
 * land in the fixture's erros, and message boxes in dialogs. Row counts throughout rest on the
 * four demo products plus the two that SetUp() inserts.
 */
#include "banco_adotado.h"
#include "platform/db/database.h"
#include "platform/dialog_service.h"
#include "platform/errors.h"
#include "printers.h"
#include "search/C_PesquisaGlobal.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableView>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

using namespace korva;

namespace {

// Runs the script once the modal dialog is up (Open blocks in exec); a dialog left open is cancelled
// after a long wait, so a failing script cannot hang the run.
class Roteiro {
public:
    // Polls every 10 ms, because nothing after Open() runs until the dialog closes. The timer's
    // lambda keeps this object's address, so a Roteiro must stay where it was built, and it must
    // be declared after its dialog so that it is destroyed first.
    Roteiro(QDialog& d, std::function<void()> acao) : timer_(new QTimer(&d)) {
        relogio_.start();
        timer_->setInterval(10);
        QObject::connect(timer_, &QTimer::timeout, &d, [this, &d, acao] {
            if (d.isVisible() && !feito_) {
                // Set before any event is processed: processEvents() and the script's own clicks
                // can let the timer fire again, and the script must not start twice.
                feito_ = true;
                QCoreApplication::processEvents(); // what the dialog queued on showing
                // The queued events may already have closed the dialog, for instance when its
                // first search finds a single row. The script is then skipped, though executado()
                // still answers true.
                if (d.isVisible()) acao();
            } else if (d.isVisible() && relogio_.elapsed() > 60000) {
                d.reject();
            }
        });
        timer_->start();
    }
    // Deleting the timer drops its connection, so no later tick can reach a dead Roteiro, and the
    // same dialog can be opened again with a new one.
    ~Roteiro() { delete timer_; }
    bool executado() const { return feito_; }

private:
    QTimer* timer_;
    QElapsedTimer relogio_;
    bool feito_ = false;
};

// Reads the text as the grid displays it, not the raw database value, so numbers and dates come in
// the grid's format. Both indexes start at 0, unlike the field numbers given to Open().
QString celula(TF_PesquisaBase& d, int linha, int coluna) {
    return d.DBGrid1->model()->index(linha, coluna).data().toString();
}

// Lists a column from top to bottom in the grid's present order, which is how the sorting tests
// see the effect of a title click.
QStringList coluna(TF_PesquisaBase& d, int c) {
    QStringList l;
    for (int r = 0; r < d.DBGrid1->model()->rowCount(); ++r)
        l << celula(d, r, c);
    return l;
}

// Clicks the middle of the title, away from the borders where a press would start resizing the
// column.
void clicarTitulo(TF_PesquisaBase& d, int coluna) {
    QHeaderView* h = d.DBGrid1->horizontalHeader();
    QTest::mouseClick(h->viewport(), Qt::LeftButton, {},
                      QPoint(h->sectionViewportPosition(coluna) + h->sectionSize(coluna) / 2, h->height() / 2));
}

enum class Modo { Mai, Min, Ide };

// Fills in the whole search line and presses Enter. Both names must match the combo entries
// exactly, case included: findText() gives -1 for a missing one, which leaves the combo with
// nothing selected. On return the search has run, and a dialog that confirms a single row may
// already be closed.
void pesquisar(TF_PesquisaBase& d, const QString& nomeColuna, const QString& operador, Modo modo,
               const QString& texto) {
    d.ComboBox1->setCurrentIndex(d.ComboBox1->findText(nomeColuna));
    d.ComboBox2->setCurrentIndex(d.ComboBox2->findText(operador));
    (modo == Modo::Mai ? d.RadioMaiuscula : modo == Modo::Min ? d.RadioMinuscula : d.RadioIdentico)
        ->setChecked(true);
    d.Word_Search->setText(texto);
    d.Word_Search->setFocus(); // where the user types; Enter elsewhere is another key
    QTest::keyClick(d.Word_Search, Qt::Key_Return);
}

QStringList itens(QComboBox* c) {
    QStringList l;
    for (int i = 0; i < c->count(); ++i)
        l << c->itemText(i);
    return l;
}

// Field numbers for Open() count from 1 here: 1 is the code, 2 the description, 3 the weight. The
// due date is computed so that a date column exists with known values: 30 days give 31/01/2026 and
// 45 days give 15/02/2026.
const QString produtos = QStringLiteral(
    "select codigo_produto, descricao, peso_liquido, dias_validade,\n"
    "       date '2026-01-01' + dias_validade::int as vencimento, ativo\n"
    "  from korva_ven.produto");

} // namespace

// The demo plant's products, plus an inactive one with a quote and one with a "%" in the description.
class Pesquisa : public test::BancoAdotado {
protected:
    // The base class goes first because plant is used right after it. The handler stores messages
    // in erros, so a failed search can be checked by the test.
    void SetUp() override {
        BancoAdotado::SetUp();
        plant.exec("insert into korva_ven.produto (sequencial_produto, codigo_produto, descricao, ativo, "
                   "peso_liquido, dias_validade) values "
                   "(5, '1005', 'Língua bovina d''Oeste', 0, 1.5, 10), "
                   "(6, '1006', 'Acém 100% magro', 1, 2.25, 20)");
        setUnhandledErrorHandler([this](const QString& m) { erros << m; });
    }
    // The handler holds the fixture's address and has to go before the fixture does.
    void TearDown() override {
        setUnhandledErrorHandler(nullptr);
        BancoAdotado::TearDown();
    }
    // Counts the table itself through plant, apart from any dialog's query, to show whether a
    // search changed the data.
    int produtosNoBanco() { return std::stoi(plant.scalar("select count(*) from korva_ven.produto")); }

    DialogRecorder dialogs;
    QStringList erros;
};

TEST_F(Pesquisa, OperatorCaseModeAndColumnTypeFindTheRowsWithTheTextAlwaysBound) {
    struct Caso {
        const char* coluna;
        const char* operador;
        Modo modo;
        QString texto;
        int linhas;
    };
    // Each row gives column, operator, case mode, text typed and rows expected. The modes differ
    // in how case is treated: "VÁCUO" in Min still finds the lower-case ending, while "BOVINA" in
    // Ide finds nothing. Text is trimmed, so "  pic " finds Picanha. Numbers take a decimal comma,
    // and comparisons follow the column's type: 365 >= 45 holds as numbers though "365" sorts
    // before "45" as text.
    const Caso casos[] = {
        {"DESCRICAO", "Contendo", Modo::Mai, QStringLiteral("bovina"), 4},
        {"DESCRICAO", "Contendo", Modo::Ide, QStringLiteral("bovina"), 4},
        {"DESCRICAO", "Contendo", Modo::Ide, QStringLiteral("BOVINA"), 0},
        {"DESCRICAO", "Iniciado", Modo::Mai, QStringLiteral("  pic "), 1},
        {"DESCRICAO", "Finalizado", Modo::Min, QStringLiteral("VÁCUO"), 1},
        {"DESCRICAO", "Finalizado", Modo::Mai, QStringLiteral("vácuo"), 1},
        {"DESCRICAO", "Contendo", Modo::Mai, QStringLiteral("d'oeste"), 1},
        {"DESCRICAO", "Contendo", Modo::Mai, QStringLiteral("x' or '1'='1"), 0},
        {"DESCRICAO", "Contendo", Modo::Mai, QStringLiteral("'; delete from korva_ven.produto; --"), 0},
        {"DESCRICAO", "Contendo", Modo::Mai, QStringLiteral("bovin_"), 5}, // "_" stays a wildcard
        {"DESCRICAO", "Iniciado", Modo::Mai, QStringLiteral("c%bovin"), 2}, // so does "%"
        {"DESCRICAO", "=", Modo::Mai, QStringLiteral("acém 100% magro"), 1},
        {"CODIGO_PRODUTO", "<>", Modo::Mai, QStringLiteral("1001"), 5},
        {"CODIGO_PRODUTO", ">", Modo::Ide, QStringLiteral("1004"), 2},
        {"PESO_LIQUIDO", "=", Modo::Ide, QStringLiteral("20"), 2},
        {"PESO_LIQUIDO", ">", Modo::Ide, QStringLiteral("10,5"), 3},
        {"PESO_LIQUIDO", "<", Modo::Ide, QStringLiteral("2"), 1},
        {"PESO_LIQUIDO", "Contendo", Modo::Mai, QStringLiteral("2,25"), 1}, // the grid's text
        {"DIAS_VALIDADE", ">=", Modo::Ide, QStringLiteral("45"), 2},        // 365 > 45 as numbers
        {"DIAS_VALIDADE", "Finalizado", Modo::Min, QStringLiteral("0"), 4},
        {"VENCIMENTO", "=", Modo::Ide, QStringLiteral("31/01/2026"), 2},
        {"VENCIMENTO", "<=", Modo::Ide, QStringLiteral("15/02/2026"), 5},
        {"VENCIMENTO", "Iniciado", Modo::Mai, QStringLiteral("31/01"), 2},
    };
    TF_PesquisaGlobal2 d;
    Roteiro r(d, [&] {
        // KORVA_TEST_SHOTS names a folder for the pictures of the docs.
        if (const QString pasta = qEnvironmentVariable("KORVA_TEST_SHOTS"); !pasta.isEmpty())
            d.grab().save(pasta + QStringLiteral("/pesquisa.png"));
        for (const Caso& c : casos) {
            const QString rotulo = QStringLiteral("%1 %2 %3 '%4'")
                                       .arg(QLatin1String(c.coluna), QLatin1String(c.operador))
                                       .arg(int(c.modo))
                                       .arg(c.texto);
            pesquisar(d, QLatin1String(c.coluna), QLatin1String(c.operador), c.modo, c.texto);
            EXPECT_TRUE(erros.isEmpty()) << rotulo.toStdString() << ": " << erros.join('|').toStdString();
            // Emptied after each case so that one failure isn't reported again under the next
            // label.
            erros.clear();
            EXPECT_EQ(d.Query.recordCount(), c.linhas) << rotulo.toStdString();
            // The command must carry the placeholder and not the typed text, whatever quotes or
            // SQL words that text holds.
            EXPECT_TRUE(d.ComandoAtual().contains(QLatin1String(":PESQUISA_VALOR"))) << rotulo.toStdString();
            if (c.texto.trimmed().size() >= 4) { // shorter ones are digits of the caller's own date
                EXPECT_FALSE(d.ComandoAtual().contains(c.texto.trimmed())) << rotulo.toStdString();
            }
        }
        d.reject();
    });
    EXPECT_TRUE(d.Open(produtos, 1, 2, 1, pgWordSearch).isNull());
    EXPECT_TRUE(r.executado());
    // Still six: the delete statement typed as a search text was compared with descriptions and
    // never executed.
    EXPECT_EQ(produtosNoBanco(), 6);
}

// The operator becomes part of the SQL, so it must come from the known list, and anything else
// throws. The text travels as the bound value, and the like operators put their "%" there: "AB"
// becomes "%AB%" for Contendo, "AB%" for Iniciado and "%AB" for Finalizado, while a comparison
// leaves it as typed.
TEST_F(Pesquisa, PredicadoHoldsAPlaceholderAndRefusesUnknownOperators) {
    TF_PesquisaGlobal5 d;
    EXPECT_EQ(d.Predicado(QStringLiteral("Contendo"), QStringLiteral("O'X")), QStringLiteral("like :PESQUISA_VALOR"));
    EXPECT_EQ(d.Predicado(QStringLiteral("<="), QStringLiteral("1")), QStringLiteral("<= :PESQUISA_VALOR"));
    EXPECT_THROW(d.Predicado(QStringLiteral("= 1 or 1 ="), QStringLiteral("1")), Error);
    const struct {
        const char* operador;
        QString valor;
    } casos[] = {{"Contendo", QStringLiteral("%AB%")},
                 {"Iniciado", QStringLiteral("AB%")},
                 {"Finalizado", QStringLiteral("%AB")},
                 {"<>", QStringLiteral("AB")}};
    for (const auto& c : casos)
        EXPECT_EQ(predicado(QLatin1String(c.operador), QStringLiteral("AB")).valor, Variant(c.valor)) << c.operador;
}

// The two dialogs list the operators in different orders, and Open() takes the operator by its
// position from 1. The same 3 therefore preselects Finalizado in the first and Contendo in the
// second, so the number can't be carried from one dialog to the other.
TEST_F(Pesquisa, OperatorListsAndPreselectedEntriesFollowEachDialog) {
    TF_PesquisaGlobal2 d2;
    Roteiro r2(d2, [&] {
        EXPECT_EQ(itens(d2.ComboBox2),
                  QStringList({"Contendo", "Iniciado", "Finalizado", "=", "<", "<=", ">", ">=", "<>"}));
        EXPECT_EQ(d2.ComboBox2->currentText(), QStringLiteral("Finalizado"));
        EXPECT_EQ(d2.ComboBox1->currentText(), QStringLiteral("DESCRICAO"));
        EXPECT_TRUE(d2.B_Pesquisa->isEnabled());
        EXPECT_EQ(d2.windowTitle(), QStringLiteral("Pesquisa "));
        d2.reject();
    });
    d2.Open(produtos, 1, 2, 3, pgWordSearch);

    TF_PesquisaGlobal5 d5;
    Roteiro r5(d5, [&] {
        EXPECT_EQ(itens(d5.ComboBox2),
                  QStringList({"Iniciado", "Finalizado", "Contendo", "=", "<", "<=", ">", ">=", "<>"}));
        EXPECT_EQ(d5.ComboBox2->currentText(), QStringLiteral("Contendo"));
        // A column named ROWID stays in the result but out of the user's sight: it is missing from
        // the search combo and hidden in the grid.
        EXPECT_FALSE(d5.ComboBox1->findText(QStringLiteral("ROWID")) >= 0);
        EXPECT_TRUE(d5.DBGrid1->isColumnHidden(0)); // ROWID
        d5.Word_Search->clear();
        // This dialog enables its search button only while there is text to look for.
        EXPECT_FALSE(d5.B_Pesquisa->isEnabled());
        d5.Word_Search->setText(QStringLiteral("x"));
        EXPECT_TRUE(d5.B_Pesquisa->isEnabled());
        d5.reject();
    });
    EXPECT_TRUE(d5.Open(QStringLiteral("select sequencial_produto as rowid, codigo_produto, descricao "
                                       "from korva_ven.produto"),
                        2, 1, 3, pgWordSearch)
                    .isNull());
    EXPECT_TRUE(r5.executado());
}

// "picanha" matches one product. The fifth dialog then closes by itself with the code, so its
// script ends with the search, while the second waits for the user.
TEST_F(Pesquisa, OneRowFoundConfirmsAtOnceInTheFifthDialogOnly) {
    TF_PesquisaGlobal5 d5;
    Roteiro r5(d5, [&] { pesquisar(d5, "DESCRICAO", "Iniciado", Modo::Mai, QStringLiteral("picanha")); });
    EXPECT_EQ(d5.Open(produtos, 1, 2, 1, pgWordSearch).toString(), QStringLiteral("1002"));
    EXPECT_TRUE(r5.executado());

    TF_PesquisaGlobal2 d2;
    bool aberto = false;
    Roteiro r2(d2, [&] {
        pesquisar(d2, "DESCRICAO", "Iniciado", Modo::Mai, QStringLiteral("picanha"));
        // Taken before Enter reaches the grid, since that key closes the dialog and would hide
        // whether the search had done so already.
        aberto = d2.isVisible();
        QTest::keyClick(d2.DBGrid1, Qt::Key_Return); // Enter in the grid is OK
    });
    EXPECT_EQ(d2.Open(produtos, 2, 2, 1, pgWordSearch).toString(), QStringLiteral("Picanha bovina embalada a vácuo"));
    EXPECT_TRUE(aberto);
}

TEST_F(Pesquisa, NamesFromOutsideAreRefusedUnlessTheyAreResultColumns) {
    TF_PesquisaGlobal5 d5;
    // The ordering name must be a column of the result. That rules out SQL text, a column of the
    // table that the statement doesn't select, and a position such as 1. Open() throws before the
    // dialog shows, so the script must not have run.
    for (const QString& ordem : {QStringLiteral("descricao\" desc; delete from korva_ven.produto; --"),
                                 QStringLiteral("sequencial_produto"), QStringLiteral("1")}) {
        Roteiro r(d5, [&] { d5.reject(); });
        EXPECT_THROW(d5.Open(produtos, 1, 2, 1, pgWordSearch, ordem), Error) << ordem.toStdString();
        EXPECT_FALSE(r.executado());
    }
    // A result column in any case is taken, and orders the rows.
    QStringList vistos;
    Roteiro r(d5, [&] {
        vistos = coluna(d5, 1);
        d5.reject();
    });
    // Spaces around the name and its case are ignored, so " Descricao " finds DESCRICAO. The rows
    // come in ascending order.
    d5.Open(produtos, 1, 2, 1, pgSingle, QStringLiteral(" Descricao "));
    EXPECT_EQ(vistos.first(), QStringLiteral("Acém 100% magro"));
    EXPECT_EQ(vistos.last(), QStringLiteral("Picanha bovina embalada a vácuo"));

    TF_PesquisaGlobal5Report rel;
    // The report dialog checks the name of the active column the same way but answers with an
    // empty optional instead of throwing. It clears its parameters even then, so they are filled
    // in again on each pass.
    for (const QString& ativo : {QStringLiteral("ativo = 1 or 1"), QStringLiteral("sequencial_produto")}) {
        Roteiro ra(rel, [&] { rel.reject(); });
        rel.parametrosPesquisa.Sql = produtos;
        rel.parametrosPesquisa.nomeCampoAtivo = ativo;
        EXPECT_FALSE(rel.Open().has_value()) << ativo.toStdString();
        EXPECT_FALSE(ra.executado());
        EXPECT_TRUE(rel.parametrosPesquisa.Sql.isEmpty());
    }
    EXPECT_EQ(produtosNoBanco(), 6);
    EXPECT_TRUE(dialogs.shown.empty());
}

// Aliases with accents, capitals and spaces must be quoted in SQL to be found at all, so the
// search and both sorts have to use the name exactly as the result has it. The caller may still
// ask for the order in another case: "CÓDIGO" finds "Código".
TEST_F(Pesquisa, MixedCaseQuotedAliasesAreSearchedSortedAndReturned) {
    const QString sql = QStringLiteral("select codigo_produto as \"Código\", descricao as \"Descrição do Item\" "
                                       "from korva_ven.produto");
    TF_PesquisaGlobal5 d;
    QStringList ordenados;
    Roteiro r(d, [&] {
        EXPECT_EQ(itens(d.ComboBox1), QStringList({"Código", "Descrição do Item"}));
        QHeaderView* titulos = d.DBGrid1->horizontalHeader();
        // Titles and values whole; the last column takes the rest of the grid.
        for (int c = 0; c < 2; ++c) {
            EXPECT_GE(d.DBGrid1->columnWidth(c), titulos->sectionSizeHint(c)) << c;
            for (int linha = 0; linha < d.DBGrid1->model()->rowCount(); ++linha)
                EXPECT_GE(d.DBGrid1->columnWidth(c),
                          d.DBGrid1->sizeHintForIndex(d.DBGrid1->model()->index(linha, c)).width())
                    << c << ": " << celula(d, linha, c).toStdString();
        }
        // The last title's left edge plus its width must reach the viewport's right edge exactly,
        // with neither a gap nor a part out of view.
        EXPECT_EQ(titulos->sectionViewportPosition(1) + titulos->sectionSize(1),
                  d.DBGrid1->viewport()->width());
        // The ordering column asked for, then the clicked one, show their arrows.
        EXPECT_TRUE(titulos->isSortIndicatorShown());
        EXPECT_EQ(titulos->sortIndicatorSection(), 0);
        EXPECT_EQ(titulos->sortIndicatorOrder(), Qt::AscendingOrder);
        clicarTitulo(d, 1);
        EXPECT_EQ(titulos->sortIndicatorSection(), 1);
        EXPECT_EQ(titulos->sortIndicatorOrder(), Qt::AscendingOrder);
        ordenados = coluna(d, 1);
        // One product matches, so the dialog confirms on its own and the script needs no click on
        // OK.
        pesquisar(d, "Descrição do Item", "Contendo", Modo::Mai, QStringLiteral("alcatra"));
    });
    EXPECT_EQ(d.Open(sql, 1, 2, 1, pgWordSearch, QStringLiteral("CÓDIGO")).toString(), QStringLiteral("1004"));
    EXPECT_TRUE(erros.isEmpty()) << erros.join('|').toStdString();
    // Stops here if the script left the list empty, because first() needs an element.
    ASSERT_EQ(ordenados.size(), 6);
    EXPECT_EQ(ordenados.first(), QStringLiteral("Acém 100% magro"));
}

TEST_F(Pesquisa, TitleClickTogglesTheSortOverTheCallersSubqueryWithLimit) {
    TF_PesquisaGlobal d;
    // A statement that is hard to extend: the limit sits in a subquery, the word "where" is also a
    // value, and the last line ends in a comment that would swallow anything added to the same
    // line. Sorting must reorder the same three products and not pick another three from the
    // table.
    d.Query.setSql(QStringLiteral(
        "select x.codigo_produto, x.descricao, 'where' as somewhere\n"
        "  from (select * from korva_ven.produto order by codigo_produto limit 3) x\n"
        " where upper(x.descricao) like :WordSearch -- the caller's own comment"));
    d.WordSearch = true;
    d.ResultField = 2;
    QStringList inicial, asc, desc, asc2, filtrada;
    Roteiro r(d, [&] {
        QHeaderView* titulos = d.DBGrid1->horizontalHeader();
        inicial = coluna(d, 0);
        EXPECT_FALSE(titulos->isSortIndicatorShown());
        // The first sort of a column is ascending. Each later click on the same title turns it
        // round, here to descending and back, and the arrow must follow.
        d.OrdenarGridPorTitulo(d.DBGrid1, 1);
        asc = coluna(d, 0);
        EXPECT_TRUE(titulos->isSortIndicatorShown());
        EXPECT_EQ(titulos->sortIndicatorSection(), 1);
        EXPECT_EQ(titulos->sortIndicatorOrder(), Qt::AscendingOrder);
        clicarTitulo(d, 1);
        desc = coluna(d, 0);
        EXPECT_EQ(titulos->sortIndicatorSection(), 1);
        EXPECT_EQ(titulos->sortIndicatorOrder(), Qt::DescendingOrder);
        clicarTitulo(d, 1);
        asc2 = coluna(d, 0);
        // The search runs on top of the sort and trims the trailing space. The parentheses are
        // ordinary characters to like, so they are matched as typed.
        d.RadioFinalizado->setChecked(true);
        d.Word_Search->setText(QStringLiteral("congelada (peso padrão) "));
        d.Word_Search->setFocus();
        QTest::keyClick(d.Word_Search, Qt::Key_Return);
        filtrada = coluna(d, 0);
        d.DBGrid1->setCurrentIndex(d.DBGrid1->model()->index(0, 0));
        d.B_OK->click();
    });
    EXPECT_EQ(d.Open().toString(), QStringLiteral("Costela bovina congelada (peso padrão)"));
    EXPECT_TRUE(erros.isEmpty()) << erros.join('|').toStdString();
    EXPECT_EQ(inicial.size(), 3);
    EXPECT_EQ(asc, QStringList({"1001", "1003", "1002"})) << asc.join(',').toStdString();
    EXPECT_EQ(desc, QStringList({"1002", "1003", "1001"}));
    EXPECT_EQ(asc2, asc);
    EXPECT_EQ(filtrada, QStringList({"1003"}));
    // After OK the chosen row can be read by field number from 1. The statement has three fields,
    // so 4 and 0 give an unassigned value and not an error.
    EXPECT_EQ(d.GetResults(1).toString(), QStringLiteral("1003"));
    EXPECT_EQ(d.GetResults(3).toString(), QStringLiteral("where"));
    EXPECT_TRUE(d.GetResults(4).isUnassigned());
    EXPECT_TRUE(d.GetResults(0).isUnassigned());
    // The caller's statement comes back as it gave it.
    EXPECT_TRUE(d.Query.sql().startsWith(QLatin1String("select x.codigo_produto")));
}

TEST_F(Pesquisa, ReportSeveralSelectionsReturnTheMarkedRowsOrTheOnlyRow) {
    TF_PesquisaGlobal5Report d;
    const QString sql = QStringLiteral("select 0 as sel, codigo_produto, descricao from korva_ven.produto "
                                       "where codigo_produto in ('1001', '1002', '1003') order by 2");
    // Refills the parameters each time because Open() resets them. SEL, the column of check boxes,
    // isn't counted in the field numbers: ResultField 1 returns the product code. The Roteiro
    // lives until Open() has returned.
    auto abrir = [&](std::function<void()> acao) {
        d.parametrosPesquisa.Sql = sql;
        d.parametrosPesquisa.ResultField = 1;
        d.parametrosPesquisa.DefaultField = 1;
        d.parametrosPesquisa.DefaultOperator = 1;
        d.parametrosPesquisa.utilizaMultiplasSelecao = true;
        Roteiro r(d, acao);
        return d.Open();
    };
    // Ticks the box through the model, as a click on the check column would change it, so a row
    // can be marked without working out mouse positions.
    auto marcar = [&](int linha) {
        d.DBGrid1->model()->setData(d.DBGrid1->model()->index(linha, 0), Qt::Checked, Qt::CheckStateRole);
    };
    auto marcadas = [&] {
        QList<int> l;
        for (int i = 0; i < 3; ++i)
            if (d.DBGrid1->model()->index(i, 0).data(Qt::CheckStateRole).toInt() == Qt::Checked) l << i;
        return l;
    };
    // Runs the three buttons in a row: all marked, inverted to none, row 0 marked and inverted to
    // rows 1 and 2, then cleared. Rows 0 and 2 are marked last, so the answer must be their codes
    // and skip 1002.
    auto lista = abrir([&] {
        EXPECT_TRUE(d.pnSelecao->isVisible());
        EXPECT_FALSE(d.pnAtivo->isVisible());
        EXPECT_EQ(itens(d.ComboBox1), QStringList({"CODIGO_PRODUTO", "DESCRICAO"}));
        d.btnSelecionarTodos->click();
        EXPECT_EQ(marcadas(), QList<int>({0, 1, 2}));
        d.btnInverterSelecao->click();
        EXPECT_EQ(marcadas(), QList<int>());
        marcar(0);
        d.btnInverterSelecao->click();
        EXPECT_EQ(marcadas(), QList<int>({1, 2}));
        d.btnDesmarcarTodos->click();
        marcar(0);
        marcar(2);
        d.B_OK->click();
    });
    ASSERT_TRUE(lista.has_value());
    EXPECT_EQ(*lista, QStringList({"1001", "1003"}));

    // A double click marks the row and confirms.
    lista = abrir([&] { d.DBGrid1->doubleClicked(d.DBGrid1->model()->index(1, 1)); });
    ASSERT_TRUE(lista.has_value());
    EXPECT_EQ(*lista, QStringList({"1002"}));

    // One row left by the search: that row, marked or not. It confirms by itself.
    lista = abrir([&] { pesquisar(d, "DESCRICAO", "Iniciado", Modo::Mai, QStringLiteral("costela")); });
    ASSERT_TRUE(lista.has_value());
    EXPECT_EQ(*lista, QStringList({"1003"}));
    EXPECT_TRUE(d.parametrosPesquisa.Sql.isEmpty()); // reset after every Open
    EXPECT_FALSE(d.parametrosPesquisa.utilizaMultiplasSelecao);
}

// No Roteiro is needed: the search made on opening finds one product, and Open() returns without
// any user action. ResultField 2 makes it return the description.
TEST_F(Pesquisa, ReportFirstSearchWithOneRowConfirmsBeforeTheUserActs) {
    TF_PesquisaGlobal5Report d;
    d.parametrosPesquisa.Sql =
        QStringLiteral("select codigo_produto, descricao from korva_ven.produto where codigo_produto = '1004'");
    d.parametrosPesquisa.ResultField = 2;
    d.parametrosPesquisa.DefaultField = 1;
    const auto lista = d.Open();
    ASSERT_TRUE(lista.has_value());
    EXPECT_EQ(*lista, QStringList({"Alcatra bovina exportação"}));
}

TEST_F(Pesquisa, ReportActiveFilterNarrowsColoursAndAsksForASituation) {
    TF_PesquisaGlobal5Report d;
    d.parametrosPesquisa.Sql = QStringLiteral("select codigo_produto, descricao, ativo from korva_ven.produto");
    d.parametrosPesquisa.DefaultField = 1;
    d.parametrosPesquisa.DefaultOperator = 3; // Contendo
    // The counts start at -1 and the flag at false, values the checks below reject, so a script
    // that never ran can't pass.
    int ativos = -1, inativos = -1, todos = -1, semSituacao = -1;
    bool vermelhoSoInativos = false;
    Roteiro r(d, [&] {
        EXPECT_TRUE(d.pnAtivo->isVisible());
        EXPECT_EQ(itens(d.ComboBox1), QStringList({"CODIGO_PRODUTO", "DESCRICAO"}));
        // The dialog opens with Ativos ticked and Inativos clear, so the first count leaves out
        // the inactive product, 1005.
        ativos = d.Query.recordCount();
        // Clearing the last tick asks for a situation and keeps the five rows already shown.
        // Ticking Inativos then gives the one inactive row, and both together give all six.
        d.cbAtivos->click(); // neither
        semSituacao = d.Query.recordCount();
        d.cbInativos->click();
        inativos = d.Query.recordCount();
        d.cbAtivos->click();
        todos = d.Query.recordCount();
        vermelhoSoInativos = true;
        for (int i = 0; i < todos; ++i) {
            const bool inativo = celula(d, i, 2) != QLatin1String("1");
            const QVariant cor = d.DBGrid1->model()->index(i, 1).data(Qt::ForegroundRole);
            // Stays true while the two sides agree on every row: a red text on an active product
            // fails it, and so does an inactive product without red.
            vermelhoSoInativos &= (cor.isValid() && cor.value<QColor>() == QColor(Qt::red)) == inativo;
        }
        d.reject();
    });
    EXPECT_FALSE(d.Open().has_value());
    EXPECT_TRUE(erros.isEmpty()) << erros.join('|').toStdString();
    EXPECT_EQ(ativos, 5);
    EXPECT_EQ(semSituacao, 5); // no search ran
    EXPECT_EQ(inativos, 1);
    EXPECT_EQ(todos, 6);
    EXPECT_TRUE(vermelhoSoInativos);
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0].text, QStringLiteral("Informe uma das situações, \"Ativo\" ou \"Inativo\" !"));
    EXPECT_EQ(dialogs.shown[0].icon, DialogIcon::Information);

    // No ATIVO column and no name given: no filter, every row black.
    d.parametrosPesquisa.Sql = QStringLiteral("select codigo_produto, descricao from korva_ven.produto");
    // Both start as the opposite of what is expected, so the checks fail if the script doesn't
    // run.
    bool painel = true, algumVermelho = true;
    Roteiro r2(d, [&] {
        painel = d.pnAtivo->isVisible();
        algumVermelho = false;
        for (int i = 0; i < d.DBGrid1->model()->rowCount(); ++i)
            algumVermelho |= d.DBGrid1->model()->index(i, 0).data(Qt::ForegroundRole).isValid();
        d.reject();
    });
    d.Open();
    EXPECT_FALSE(painel);
    EXPECT_FALSE(algumVermelho);
}

// "abc" can't be read as a number, so the search on the weight fails. The error goes to the
// unhandled error handler rather than out of Open(), and the user can correct the text and try
// again.
TEST_F(Pesquisa, ADatabaseErrorReachesTheErrorWindowAndLeavesTheDialogOpen) {
    TF_PesquisaGlobal2 d;
    bool aberto = false;
    int linhas = -1;
    Roteiro r(d, [&] {
        pesquisar(d, "PESO_LIQUIDO", "<", Modo::Ide, QStringLiteral("abc"));
        aberto = d.isVisible();
        linhas = d.DBGrid1->model()->rowCount();
        d.reject();
    });
    d.Open(produtos, 1, 3, 1, pgWordSearch);
    ASSERT_EQ(erros.size(), 1);
    EXPECT_TRUE(erros[0].contains(QLatin1String("numeric"))) << erros[0].toStdString();
    EXPECT_TRUE(aberto);
    EXPECT_EQ(linhas, 6); // the rows before the failed search stay
}

// The statement has six fields and the ninth is asked for, which shows up when OK reads the row:
// this dialog throws out of Open(). The report dialog, asked for field 4 of 1, returns an empty
// optional for the same mistake.
TEST_F(Pesquisa, ResultFieldOutOfRangeIsAnErrorOrNoListNeverACrash) {
    TF_PesquisaGlobal2 d2;
    Roteiro r2(d2, [&] { d2.B_OK->click(); });
    EXPECT_THROW(d2.Open(produtos, 9, 1, 1, pgSingle), Error);

    TF_PesquisaGlobal5Report rel;
    rel.parametrosPesquisa.Sql = QStringLiteral("select codigo_produto from korva_ven.produto");
    rel.parametrosPesquisa.ResultField = 4;
    rel.parametrosPesquisa.DefaultField = 1;
    Roteiro rr(rel, [&] { rel.B_OK->click(); });
    EXPECT_FALSE(rel.Open().has_value());
    EXPECT_TRUE(rr.executado());
}

TEST_F(Pesquisa, WordSearchOfTheFirstDialogInItsThreeModes) {
    TF_PesquisaGlobal d;
    // In this dialog the caller writes the condition and the dialog binds :WordSearch. The
    // statement compares with upper(descricao), so "co" typed in lower case finds rows just
    // because the bound text is put in capitals. The order by makes the codes comparable with
    // fixed lists.
    d.Query.setSql(QStringLiteral("select codigo_produto, descricao from korva_ven.produto "
                                  "where upper(descricao) like :WordSearch order by 1"));
    d.WordSearch = true;
    d.ResultField = 1;
    struct Caso {
        QRadioButton* modo;
        QString texto;
        QStringList codigos;
    };
    QList<QStringList> vistos;
    Roteiro r(d, [&] {
        // Read before any search: with no text typed the condition lets all six products through.
        vistos << coluna(d, 0);
        const Caso casos[] = {{d.RadioConteudo, QStringLiteral(" bovina "), {"1002", "1003", "1004", "1005"}},
                              {d.RadioIniciado, QStringLiteral("co"), {"1001", "1003"}},
                              {d.RadioFinalizado, QStringLiteral("o'oeste"), {}},
                              {d.RadioFinalizado, QStringLiteral("d'oeste"), {"1005"}}};
        // The same dialog runs the cases one after another and stays open even when a search finds
        // one row or none, so each case starts from the previous one's grid.
        for (const Caso& c : casos) {
            c.modo->setChecked(true);
            d.Word_Search->setText(c.texto);
            d.B_Pesquisa->click();
            EXPECT_EQ(coluna(d, 0), c.codigos) << c.texto.toStdString();
        }
        // A row is current when Escape arrives, which shows that leaving this way returns null and
        // keeps no results even with something selected.
        d.DBGrid1->setCurrentIndex(d.DBGrid1->model()->index(0, 0));
        QTest::keyClick(d.DBGrid1, Qt::Key_Escape);
    });
    EXPECT_TRUE(d.Open().isNull());
    ASSERT_EQ(vistos.size(), 1);
    EXPECT_EQ(vistos[0].size(), 6);
    EXPECT_TRUE(d.Results.empty());
    EXPECT_TRUE(erros.isEmpty()) << erros.join('|').toStdString();
}
