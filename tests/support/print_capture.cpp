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

} // namespace

PrintCapture::PrintCapture() : folder_(qEnvironmentVariable("KORVA_CUPS_CAPTURE")) {
    for (const QString& f : jobFiles(folder_))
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
