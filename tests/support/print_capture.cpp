#include "print_capture.h"

#include <QDir>
#include <QFile>
#include <QThread>

#include <cups/cups.h>

#include <algorithm>
#include <chrono>

namespace korva::test {

namespace {

QStringList jobFiles(const QString& folder) {
    return QDir(folder).entryList({QStringLiteral("job-*")}, QDir::Files, QDir::Name);
}

// Jobs still being written, by the name they will have: a job CUPS sent earlier may finish writing after
// a later, shorter one.
QStringList jobsBeingWritten(const QString& folder) {
    QStringList names = QDir(folder).entryList({QStringLiteral(".job-*")}, QDir::Files | QDir::Hidden, QDir::Name);
    for (QString& n : names)
        n.remove(0, 1);
    return names;
}

} // namespace

PrintCapture::PrintCapture() : folder_(qEnvironmentVariable("KORVA_CUPS_CAPTURE")) {
    for (const QString& f : jobFiles(folder_) + jobsBeingWritten(folder_))
        seen_.insert(f);
}

bool PrintCapture::available() {
    return !qEnvironmentVariable("KORVA_CUPS_CAPTURE").isEmpty() && !queueName().isEmpty() &&
           !qEnvironmentVariable("CUPS_SERVER").isEmpty();
}

QString PrintCapture::queueName() {
    return qEnvironmentVariable("KORVA_CUPS_QUEUE");
}

std::optional<QByteArray> PrintCapture::nextJob(int timeoutMs) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    do {
        const QStringList writing = jobsBeingWritten(folder_);
        for (const QString& f : jobFiles(folder_)) {
            if (seen_.contains(f)) continue;
            // Jobs come in the order CUPS sent them: wait for an earlier one still being written.
            const bool earlierWriting = std::any_of(writing.begin(), writing.end(), [&](const QString& w) {
                return w < f && !seen_.contains(w);
            });
            if (earlierWriting) break;
            seen_.insert(f);
            QFile file(QDir(folder_).filePath(f));
            if (file.open(QIODevice::ReadOnly)) return file.readAll();
        }
        QThread::msleep(20);
    } while (std::chrono::steady_clock::now() < end);
    return std::nullopt;
}

NoPrintServer::NoPrintServer() {
    cupsSetServer("127.0.0.1:1");
}

NoPrintServer::~NoPrintServer() {
    cupsSetServer(nullptr);
}

} // namespace korva::test
