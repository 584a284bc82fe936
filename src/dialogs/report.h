#pragma once

#include <QImage>
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

class QPainter;
class QPrinter;

namespace korva {

// A column of a table report: title, width in points (0 takes what the others leave) and alignment. A
// column with a width grows to its title and its widest line as far as the flexible columns allow.
struct ReportColumn {
    QString title;
    double width = 0;
    Qt::Alignment alignment = Qt::AlignLeft;
};

// A table report drawn with QPainter: a header (logo, right-aligned title, lines, column titles), one
// row per record whose cells wrap and grow with their text, and a footer (a fixed text, the print date
// and time, the page). Pages are laid out once by render() and then painted as many times as needed,
// so the preview, the printer and PDF output show the same pages. Units are points on A4 portrait.
class Report {
public:
    QString title;
    QStringList headerLines;
    QImage logo;
    bool logoVisible = false;
    std::vector<ReportColumn> columns;
    std::vector<QStringList> rows;        // one text per column; "\n" starts a new line
    QString footerText;                   // left of the footer
    QString printedLabel;                 // before the print date and time
    QString pageFormat = QStringLiteral("%1 / %2"); // %1 the page, %2 the page count
    std::function<void()> beforePrint;    // runs at the start of every render

    // A row's part on one page: lines [firstLine, firstLine + lineCount) of each of its cells.
    struct Placed {
        int row = 0;
        int firstLine = 0;
        int lineCount = 0;
        double y = 0;
    };

    static constexpr double pageWidth = 595.0;
    static constexpr double pageHeight = 842.0;

    // Runs beforePrint and lays the pages out.
    void render();
    bool rendered() const { return renderCount_ > 0; }
    int renderCount() const { return renderCount_; }
    int pageCount() const { return static_cast<int>(pages_.size()); }
    const std::vector<Placed>& page(int index) const { return pages_.at(index); }
    // The wrapped lines of a cell as laid out.
    const QStringList& cellLines(int row, int column) const { return lines_.at(row).at(column); }
    QString printedAt() const { return printedAt_; }

    // Paints one page (0-based) in points, with the origin at the paper's top left.
    void paintPage(QPainter& painter, int index) const;
    // Paints every page onto a printer that is ready for painting (A4, full page); renders first
    // when not rendered yet. Throws Error when the printer cannot be painted on.
    void paintAll(QPrinter& printer);

    // A column's width in points, as laid out by render().
    double columnWidth(int column) const;

private:
    double columnX(int column) const;
    double headerHeight() const;
    void sizeColumns();

    std::vector<double> widths_; // as laid out by render()
    std::vector<std::vector<QStringList>> lines_;
    std::vector<std::vector<Placed>> pages_;
    QString printedAt_;
    int renderCount_ = 0;
};

// Prints the report on a CUPS printer (empty: the process's current printer). Throws Error when
// there is no such printer or the job cannot be started.
void printReport(Report& report, const QString& printerName = QString());
// Writes the report as a PDF file. Throws Error when the file cannot be written.
void saveReportPdf(Report& report, const QString& fileName);
// Prepares a printer for reports: A4 portrait, full page, high resolution.
void setUpReportPrinter(QPrinter& printer);

} // namespace korva
