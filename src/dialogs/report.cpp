/*
 * Lays rows of text out on A4 pages and paints them. render() does the layout: it sizes the
 * columns, wraps the cells and assigns parts of rows to pages, and paintPage then draws that
 * stored result without changing it. printReport and saveReportPdf differ only in how they set up
 * the QPrinter before paintAll. A caller that changes rows, columns or header lines after a render
 * must call render() again, because paintAll does so only for a report not yet rendered. Layout
 * and painting share the font and height helpers, which keeps measured and drawn positions equal.
 */
#include "report.h"

#include "platform/cups_printer.h"
#include "platform/datetime.h"
#include "platform/errors.h"
#include "platform/format.h"

#include <QFontMetricsF>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPrinter>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

namespace korva {

namespace {

// In points, like the page size. Changing any of these moves both the layout and the painting, and
// calls for a new render().
constexpr double margin = 28;
constexpr double padding = 2;
constexpr double logoWidth = 110;
constexpr double logoHeight = 45;
constexpr double titleGap = 4;

// Pixel sizes: with the painter in points they are point sizes on every device, and text measured
// once lays out the same on screen, printer and PDF.
QFont reportFont(int size, bool bold = false) {
    QFont f(QStringLiteral("DejaVu Sans"));
    f.setPixelSize(size);
    f.setBold(bold);
    f.setHintingPreference(QFont::PreferNoHinting);
    return f;
}

const QFont& bodyFont() {
    static const QFont f = reportFont(8);
    return f;
}
const QFont& boldFont() {
    static const QFont f = reportFont(8, true);
    return f;
}
const QFont& titleFont() {
    static const QFont f = reportFont(14, true);
    return f;
}

double lineHeight(const QFont& f) {
    return QFontMetricsF(f).lineSpacing();
}

// Returns at least one line, so an empty cell still takes up a line's height. Line breaks in the
// text are kept: "a", an empty line and "b" come back as three entries.
QStringList wrap(const QString& text, double width) {
    QStringList out;
    const QStringList paragraphs = text.split(QLatin1Char('\n'));
    for (const QString& paragraph : paragraphs) {
        if (paragraph.isEmpty()) {
            out << QString();
            continue;
        }
        QTextLayout layout(paragraph, bodyFont());
        QTextOption option;
        // Breaks between words where it can, and inside a word that is wider than the column, so
        // long codes are not cut off.
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(std::max(1.0, width));
            // Trimming removes the space left at a wrap, which would otherwise shift right-aligned
            // text.
            out << paragraph.mid(line.textStart(), line.textLength()).trimmed();
        }
        layout.endLayout();
    }
    if (text.isEmpty()) out = QStringList{QString()};
    return out;
}

double footerHeight() {
    return lineHeight(bodyFont()) + 2 * padding + 2;
}

} // namespace

// After sizeColumns this returns the computed width. Before that, or when the number of columns
// has changed since, it falls back to the declared width, or to an equal share of the free space
// for a flexible column, with a minimum of 20.
double Report::columnWidth(int column) const {
    if (widths_.size() == columns.size()) return widths_.at(size_t(column));
    const double content = pageWidth - 2 * margin;
    const ReportColumn& c = columns.at(column);
    if (c.width > 0) return c.width;
    double fixed = 0;
    int flexible = 0;
    for (const ReportColumn& other : columns) {
        fixed += other.width;
        if (other.width <= 0) ++flexible;
    }
    return std::max(20.0, (content - fixed) / std::max(1, flexible));
}

double Report::columnX(int column) const {
    double x = margin;
    for (int i = 0; i < column; ++i)
        x += columnWidth(i);
    return x;
}

// The taller of the logo box and the title with its lines, plus the band of column titles.
// render() starts the rows at this height and paintPage draws the header with it, so headerLines
// and logoVisible must not change between the two.
double Report::headerHeight() const {
    const double textBlock = lineHeight(titleFont()) + titleGap + headerLines.size() * lineHeight(bodyFont());
    const double top = std::max(logoVisible ? logoHeight : 0.0, textBlock);
    return top + 2 + lineHeight(boldFont()) + 2 * padding + 2;
}

// Example: content 539, declared widths 305 and a flexible minimum of 60 leave a room of 174. If
// the columns ask for 348 more, share is 0.5, so a 70-point column that wants 90 gets 80. The
// fixed columns then use 479 and the flexible one gets the remaining 60.
void Report::sizeColumns() {
    widths_.clear();
    const double content = pageWidth - 2 * margin;
    const QFontMetricsF body(bodyFont()), bold(boldFont());
    std::vector<double> wanted;
    double fixed = 0, growth = 0, flexibleMinimum = 0;
    for (int c = 0; c < int(columns.size()); ++c) {
        const double title = bold.horizontalAdvance(columns[c].title) + 2 * padding + 1;
        if (columns[c].width <= 0) {
            // A flexible column wraps its cells, but its title stays whole.
            flexibleMinimum += std::max(60.0, title);
            // Zero marks a flexible column for the second loop. A fixed column cannot be mistaken
            // for one, as its title's padding alone makes its wanted width positive.
            wanted.push_back(0);
            continue;
        }
        double widest = title;
        for (const QStringList& row : rows)
            for (const QString& line : row.value(c).split(QLatin1Char('\n')))
                widest = std::max(widest, body.horizontalAdvance(line) + 2 * padding + 1);
        wanted.push_back(std::max(columns[c].width, widest));
        fixed += columns[c].width;
        growth += wanted.back() - columns[c].width;
    }
    // What the flexible columns can spare is shared out in proportion to what each column asked for.
    const double room = std::max(0.0, content - fixed - flexibleMinimum);
    // room is not negative, so growth is above zero whenever the division happens.
    const double share = growth > room ? room / growth : 1.0;
    double used = 0;
    int flexible = 0;
    for (int c = 0; c < int(columns.size()); ++c) {
        if (wanted[c] > 0) {
            widths_.push_back(columns[c].width + (wanted[c] - columns[c].width) * share);
            used += widths_.back();
        } else {
            widths_.push_back(0);
            ++flexible;
        }
    }
    for (double& w : widths_)
        if (w == 0) w = std::max(20.0, (content - used) / std::max(1, flexible));
}

// The order of steps matters: beforePrint may change the header or the rows, wrapping needs the
// final column widths, and placing needs the wrapped line counts.
void Report::render() {
    if (beforePrint) beforePrint();
    // Taken once per render, so each page and each repeated printing of this layout carries the
    // same time.
    printedAt_ = formatDateTime(QStringLiteral("dd/mm/yyyy hh:nn:ss"), DateTime::now());
    sizeColumns();

    lines_.clear();
    for (const QStringList& row : rows) {
        std::vector<QStringList> cells;
        // value(c) gives an empty text where a row has too few cells, so lines_ holds an entry for
        // each column, as paintPage expects.
        for (int c = 0; c < int(columns.size()); ++c)
            cells.push_back(wrap(row.value(c), columnWidth(c) - 2 * padding));
        lines_.push_back(std::move(cells));
    }

    pages_.clear();
    // The first page exists before any row is placed, so a report without rows still prints its
    // header and footer.
    pages_.emplace_back();
    const double bodyTop = margin + headerHeight();
    const double bodyBottom = pageHeight - margin - footerHeight();
    const double lh = lineHeight(bodyFont());
    // How many lines one row can have on an empty page. With 600 points of body and 10-point lines
    // this is floor(596 / 10) = 59.
    const int pageLines = std::max(1, int(std::floor((bodyBottom - bodyTop - 2 * padding) / lh)));
    double y = bodyTop;
    for (int r = 0; r < int(lines_.size()); ++r) {
        int total = 1;
        for (const QStringList& cell : lines_[r])
            total = std::max(total, int(cell.size()));
        int first = 0;
        while (first < total) {
            const int remaining = total - first;
            const int fit = int(std::floor((bodyBottom - y - 2 * padding) / lh));
            const bool pageEmpty = pages_.back().empty();
            // Keep a row together when it fits on a page of its own; a taller one is split, and an
            // empty page always takes at least a line, so the layout always ends.
            int n = remaining;
            // With 59 lines to a page and 3 still free, a row of 5 lines gets n = 0 and moves
            // whole to the next page. A row of 70 is split into 3, 59 and 8. Near the bottom fit
            // can be negative, which the max turns into 0.
            if (fit < remaining)
                n = (remaining > pageLines || pageEmpty) ? std::max(fit, pageEmpty ? 1 : 0) : 0;
            if (n > 0) {
                pages_.back().push_back({r, first, n, y});
                y += n * lh + 2 * padding;
                first += n;
            }
            if (first < total) {
                pages_.emplace_back();
                y = bodyTop;
            }
        }
    }
    ++renderCount_;
}

// An index outside the pages draws the header and footer without rows.
void Report::paintPage(QPainter& painter, int index) const {
    const double contentWidth = pageWidth - 2 * margin;
    const double lh = lineHeight(bodyFont());
    painter.save();
    painter.setPen(Qt::black);

    // Header.
    if (logoVisible && !logo.isNull()) {
        // Stretched to its box as far as its proportions allow, and centred there: a company's logo is
        // rarely the box's shape, and a distorted one reads as a fault.
        const QRectF caixa(margin, margin, logoWidth, logoHeight);
        QRectF alvo(QPointF(), QSizeF(logo.size()).scaled(caixa.size(), Qt::KeepAspectRatio));
        alvo.moveCenter(caixa.center());
        painter.drawImage(alvo, logo);
    }
    painter.setFont(titleFont());
    const double titleHeight = lineHeight(titleFont());
    painter.drawText(QRectF(margin, margin, contentWidth, titleHeight), Qt::AlignRight | Qt::AlignVCenter,
                     title);
    painter.setFont(bodyFont());
    // The space beside the header lines is reserved by logoVisible alone, even when the image is
    // null, in step with headerHeight().
    const double linesX = margin + (logoVisible ? logoWidth + 10 : 0);
    double y = margin + titleHeight + titleGap;
    for (const QString& line : headerLines) {
        painter.drawText(QRectF(linesX, y, pageWidth - margin - linesX, lh), Qt::AlignLeft | Qt::AlignVCenter,
                         line);
        y += lh;
    }
    // Counted back from the header's full height, so the titles sit just above the rows whichever
    // of the logo and the text is taller.
    const double titlesTop = margin + headerHeight() - lineHeight(boldFont()) - 2 * padding - 2;
    painter.drawLine(QPointF(margin, titlesTop), QPointF(pageWidth - margin, titlesTop));
    painter.setFont(boldFont());
    for (int c = 0; c < int(columns.size()); ++c)
        painter.drawText(QRectF(columnX(c) + padding, titlesTop + 1 + padding, columnWidth(c) - 2 * padding,
                                lineHeight(boldFont())),
                         columns[c].alignment | Qt::AlignVCenter, columns[c].title);
    const double bodyTop = margin + headerHeight();
    painter.drawLine(QPointF(margin, bodyTop - 1), QPointF(pageWidth - margin, bodyTop - 1));

    // Rows.
    painter.setFont(bodyFont());
    if (index >= 0 && index < pageCount()) {
        for (const Placed& p : pages_[index]) {
            for (int c = 0; c < int(columns.size()); ++c) {
                const QStringList& cell = lines_[p.row][c];
                // The part's line count follows the row's tallest cell, so shorter cells run out
                // earlier and the second condition stops them.
                for (int i = 0; i < p.lineCount && p.firstLine + i < cell.size(); ++i)
                    painter.drawText(QRectF(columnX(c) + padding, p.y + padding + i * lh,
                                            columnWidth(c) - 2 * padding, lh),
                                     columns[c].alignment | Qt::AlignVCenter, cell[p.firstLine + i]);
            }
        }
    }

    // Footer.
    const double footerTop = pageHeight - margin - footerHeight();
    painter.drawLine(QPointF(margin, footerTop), QPointF(pageWidth - margin, footerTop));
    const QRectF footer(margin, footerTop + 2, contentWidth, lh + 2 * padding);
    painter.drawText(footer, Qt::AlignLeft | Qt::AlignVCenter, footerText);
    painter.drawText(footer, Qt::AlignHCenter | Qt::AlignVCenter, printedLabel + printedAt_);
    painter.drawText(footer, Qt::AlignRight | Qt::AlignVCenter,
                     QString(pageFormat)
                         .replace(QLatin1String("%1"), QString::number(index + 1))
                         .replace(QLatin1String("%2"), QString::number(pageCount())));
    painter.restore();
}

void Report::paintAll(QPrinter& printer) {
    if (!rendered()) render();
    QPainter painter;
    if (!painter.begin(&printer))
        throw Error(QStringLiteral("Não foi possível iniciar a impressão do relatório."));
    // Points to device pixels, from the paper's corner.
    const QRectF paper = printer.paperRect(QPrinter::DevicePixel);
    // The move comes before the scaling because the corner is in device pixels. On paper 5950
    // pixels wide, the scale makes one point 10 pixels.
    painter.translate(paper.topLeft());
    painter.scale(paper.width() / pageWidth, paper.height() / pageHeight);
    for (int i = 0; i < pageCount(); ++i) {
        // begin() has already opened the first page, so a new one is needed only between pages.
        if (i > 0) printer.newPage();
        paintPage(painter, i);
    }
    painter.end();
}

void setUpReportPrinter(QPrinter& printer) {
    // Full page with zero margins gives the painter the whole sheet; the report keeps its own
    // margin inside it.
    printer.setFullPage(true);
    printer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF()));
}

void printReport(Report& report, const QString& printerName) {
    const QString name = printerName.isEmpty() ? cups::currentPrinter() : printerName;
    if (name.isEmpty())
        throw Error(QStringLiteral("Nenhuma impressora disponível para imprimir o relatório."));
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::NativeFormat);
    printer.setPrinterName(name);
    // Reading the name and format back catches a printer that Qt did not accept, before anything
    // is painted.
    if (!printer.isValid() || printer.outputFormat() != QPrinter::NativeFormat ||
        printer.printerName() != name)
        throw Error(QStringLiteral("Impressora não encontrada: ") + name);
    setUpReportPrinter(printer);
    printer.setDocName(report.title);
    report.paintAll(printer);
}

void saveReportPdf(Report& report, const QString& fileName) {
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(fileName);
    setUpReportPrinter(printer);
    printer.setDocName(report.title);
    report.paintAll(printer);
}

} // namespace korva
