#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

struct _http_s;

// The print spooler: CUPS through libcups, reached where CUPS_SERVER (or the client configuration)
// points. Every call runs on the calling thread's own scheduler connection.
namespace korva::cups {

// Document formats: bytes the printer gets as they are, and plain text (UTF-8) that CUPS lays out.
inline constexpr const char* rawFormat = "application/vnd.cups-raw";
inline constexpr const char* textFormat = "text/plain";

// A destination as CUPS lists it, and whether a job sent to it now prints now: a stopped queue holds
// its jobs, one that refuses jobs turns them away.
struct Printer {
    QString name;
    bool ready = false;
};
// Every destination with its state, in the order CUPS lists them, in one request. answered, when
// given, says whether a scheduler answered at all (none listed and none reached look alike otherwise).
QList<Printer> printers(bool* answered = nullptr);
// Those whose name holds word, ignoring case, in that order.
QList<Printer> printersNamed(const QString& word);
// The first of them: the queue a GENERIC port prints on.
std::optional<Printer> printerNamed(const QString& word);

// The process's current printer: CUPS's default destination until setCurrentPrinter chooses
// another. Empty when there is neither.
QString currentPrinter();
// Empty returns to CUPS's default. Process-wide.
void setCurrentPrinter(const QString& name);

// One job on one destination, step by step, so callers can tell which step failed. A job whose
// document was started and not finished is dropped when the object goes.
class PrintJob {
public:
    PrintJob() = default;
    ~PrintJob();
    PrintJob(const PrintJob&) = delete;
    PrintJob& operator=(const PrintJob&) = delete;

    // Finds the destination; an empty name means the current printer. A queue that is stopped or
    // refuses jobs fails here: a job held there would not print for this label.
    bool open(const QString& printer);
    // The same with the destination's state already read (printers()).
    bool open(const Printer& printer);
    // Starts the job's one document; format is a MIME type (rawFormat, textFormat).
    bool start(const QString& title, const char* format);
    bool write(const QByteArray& data);
    // Ends the document; true only when the scheduler accepted the job, which is then queued.
    bool finish();

    const QString& printerName() const { return printer_; }
    // Known once finish() succeeded.
    int jobId() const { return job_; }
    // The IPP status or system error number of the last failure; never 0 after one.
    int lastError() const { return error_; }

private:
    bool fail(int error);

    QByteArray destination_; // as the scheduler names it
    _http_s* http_ = nullptr;
    QByteArray resource_;
    QString printer_;
    int job_ = 0;
    qint64 bytes_ = 0;
    bool documentOpen_ = false;
    bool finished_ = false;
    int error_ = 0;
};

// Whole jobs on a destination (empty: the current printer); false on any failure.
bool printRaw(const QString& printer, const QString& title, const QByteArray& data);
bool printText(const QString& printer, const QString& title, const QByteArray& utf8);

} // namespace korva::cups
