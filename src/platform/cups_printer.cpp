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

QStringList printerNames() {
    cups_dest_t* dests = nullptr;
    const int count = cupsGetDests2(CUPS_HTTP_DEFAULT, &dests);
    QStringList names;
    for (int i = 0; i < count; ++i) {
        if (!dests[i].instance) names.append(QString::fromUtf8(dests[i].name));
    }
    cupsFreeDests(count, dests);
    return names;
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
    if (job_ > 0 && !finished_) {
        if (documentOpen_)
            cupsFinishDocument(CUPS_HTTP_DEFAULT, dest_->name); // ends the request before the cancel
        cupsCancelJob2(CUPS_HTTP_DEFAULT, dest_->name, job_, 0);
    }
    if (dest_) cupsFreeDests(1, dest_);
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
    dest_ = cupsGetNamedDest(CUPS_HTTP_DEFAULT, name.toUtf8().constData(), nullptr);
    if (!dest_) return fail(cupsError());
    printer_ = QString::fromUtf8(dest_->name);
    // A stopped queue takes jobs and holds them: the label would come out later, on another box.
    const char* state = cupsGetOption("printer-state", dest_->num_options, dest_->options);
    if (state && QByteArray(state).toInt() == IPP_PSTATE_STOPPED) return fail(IPP_STATUS_ERROR_NOT_ACCEPTING_JOBS);
    const char* accepting = cupsGetOption("printer-is-accepting-jobs", dest_->num_options, dest_->options);
    if (accepting && qstrcmp(accepting, "false") == 0) return fail(IPP_STATUS_ERROR_NOT_ACCEPTING_JOBS);
    return true;
}

bool PrintJob::start(const QString& title, const char* format) {
    if (!dest_) return fail(IPP_STATUS_ERROR_NOT_FOUND);
    const QByteArray name = title.toUtf8();
    job_ = cupsCreateJob(CUPS_HTTP_DEFAULT, dest_->name, name.constData(), 0, nullptr);
    if (job_ <= 0) return fail(cupsError());
    qCDebug(lcPrint) << "print job" << job_ << "created on" << printer_ << "format" << format;
    if (cupsStartDocument(CUPS_HTTP_DEFAULT, dest_->name, job_, name.constData(), format, 1) !=
        HTTP_STATUS_CONTINUE)
        return fail(cupsError());
    documentOpen_ = true;
    return true;
}

bool PrintJob::write(const QByteArray& data) {
    if (job_ <= 0) return fail(IPP_STATUS_ERROR_NOT_POSSIBLE);
    if (data.isEmpty()) return true;
    if (cupsWriteRequestData(CUPS_HTTP_DEFAULT, data.constData(), data.size()) != HTTP_STATUS_CONTINUE)
        return fail(cupsError());
    bytes_ += data.size();
    return true;
}

bool PrintJob::finish() {
    if (job_ <= 0) return fail(IPP_STATUS_ERROR_NOT_POSSIBLE);
    finished_ = true; // a failed finish leaves nothing to cancel: the request is over either way
    if (cupsFinishDocument(CUPS_HTTP_DEFAULT, dest_->name) > IPP_STATUS_OK_EVENTS_COMPLETE)
        return fail(cupsError());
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
