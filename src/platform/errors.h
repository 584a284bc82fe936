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

// An error from the database server; the message is the server's raw text.
class DatabaseError : public Error {
public:
    using Error::Error;
};

// Ends a handler after the user has been told: the application-wide handler ignores it.
class Abort : public std::exception {
public:
    const char* what() const noexcept override { return "Operation aborted"; }
};

// The application-wide handler of errors that escape a window's handler (installed by DBSync).
using UnhandledErrorHandler = std::function<void(const QString& message)>;
void setUnhandledErrorHandler(UnhandledErrorHandler handler);

// Runs a window handler and forwards what it lets escape: Abort is dropped, anything else goes to the
// installed handler (or to the log when none is installed). Never throws.
void guarded(const std::function<void()>& handler);

} // namespace korva
