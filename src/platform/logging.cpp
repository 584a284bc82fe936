/*
 * Defines the logging categories, silent below info level until a rule enables them, and writes
 * the timing lines that bench tools read.
 */
#include "logging.h"

#include <unistd.h>

#include <chrono>

Q_LOGGING_CATEGORY(lcDb, "korva.db", QtInfoMsg)
Q_LOGGING_CATEGORY(lcSerial, "korva.serial", QtInfoMsg)
Q_LOGGING_CATEGORY(lcTcp, "korva.tcp", QtInfoMsg)
Q_LOGGING_CATEGORY(lcWeighing, "korva.weighing", QtInfoMsg)
Q_LOGGING_CATEGORY(lcPrint, "korva.print", QtInfoMsg)
Q_LOGGING_CATEGORY(lcCycle, "korva.cycle", QtInfoMsg)
Q_LOGGING_CATEGORY(lcPlc, "korva.plc", QtInfoMsg)
Q_LOGGING_CATEGORY(lcLabels, "korva.labels", QtInfoMsg)
Q_LOGGING_CATEGORY(lcTiming, "korva.timing", QtInfoMsg)

void korva::markTime(const char* step, long long value) {
    // Tested first so that a disabled category costs neither a clock read nor a system call.
    if (!lcTiming().isDebugEnabled()) return;
    // Steady time has no calendar meaning; only differences between marks count.
    const auto us = std::chrono::duration_cast<std::chrono::microseconds>(
        std::chrono::steady_clock::now().time_since_epoch());
    qCDebug(lcTiming, "timing %lld %d %s %lld", static_cast<long long>(us.count()), int(gettid()), step,
            value);
}
