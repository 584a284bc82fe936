/*
 * Checks the PLC error table at four stages: rows and texts after reabrir(), column widths and
 * line breaks after render(), the way from the monitor's button to the preview window, and the
 * logo's place on a painted page. The row and layout tests build a report of their own and call
 * reabrir() first, then render() and paintPage() where they need a layout. The preview test goes
 * through btnTabelaErrosExecutar() and finds the same report again with doMonitor(), which shows
 * what stays loaded between two openings.
 */
#include "dialogs_support.h"

#include "dialogs/U_Preview.h"
#include "production/monitor/relatorio_tabela_erros.h"

#include <QBuffer>
#include <QFontMetricsF>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPrintPreviewWidget>
#include <QToolButton>
#include <QWidget>

using namespace korva;

namespace {

// Encodes an 8 x 8 picture of one colour as PNG in memory and returns it as hex digits, which
// logotipo() can put in an SQL literal without escaping. PNG is lossless, so a test may compare a
// pixel with the exact colour it asked for.
std::string pngHex(QColor cor) {
    QImage imagem(8, 8, QImage::Format_RGB32);
    imagem.fill(cor);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    imagem.save(&buffer, "PNG");
    return bytes.toHex().toStdString();
}

class TabelaErros : public PlantaDialogos {
protected:
    void empresa(int codigo) {
        korva::db::Query q;
        q.setSql(QStringLiteral("select pkg_korva.set_empresa(:e)"));
        q.setParam(QStringLiteral("e"), codigo);
        q.open();
    }
    // Writes to company 1 whatever empresa() selected, so a test that wants to see this logo has
    // to select company 1 as well.
    void logotipo(QColor cor) {
        plant.exec("update korva_fis.empresa set logotipo = decode('" + pngHex(cor) +
                   "', 'hex') where codigo_empresa = 1");
    }
};

} // namespace

TEST_F(TabelaErros, ErrorTableRowsInOrderWithTheirTexts) {
    TRelatorioTabelaErros tabela;
    tabela.reabrir();
    QStringList codigos;
    for (const QStringList& linha : tabela.ppRListError.rows)
        codigos << linha.at(0);
    // The codes jump from 0022 to 9992, so a row's index is its code minus one just for the first
    // 22 rows: index 9 is ERROR_0010, but index 23 is ERROR_9993 and index 29, the last,
    // ERROR_9999.
    const QStringList esperados = {
        "ERROR_0001", "ERROR_0002", "ERROR_0003", "ERROR_0004", "ERROR_0005", "ERROR_0006",
        "ERROR_0007", "ERROR_0008", "ERROR_0009", "ERROR_0010", "ERROR_0011", "ERROR_0012",
        "ERROR_0013", "ERROR_0014", "ERROR_0015", "ERROR_0016", "ERROR_0017", "ERROR_0018",
        "ERROR_0019", "ERROR_0020", "ERROR_0021", "ERROR_0022", "ERROR_9992", "ERROR_9993",
        "ERROR_9994", "ERROR_9995", "ERROR_9996", "ERROR_9997", "ERROR_9998", "ERROR_9999"};
    EXPECT_EQ(codigos, esperados);
    EXPECT_EQ(tabela.Q_ListError.fieldNames(), (QStringList{"CODIGO", "DESCRICAO", "LABEL1", "LABEL2"}));

    struct Caso {
        int linha;
        QString descricao;
        QString leituras;
    };
    // A cell of readings holds two lines joined by a line feed, or nothing when the error has no
    // sample. The layout test below counts lines on that basis.
    const Caso casos[] = {
        {0, QStringLiteral("Não leitura de pré-etiqueta na balança"),
         QStringLiteral("CB1_Balanza = 0000000000000000000000 Peso = 12345g\n0000000000000000000000%12345g")},
        {5, QStringLiteral("Código sem ordem de produção"),
         QStringLiteral("CB1_Balanza = CCCCCCCCCSSSSSSSSSSTPP Peso = 12345g\nCCCCCCCCCSSSSSSSSSSTPP")},
        {9, QStringLiteral("ERROR_0010: Não leitura de quantidade de peças"),
         QStringLiteral("CB1_Balanza = CCCCCCCCCSSSSSSSSSSTPP Peso = 12345g\nCCCCCCCCCSSSSSSSSSST00%12345g")},
        {23, QStringLiteral("Erro ao montar estrutura de leitura: Quantidade de tag's divergente"), QString()},
        {29, QStringLiteral("Erro geral"), QString()},
    };
    for (const Caso& c : casos) {
        EXPECT_EQ(tabela.ppRListError.rows.at(c.linha).at(1), c.descricao) << c.linha;
        EXPECT_EQ(tabela.ppRListError.rows.at(c.linha).at(2), c.leituras) << c.linha;
    }
    EXPECT_EQ(tabela.ppRListError.title, QStringLiteral("Tabela de Erros do PLC / ERP"));
    EXPECT_EQ(tabela.ppRListError.columns.at(0).title, QStringLiteral("Código DataMatrix"));
    EXPECT_EQ(tabela.ppRListError.columns.at(1).title, QStringLiteral("Descrição do Erro"));
}

// The same layout serves the screen, the PDF and the paper: every column title whole, and the sample
// readings on one line each, beside a description column that still has room.
TEST_F(TabelaErros, ErrorTableColumnsFitTheirTitlesAndReadings) {
    TRelatorioTabelaErros tabela;
    tabela.reabrir();
    Report& r = tabela.ppRListError;
    r.render();
    // Stands for the font of the printed titles: bold, 8 pixels, unhinted so that widths stay
    // fractional. It has to follow any change to the report's title font, or the widths compared
    // below mean nothing.
    QFont negrito(QStringLiteral("DejaVu Sans"));
    negrito.setPixelSize(8);
    negrito.setBold(true);
    negrito.setHintingPreference(QFont::PreferNoHinting);
    const QFontMetricsF titulos(negrito);
    double total = 0;
    for (int c = 0; c < int(r.columns.size()); ++c) {
        EXPECT_GE(r.columnWidth(c), titulos.horizontalAdvance(r.columns[c].title) + 4) << c;
        total += r.columnWidth(c);
    }
    // Widening one column costs the others: the sum must stay within the page while the
    // description keeps at least 150 units.
    EXPECT_LE(total, Report::pageWidth);
    EXPECT_GE(r.columnWidth(1), 150);
    // KORVA_TEST_SHOTS names a folder for the pictures of the docs.
    if (const QString pasta = qEnvironmentVariable("KORVA_TEST_SHOTS"); !pasta.isEmpty()) {
        // The image is 1.5 times the page in both directions and the painter is scaled to match,
        // so the picture gets sharper while the layout stays the same.
        constexpr double escala = 1.5;
        QImage pagina(int(Report::pageWidth * escala), int(Report::pageHeight * escala),
                      QImage::Format_RGB32);
        pagina.fill(Qt::white);
        QPainter p(&pagina);
        p.setRenderHint(QPainter::Antialiasing);
        p.scale(escala, escala);
        r.paintPage(p, 0);
        p.end();
        pagina.save(pasta + QStringLiteral("/tabela-erros.png"));
    }
    for (int linha = 0; linha < int(r.rows.size()); ++linha) {
        EXPECT_EQ(r.cellLines(linha, 0).size(), 1) << linha;
        if (!r.rows[linha].at(2).isEmpty()) {
            // Two lines come from the cell's own line feed; a third would mean that a reading had
            // wrapped.
            EXPECT_EQ(r.cellLines(linha, 2).size(), 2) << linha;
        }
    }
}

TEST_F(TabelaErros, ErrorTableOpensInThePreviewAndLoadsTheLogoOnce) {
    empresa(1);
    logotipo(Qt::red);
    QWidget monitor;
    ServicoTeste servico;
    int paginas = 0;
    bool referencia = false;
    // Plays the user while the modal preview is up. For any other request it returns Cancel and
    // leaves paginas at 0 and referencia false, so the checks below fail without a null preview
    // being used.
    servico.aoMostrar = [&](const DialogRequest& r) {
        auto* preview = qobject_cast<TF_Preview*>(janelaModalAtual());
        if (r.kind != QStringLiteral("preview") || !preview) return int(DialogButton::Cancel);
        referencia = F_Preview == preview;
        preview->show();
        esperar([&] { return preview->Executed && preview->ppViewer1->pageCount() > 0; });
        paginas = preview->ppViewer1->pageCount();
        preview->B_Sair->click();
        return int(DialogButton::Ok);
    };
    btnTabelaErrosExecutar(&monitor);
    ASSERT_EQ(servico.shown.size(), 1u);
    EXPECT_TRUE(referencia);
    EXPECT_EQ(F_Preview, nullptr);
    EXPECT_GE(paginas, 1);
    TRelatorioTabelaErros& tabela = TRelatorioTabelaErros::doMonitor(&monitor);
    EXPECT_EQ(tabela.ppImage2Tag, 1);
    ASSERT_FALSE(tabela.ppRListError.logo.isNull());
    EXPECT_EQ(tabela.ppRListError.logo.pixelColor(0, 0), QColor(Qt::red));

    // The stored logo turns blue between the two openings, so a red pixel afterwards can come just
    // from the picture kept by the first one.
    logotipo(Qt::blue);
    btnTabelaErrosExecutar(&monitor);
    ASSERT_EQ(servico.shown.size(), 2u);
    EXPECT_EQ(&TRelatorioTabelaErros::doMonitor(&monitor), &tabela);
    EXPECT_EQ(tabela.ppRListError.logo.pixelColor(0, 0), QColor(Qt::red)) << "the logo is loaded once";
}

// The logo fills its header box as far as its shape allows and sits in the box's middle, whatever its
// size: a wide one leaves the box's top and bottom blank, a tall one its sides.
TEST_F(TabelaErros, LogoEsticadoECentralizadoNaSuaCaixa) {
    // Into 110 x 45, the 40 x 8 logo grows by min(110/40, 45/8) = 2.75 to 110 x 22, leaving about
    // 11 units above and below. The 8 x 40 one grows by 1.125 to 9 x 45, leaving about 50 at each
    // side.
    struct Caso {
        QSize tamanho;
        QPoint vazio; // a point of the box the logo must leave blank, from the box's top left
    } casos[] = {{QSize(40, 8), QPoint(55, 3)}, {QSize(8, 40), QPoint(3, 22)}};
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.tamanho.width());
        TRelatorioTabelaErros tabela;
        tabela.reabrir();
        // Cleared so that no handler runs before printing and the logo assigned below is the one
        // on the page.
        tabela.ppRListError.beforePrint = nullptr;
        QImage logo(c.tamanho, QImage::Format_RGB32);
        logo.fill(Qt::red);
        tabela.ppRListError.logo = logo;
        tabela.ppRListError.render();
        QImage pagina(int(Report::pageWidth), int(Report::pageHeight), QImage::Format_RGB32);
        pagina.fill(Qt::white);
        {
            // The inner block ends the painter before the page is saved or its pixels are read.
            QPainter p(&pagina);
            tabela.ppRListError.paintPage(p, 0);
        }
        if (const QString pasta = qEnvironmentVariable("KORVA_TEST_SHOTS"); !pasta.isEmpty())
            pagina.save(QStringLiteral("%1/tabela-erros-logo-%2x%3.png")
                            .arg(pasta)
                            .arg(c.tamanho.width())
                            .arg(c.tamanho.height()));
        const QPoint caixa(28, 28); // the header's logo box: 110 x 45 at the page's margin
        EXPECT_EQ(pagina.pixelColor(caixa + QPoint(55, 22)), QColor(Qt::red)) << "the box's middle";
        EXPECT_EQ(pagina.pixelColor(caixa + c.vazio), QColor(Qt::white)) << "kept in proportion";
        // Counts pure red pixels along the box's middle row. The tolerance of 2 covers edge pixels
        // blended with white, as when a logo 9 units wide starts at 50.5.
        const int largura = c.tamanho.width() > c.tamanho.height() ? 110 : 9;
        int vermelhos = 0;
        for (int x = 0; x < 110; ++x)
            vermelhos += pagina.pixelColor(caixa + QPoint(x, 22)) == QColor(Qt::red);
        EXPECT_NEAR(vermelhos, largura, 2) << "stretched to the box";
    }
}
