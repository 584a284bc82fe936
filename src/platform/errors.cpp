/*
 * Turns exceptions that leave a handler into one report: guarded() catches them by type and
 * forward() passes the text and SQLSTATE to the installed function, or to the log when there is
 * none or it throws.
 */
#include "errors.h"

#include <QDebug>

#include <mutex>

namespace korva {

namespace {
std::mutex handlerMutex;
UnhandledErrorHandler handlerFn;

void forward(const UnhandledError& error) {
    const QString& message = error.message;
    UnhandledErrorHandler h;
    {
        std::lock_guard lock(handlerMutex);
        // Copied under the lock and called outside it, so the handler may install another one
        // without deadlocking.
        h = handlerFn;
    }
    if (h) {
        try {
            h(error);
            return;
        } catch (const std::exception& e) {
            qWarning().noquote() << "error handler failed:" << e.what();
        } catch (...) {
        }
    }
    qWarning().noquote() << "unhandled error:" << message;
}
} // namespace

bool DatabaseError::isConnectionLoss(const QString& sqlState, bool connectionBad) {
    if (sqlState.startsWith(QLatin1String("08"))) return true;
    if (sqlState == QLatin1String("57P01") || sqlState == QLatin1String("57P02")) return true;
    return sqlState.isEmpty() && connectionBad;
}

void setUnhandledErrorHandler(UnhandledErrorHandler handler) {
    std::lock_guard lock(handlerMutex);
    handlerFn = std::move(handler);
}

void guarded(const std::function<void()>& handler) {
    try {
        handler();
    } catch (const Abort&) {
    } catch (const DatabaseError& e) {
        // DatabaseError is caught before its base Error; in the other order its SQLSTATE would be
        // dropped.
        forward({e.message(), e.sqlState(), true});
    } catch (const Error& e) {
        forward({e.message()});
    } catch (const std::exception& e) {
        forward({QString::fromUtf8(e.what())});
    } catch (...) {
        forward({QStringLiteral("Erro desconhecido")});
    }
}

} // namespace korva
