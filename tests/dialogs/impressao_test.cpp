/*
 * Checks that a report comes out of the printer and out of a PDF file with as many pages as its
 * layout has, and that an unknown printer name throws. The preview test follows the print button
 * to the captured job, while the file test renders and saves directly; both count the pages in the
 * raw PDF bytes.
 */
#include "dialogs_support.h"

#include "dialogs/U_Preview.h"
#include "dialogs/report.h"
#include "platform/errors.h"
#include "print_capture.h"

#include <QFile>
#include <QPrintPreviewWidget>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QToolButton>

using namespace korva;

namespace {

Report relatorio(int linhas) {
    Report r;
    r.title = QStringLiteral("Tabela de teste");
    r.columns = {{QStringLiteral("Código"), 80, Qt::AlignHCenter}, {QStringLiteral("Descrição"), 0, Qt::AlignLeft}};
    for (int i = 0; i < linhas; ++i)
        r.rows.push_back({QString::number(i), QStringLiteral("descrição %1").arg(i)});
    return r;
}

int paginasPdf(const QByteArray& pdf) {
    // The [^s] keeps out "/Type /Pages", the page tree node, which would add to the count. Latin-1
    // turns each byte into one character, so binary streams do no harm.
    return int(QString::fromLatin1(pdf).count(QRegularExpression(QStringLiteral("/Type\\s*/Page[^s]"))));
}

} // namespace

TEST(Impressao, ThePreviewPrintsToTheCurrentPrinterAsPdf) {
    if (!test::PrintCapture::available()) GTEST_SKIP() << "the CUPS rig is not running";
    Report r = relatorio(150);
    TF_Preview preview;
    preview.setReport(r);
    preview.show();
    ASSERT_TRUE(esperar([&] { return preview.Executed && preview.ppViewer1->pageCount() > 0; }));
    test::PrintCapture captura;
    DialogRecorder dialogs;
    preview.B_Imprime->click();
    // The text after << is evaluated when the check fails, so front() is not called on an empty
    // list.
    EXPECT_TRUE(dialogs.shown.empty()) << dialogs.shown.front().text.toStdString();
    const auto job = captura.nextJob(30000);
    ASSERT_TRUE(job.has_value());
    EXPECT_TRUE(job->startsWith("%PDF-"));
    EXPECT_EQ(paginasPdf(*job), r.pageCount());
    EXPECT_EQ(r.renderCount(), 1) << "printing paints the pages already laid out";
}

TEST(Impressao, PdfFileHasTheLaidOutPages) {
    Report r = relatorio(150);
    r.render();
    // With a single page, output that lost the later pages would still pass.
    ASSERT_GE(r.pageCount(), 2);
    QTemporaryDir pasta;
    const QString arquivo = pasta.filePath(QStringLiteral("relatorio.pdf"));
    saveReportPdf(r, arquivo);
    QFile f(arquivo);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray pdf = f.readAll();
    EXPECT_TRUE(pdf.startsWith("%PDF-"));
    EXPECT_EQ(paginasPdf(pdf), r.pageCount());
}

TEST(Impressao, AnUnknownPrinterIsAnError) {
    Report r = relatorio(3);
    EXPECT_THROW(printReport(r, QStringLiteral("KORVA_NAO_EXISTE")), Error);
}
