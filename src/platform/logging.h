#pragma once

#include <QLoggingCategory>

// One category per component. Device open/close, bytes and state changes log at debug level, off by
// default; a plant switches them on with QT_LOGGING_RULES (e.g. "korva.serial.debug=true").
// Secrets are never logged.
Q_DECLARE_LOGGING_CATEGORY(lcDb)
Q_DECLARE_LOGGING_CATEGORY(lcSerial)
Q_DECLARE_LOGGING_CATEGORY(lcTcp)
Q_DECLARE_LOGGING_CATEGORY(lcWeighing)
Q_DECLARE_LOGGING_CATEGORY(lcPrint)
Q_DECLARE_LOGGING_CATEGORY(lcCycle)
Q_DECLARE_LOGGING_CATEGORY(lcPlc)
Q_DECLARE_LOGGING_CATEGORY(lcLabels)

// Where a box's time goes, for bench/box-breakdown: each step with the monotonic clock in microseconds,
// the thread and a value (a statement's microseconds...). Off unless "korva.timing.debug=true".
Q_DECLARE_LOGGING_CATEGORY(lcTiming)
namespace korva {
void markTime(const char* step, long long value = 0);
}
