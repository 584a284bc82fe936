#pragma once

#include <QByteArray>
#include <QSet>
#include <QString>

#include <optional>

namespace korva::test {

// What the rig's raw printer queue received: its device (tests/rig/capture-backend.c) writes each job to
// its own file in KORVA_CUPS_CAPTURE, named for the job's id. A capture remembers the jobs that were there when it was made.
class PrintCapture {
public:
    PrintCapture();
    // The rig's queue and capture folder are set (tests/rig/start-cups.sh).
    static bool available();
    static QString queueName();

    // The bytes of the next job to arrive, or nothing within the time limit.
    std::optional<QByteArray> nextJob(int timeoutMs = 15000);

private:
    QString folder_;
    QSet<QString> seen_;
};

// Points this thread's CUPS calls at an address where no scheduler listens, for as long as it lives.
class NoPrintServer {
public:
    NoPrintServer();
    ~NoPrintServer();
};

} // namespace korva::test
