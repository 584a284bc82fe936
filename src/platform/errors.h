#pragma once

#include <QString>

#include <exception>
#include <functional>
#include <string>

namespace korva {

// An error raised with a message for the operator.
class Error : public std::exception {
public:
    explicit Error(QString message) : message_(std::move(message)), utf8_(message_.toStdString()) {}
    const QString& message() const { return message_; }
    const char* what() const noexcept override { return utf8_.c_str(); }

private:
    QString message_;
    std::string utf8_;
};

// The text of any error: our own message, or what() of a foreign one.
inline QString messageOf(const std::exception& e) {
    if (const auto* erro = dynamic_cast<const Error*>(&e)) return erro->message();
    return QString::fromUtf8(e.what());
}

// An error from the database server; the message is the server's raw text, the SQLSTATE its code
// (empty when libpq failed without one).
class DatabaseError : public Error {
public:
    explicit DatabaseError(QString message, QString sqlState = {}, bool connectionBad = false)
        : Error(std::move(message)), sqlState_(std::move(sqlState)),
          connectionLost_(isConnectionLoss(sqlState_, connectionBad)) {}
    const QString& sqlState() const { return sqlState_; }
    // The statement failed because the connection is gone, not because of its data.
    bool connectionLost() const { return connectionLost_; }
    // Class 08 (connection exception), 57P01/57P02 (server shut down), or a broken connection that
    // libpq reports without any SQLSTATE.
    static bool isConnectionLoss(const QString& sqlState, bool connectionBad);

private:
    QString sqlState_;
    bool connectionLost_;
};

// Ends a handler after the user has been told: the application-wide handler ignores it.
class Abort : public std::exception {
public:
    const char* what() const noexcept override { return "Operation aborted"; }
};

// An error that escaped a window's handler: its text and, for a database error, its SQLSTATE. A handler
// that wants only the text takes it as a QString.
struct UnhandledError {
    UnhandledError(QString text, QString state = {}, bool fromDatabase = false)
        : message(std::move(text)), sqlState(std::move(state)), database(fromDatabase) {}
    QString message;
    QString sqlState;
    bool database = false;
    operator const QString&() const { return message; }
};

// The application-wide handler of errors that escape a window's handler (installed by DBSync).
using UnhandledErrorHandler = std::function<void(const UnhandledError& error)>;
void setUnhandledErrorHandler(UnhandledErrorHandler handler);

// Runs a window handler and forwards what it lets escape: Abort is dropped, anything else goes to the
// installed handler (or to the log when none is installed). Never throws.
void guarded(const std::function<void()>& handler);

} // namespace korva
