#include "print_capture.h"

#include <QDir>
#include <QFile>
#include <QThread>

#include <cups/cups.h>

#include <chrono>

namespace korva::test {

namespace {

QStringList jobFiles(const QString& folder) {
    return QDir(folder).entryList({QStringLiteral("job-*")}, QDir::Files, QDir::Name);
}

// Jobs still being written, by the name they will have.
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
    // The queue prints one job at a time and names each for its id: the first unseen name is the next job.
    do {
        for (const QString& f : jobFiles(folder_)) {
            if (seen_.contains(f)) continue;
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
