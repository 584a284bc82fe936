/*
 * Opens the preview on a report laid out to exactly three pages, then checks rendering, zoom, page
 * keys and the page box; a last test covers how one tall row is split. The fixture lays out the
 * report first, notes its render count and hands it to the preview, then waits until the viewer
 * has all three pages. Keys go to the page box, and results are read from the viewer's current
 * page and scroll bar.
 */
#include "dialogs_support.h"

#include "dialogs/NumEdit.h"
#include "dialogs/U_Preview.h"
#include "dialogs/report.h"

#include <QComboBox>
#include <QGraphicsView>
#include <QLabel>
#include <QPrintPreviewWidget>
#include <QScrollBar>

using namespace korva;

namespace {

// One line a row, enough rows for three pages.
Report relatorioDeTresPaginas() {
    Report r;
    r.title = QStringLiteral("Teste");
    r.columns = {{QStringLiteral("Código"), 80, Qt::AlignHCenter}, {QStringLiteral("Texto"), 0, Qt::AlignLeft}};
    // Adds ten rows at a time and lays them out again until the third page appears. The step must
    // stay smaller than a page, or the count could jump past 3; the limit of 400 rows ends the
    // loop if 3 is never met.
    for (int i = 0; i < 400 && r.pageCount() != 3; i += 10) {
        for (int j = 0; j < 10; ++j)
            r.rows.push_back({QString::number(r.rows.size() + 1), QStringLiteral("linha")});
        r.render();
    }
    return r;
}

class Preview : public ::testing::Test {
protected:
    void SetUp() override {
        relatorio = relatorioDeTresPaginas();
        ASSERT_EQ(relatorio.pageCount(), 3);
        // Building the report has already rendered it once per step, so tests compare against this
        // count and not against zero.
        rendersAntes = relatorio.renderCount();
        preview.setReport(relatorio);
        preview.show();
        ASSERT_TRUE(esperar([&] { return preview.Executed && preview.ppViewer1->pageCount() == 3; }));
    }
    int pagina() const { return preview.ppViewer1->currentPage(); }
    QScrollBar* vertical() const { return preview.visao()->verticalScrollBar(); }
    // Sends keys to the page box, which has to turn them into moves of the viewer. Pending events
    // are then handled, so that queued scrolling is done before the caller checks.
    void tecla(Qt::Key k, Qt::KeyboardModifiers m = Qt::NoModifier) {
        QTest::keyClick(preview.NumEdit1, k, m);
        QCoreApplication::processEvents();
    }

    // Declared before the preview so that it is destroyed after it; the preview renders this same
    // object, as its render count shows.
    Report relatorio;
    int rendersAntes = 0;
    TF_Preview preview;
};

} // namespace

TEST_F(Preview, RendersOnceWhenOpenedAcrossFocusChanges) {
    EXPECT_EQ(relatorio.renderCount(), rendersAntes + 1);
    EXPECT_EQ(preview.windowTitle(), QStringLiteral("Visualização"));
    EXPECT_EQ(preview.L_Status->text(), QStringLiteral("Página 1 de 3"));
    EXPECT_EQ(preview.NumEdit1->Value(), 1);
    EXPECT_EQ(preview.AdrockComboBox1->currentText(), QStringLiteral("Largura da Página"));
    for (int i = 0; i < 3; ++i) {
        preview.AdrockComboBox1->setFocus();
        // Each change of focus must really have happened, or the unchanged render count at the end
        // would prove nothing.
        ASSERT_TRUE(esperar([&] { return preview.AdrockComboBox1->hasFocus(); }))
            << "visible " << preview.AdrockComboBox1->isVisible() << ", window " << preview.width() << "x"
            << preview.height() << ", active " << preview.isActiveWindow();
        preview.NumEdit1->setFocus();
        ASSERT_TRUE(esperar([&] { return preview.NumEdit1->hasFocus(); }));
    }
    EXPECT_EQ(relatorio.renderCount(), rendersAntes + 1);
}

TEST_F(Preview, OpensMaximizedAtTheTopOfPageOne) {
    EXPECT_TRUE(esperar([&] { return preview.isMaximized(); }));
    // Maximizing can change the layout after show returns, so the scroll position is awaited and
    // not read at once.
    EXPECT_TRUE(esperar([&] { return vertical()->value() == preview.topoPagina(1); }))
        << vertical()->value() << " for " << preview.topoPagina(1);
    EXPECT_EQ(pagina(), 1);
}

TEST_F(Preview, ZoomEntries) {
    struct Caso {
        QString item;
        QPrintPreviewWidget::ZoomMode modo;
        double fator; // custom zoom only
    };
    // A percentage is the factor times 100, so "75%" must give 0.75. The zeros of the two fit
    // modes are placeholders that the loop does not compare.
    const Caso casos[] = {
        {QStringLiteral("Página Inteira"), QPrintPreviewWidget::FitInView, 0},
        {QStringLiteral("Tamanho Normal"), QPrintPreviewWidget::CustomZoom, 1.0},
        {QStringLiteral("10%"), QPrintPreviewWidget::CustomZoom, 0.10},
        {QStringLiteral("75%"), QPrintPreviewWidget::CustomZoom, 0.75},
        {QStringLiteral("100%"), QPrintPreviewWidget::CustomZoom, 1.0},
        {QStringLiteral("150%"), QPrintPreviewWidget::CustomZoom, 1.5},
        {QStringLiteral("Largura da Página"), QPrintPreviewWidget::FitToWidth, 0},
    };
    for (const Caso& c : casos) {
        const int i = preview.AdrockComboBox1->findText(c.item);
        ASSERT_GE(i, 0) << c.item.toStdString();
        preview.AdrockComboBox1->setCurrentIndex(i);
        // Qt sends activated when a user picks an entry, not on setCurrentIndex, so it is emitted
        // by hand.
        emit preview.AdrockComboBox1->activated(i);
        EXPECT_EQ(preview.ppViewer1->zoomMode(), c.modo) << c.item.toStdString();
        if (c.modo == QPrintPreviewWidget::CustomZoom) {
            EXPECT_DOUBLE_EQ(preview.ppViewer1->zoomFactor(), c.fator) << c.item.toStdString();
        }
        // The focus has to return to the page box, or the next page key would go to the combo box.
        EXPECT_TRUE(esperar([&] { return preview.NumEdit1->hasFocus(); })) << c.item.toStdString();
    }
}

TEST_F(Preview, PageKeysOnAThreePageReport) {
    ASSERT_EQ(pagina(), 1);
    // If the page fitted into the view, its top and bottom would be the same position and the
    // scrolling steps below could not be told apart.
    ASSERT_GT(preview.fundoPagina(1), preview.topoPagina(1)) << "the page must be taller than the view";
    tecla(Qt::Key_End, Qt::ControlModifier);
    EXPECT_EQ(pagina(), 3);
    EXPECT_EQ(preview.NumEdit1->Value(), 3);
    tecla(Qt::Key_Down);
    tecla(Qt::Key_Home, Qt::ControlModifier | Qt::ShiftModifier); // not Ctrl alone: top of this page
    EXPECT_EQ(pagina(), 3);
    EXPECT_EQ(vertical()->value(), preview.topoPagina(3));
    tecla(Qt::Key_Home, Qt::ControlModifier);
    EXPECT_EQ(pagina(), 1);

    const int topo = vertical()->value();
    tecla(Qt::Key_PageDown); // within the page: ten steps down
    EXPECT_EQ(pagina(), 1);
    // Ten single steps, capped at the end of the scroll range.
    EXPECT_EQ(vertical()->value(), std::min(topo + 10 * vertical()->singleStep(), vertical()->maximum()));
    tecla(Qt::Key_End);
    EXPECT_EQ(vertical()->value(), preview.fundoPagina(1));
    tecla(Qt::Key_PageDown); // at the bottom: the next page, from its top
    EXPECT_EQ(pagina(), 2);
    EXPECT_EQ(vertical()->value(), preview.topoPagina(2));
    tecla(Qt::Key_PageUp); // at the top: the prior page, at its bottom
    EXPECT_EQ(pagina(), 1);
    EXPECT_EQ(vertical()->value(), preview.fundoPagina(1));
    tecla(Qt::Key_Home);
    EXPECT_EQ(vertical()->value(), preview.topoPagina(1));
    // There is no page before the first, so the page must stay 1.
    tecla(Qt::Key_Up);
    EXPECT_EQ(pagina(), 1);
}

TEST_F(Preview, ThePageBoxGoesOnlyToPagesOfTheReport) {
    struct Caso {
        const char* digitado;
        int pagina;
    };
    // The cases share one preview and build on each other, so their order matters. "2" moves to
    // page 2; "7" and "0" lie outside 1 to 3 and leave it there, with the box back at 2. "3" moves
    // on, "-1" is refused in the same way, and "1" returns to the start.
    const Caso casos[] = {{"2", 2}, {"7", 2}, {"0", 2}, {"3", 3}, {"-1", 3}, {"1", 1}};
    for (const Caso& c : casos) {
        // Selecting first makes the typed digits replace the old page number instead of joining
        // it.
        preview.NumEdit1->selectAll();
        QTest::keyClicks(preview.NumEdit1, QString::fromLatin1(c.digitado));
        tecla(Qt::Key_Return);
        EXPECT_EQ(pagina(), c.pagina) << c.digitado;
        EXPECT_EQ(preview.NumEdit1->Value(), c.pagina) << c.digitado;
    }
}

TEST(Relatorio, AMemoTallerThanAPageIsSplitAcrossPages) {
    Report r;
    r.columns = {{QStringLiteral("A"), 60, Qt::AlignLeft}, {QStringLiteral("Memo"), 0, Qt::AlignLeft}};
    QStringList paragrafos;
    for (int i = 0; i < 300; ++i)
        paragrafos << QStringLiteral("parágrafo %1 de um texto que cresce").arg(i);
    r.rows = {{QStringLiteral("curta"), QStringLiteral("uma linha")},
              {QStringLiteral("longa"), paragrafos.join(QLatin1Char('\n'))},
              {QStringLiteral("depois"), QStringLiteral("fim")}};
    r.render();
    ASSERT_GE(r.pageCount(), 2);
    EXPECT_EQ(r.page(0).front().row, 0);
    EXPECT_EQ(r.page(0).at(1).row, 1) << "the tall row starts on the page where there is room";
    int linhas = 0;
    int esperada = 0;
    for (int p = 0; p < r.pageCount(); ++p)
        for (const Report::Placed& parte : r.page(p))
            if (parte.row == 1) {
                // Each piece must start at the line where the one before ended: after a piece of
                // 40 lines from 0, the next has to start at 40. This rules out gaps and repeats
                // across pages, and the total checked after the loop rules out a missing tail.
                EXPECT_EQ(parte.firstLine, esperada);
                esperada += parte.lineCount;
                linhas += parte.lineCount;
            }
    EXPECT_EQ(linhas, r.cellLines(1, 1).size());
    // The short row after the memo must follow its last piece, as the final item of the report.
    EXPECT_EQ(r.page(r.pageCount() - 1).back().row, 2);
}
