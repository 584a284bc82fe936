#include "logging.h"

Q_LOGGING_CATEGORY(lcDb, "korva.db", QtInfoMsg)
Q_LOGGING_CATEGORY(lcSerial, "korva.serial", QtInfoMsg)
Q_LOGGING_CATEGORY(lcTcp, "korva.tcp", QtInfoMsg)
Q_LOGGING_CATEGORY(lcWeighing, "korva.weighing", QtInfoMsg)
Q_LOGGING_CATEGORY(lcPrint, "korva.print", QtInfoMsg)
Q_LOGGING_CATEGORY(lcCycle, "korva.cycle", QtInfoMsg)
Q_LOGGING_CATEGORY(lcPlc, "korva.plc", QtInfoMsg)
Q_LOGGING_CATEGORY(lcLabels, "korva.labels", QtInfoMsg)
