#include "platform/cups_printer.h"

#include "platform/logging.h"

#include <cups/cups.h>

#include <mutex>

namespace korva::cups {

namespace {

std::mutex currentMutex;
QString selectedPrinter; // empty: CUPS's default

// A failure that CUPS reports as success still has to read as one.
int cupsError() {
    const int status = cupsLastError();
    return status > IPP_STATUS_OK_EVENTS_COMPLETE ? status : IPP_STATUS_ERROR_INTERNAL;
}

} // namespace

namespace {

// Only what a label needs: the whole attribute set of a queue (what cupsGetDests2 reads) costs more
// than the label.
const char* const stateAttributes[] = {"printer-name", "printer-state", "printer-is-accepting-jobs"};

// Reads one of the state attributes into p; a printer that does not say is taken as ready.
void readState(ipp_attribute_t* a, Printer& p, bool& stopped, bool& refusing) {
    const char* name = ippGetName(a);
    if (!qstrcmp(name, "printer-name") && ippGetValueTag(a) == IPP_TAG_NAME)
        p.name = QString::fromUtf8(ippGetString(a, 0, nullptr));
    else if (!qstrcmp(name, "printer-state") && ippGetValueTag(a) == IPP_TAG_ENUM)
        stopped = ippGetInteger(a, 0) == IPP_PSTATE_STOPPED;
    else if (!qstrcmp(name, "printer-is-accepting-jobs") && ippGetValueTag(a) == IPP_TAG_BOOLEAN)
        refusing = !ippGetBoolean(a, 0);
}

} // namespace

QList<Printer> printers(bool* answered) {
    ipp_t* request = ippNewRequest(IPP_OP_CUPS_GET_PRINTERS);
    ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", 3, nullptr,
                  stateAttributes);
    ipp_t* response = cupsDoRequest(CUPS_HTTP_DEFAULT, request, "/");
    if (answered) *answered = response != nullptr;
    QList<Printer> list;
    Printer p;
    bool stopped = false, refusing = false;
    const auto next = [&] {
        p.ready = !stopped && !refusing;
        if (!p.name.isEmpty()) list.append(p);
        p = {};
        stopped = refusing = false;
    };
    // Each printer is one group of attributes; groups are parted by an attribute without a name.
    for (ipp_attribute_t* a = response ? ippFirstAttribute(response) : nullptr; a;
         a = ippNextAttribute(response)) {
        if (ippGetGroupTag(a) == IPP_TAG_PRINTER && ippGetName(a))
            readState(a, p, stopped, refusing);
        else
            next();
    }
    next();
    ippDelete(response);
    return list;
}

QList<Printer> printersNamed(const QString& word) {
    const QString wanted = word.toUpper();
    QList<Printer> found;
    for (const Printer& p : printers())
        if (p.name.toUpper().contains(wanted)) found.append(p);
    return found;
}

std::optional<Printer> printerNamed(const QString& word) {
    const QList<Printer> found = printersNamed(word);
    if (found.isEmpty()) return std::nullopt;
    return found.first();
}

QString currentPrinter() {
    {
        std::lock_guard lock(currentMutex);
        if (!selectedPrinter.isEmpty()) return selectedPrinter;
    }
    cups_dest_t* dest = cupsGetNamedDest(CUPS_HTTP_DEFAULT, nullptr, nullptr);
    const QString name = dest ? QString::fromUtf8(dest->name) : QString();
    cupsFreeDests(dest ? 1 : 0, dest);
    return name;
}

void setCurrentPrinter(const QString& name) {
    std::lock_guard lock(currentMutex);
    selectedPrinter = name;
}

PrintJob::~PrintJob() {
    // Closing the connection before the request ended drops the job: the scheduler never queues it.
    if (http_) httpClose(http_);
}

bool PrintJob::fail(int error) {
    error_ = error != 0 ? error : IPP_STATUS_ERROR_INTERNAL;
    qCDebug(lcPrint) << "print job" << job_ << "on" << printer_ << "failed:" << error_
                     << cupsLastErrorString();
    return false;
}

bool PrintJob::open(const QString& printer) {
    const QString name = printer.isEmpty() ? currentPrinter() : printer;
    printer_ = name;
    if (name.isEmpty()) return fail(IPP_STATUS_ERROR_NOT_FOUND);
    char uri[HTTP_MAX_URI];
    httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", ippPort(),
                     "/printers/%s", name.toUtf8().constData());
    ipp_t* request = ippNewRequest(IPP_OP_GET_PRINTER_ATTRIBUTES);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri);
    ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", 3, nullptr,
                  stateAttributes);
    ipp_t* response = cupsDoRequest(CUPS_HTTP_DEFAULT, request, "/");
    Printer found;
    bool stopped = false, refusing = false;
    for (ipp_attribute_t* a = response ? ippFirstAttribute(response) : nullptr; a;
         a = ippNextAttribute(response))
        if (ippGetGroupTag(a) == IPP_TAG_PRINTER) readState(a, found, stopped, refusing);
    ippDelete(response);
    if (found.name.isEmpty() || cupsLastError() > IPP_STATUS_OK_EVENTS_COMPLETE) return fail(cupsError());
    found.ready = !stopped && !refusing;
    return open(found);
}

bool PrintJob::open(const Printer& printer) {
    printer_ = printer.name;
    destination_ = printer.name.toUtf8();
    if (destination_.isEmpty()) return fail(IPP_STATUS_ERROR_NOT_FOUND);
    // A stopped queue takes jobs and holds them: the label would come out later, on another box.
    if (!printer.ready) return fail(IPP_STATUS_ERROR_NOT_ACCEPTING_JOBS);
    return true;
}

// One Print-Job request on a connection of the job's own carries the document: the scheduler takes
// it in one round trip, where Create-Job and Send-Document cost two and a wait on the job's creation.
bool PrintJob::start(const QString& title, const char* format) {
    if (destination_.isEmpty()) return fail(IPP_STATUS_ERROR_NOT_FOUND);
    http_ = httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1, 30000, nullptr);
    if (!http_) return fail(cupsError());
    char uri[HTTP_MAX_URI];
    httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", ippPort(),
                     "/printers/%s", destination_.constData());
    resource_ = "/printers/" + destination_;
    const QByteArray name = title.toUtf8();
    ipp_t* request = ippNewRequest(IPP_OP_PRINT_JOB);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "job-name", nullptr, name.constData());
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_MIMETYPE, "document-format", nullptr, format);
    const http_status_t status = cupsSendRequest(http_, request, resource_.constData(), CUPS_LENGTH_VARIABLE);
    ippDelete(request);
    if (status != HTTP_STATUS_CONTINUE) return fail(cupsError());
    documentOpen_ = true;
    qCDebug(lcPrint) << "print job started on" << printer_ << "format" << format;
    return true;
}

bool PrintJob::write(const QByteArray& data) {
    if (!documentOpen_) return fail(IPP_STATUS_ERROR_NOT_POSSIBLE);
    if (data.isEmpty()) return true;
    if (cupsWriteRequestData(http_, data.constData(), data.size()) != HTTP_STATUS_CONTINUE)
        return fail(cupsError());
    bytes_ += data.size();
    return true;
}

bool PrintJob::finish() {
    if (!documentOpen_ || finished_) return fail(IPP_STATUS_ERROR_NOT_POSSIBLE);
    finished_ = true; // a failed finish leaves nothing to cancel: the request is over either way
    ipp_t* response = cupsGetResponse(http_, resource_.constData());
    if (ipp_attribute_t* id = response ? ippFindAttribute(response, "job-id", IPP_TAG_INTEGER) : nullptr)
        job_ = ippGetInteger(id, 0);
    ippDelete(response);
    if (cupsLastError() > IPP_STATUS_OK_EVENTS_COMPLETE || job_ <= 0) return fail(cupsError());
    qCDebug(lcPrint) << "print job" << job_ << "accepted by" << printer_ << "," << bytes_ << "bytes";
    return true;
}

namespace {

bool printWhole(const QString& printer, const QString& title, const char* format, const QByteArray& data) {
    PrintJob job;
    return job.open(printer) && job.start(title, format) && job.write(data) && job.finish();
}

} // namespace

bool printRaw(const QString& printer, const QString& title, const QByteArray& data) {
    return printWhole(printer, title, rawFormat, data);
}

bool printText(const QString& printer, const QString& title, const QByteArray& utf8) {
    return printWhole(printer, title, textFormat, utf8);
}

} // namespace korva::cups
