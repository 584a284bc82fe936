#pragma once

#include <QString>

namespace korva {

// Texts that come from the system (C library error numbers, libpq's client errors, serial port errors)
// are given in the library's language, which its language choice sets as QLocale's default: Spanish,
// English, or Portuguese for anything else. Qt's own texts need none of this: its catalog translates them.

// One of three texts, in the library's language.
QString inLibraryLanguage(const char* pt, const char* es, const char* en);

// The reason for a C library error number; a number without a text of ours keeps the system's.
QString systemErrorText(int errorNumber);

// A libpq error without SQLSTATE: the connection could not be opened, or it was lost. The reason libpq
// gives is kept, translated where it is one we know.
QString databaseConnectionErrorText(const QString& libpqText, bool lost);

// A standby (or a server made read-only): the reason of a connection refused as not writable, and the
// text of a statement the server refused for it (SQLSTATE 25006).
QString readOnlyServerText();

// The operator's wording of a statement the server refused, by its SQLSTATE; empty where the error's
// own text is already the operator's (a lost connection, a standby, a server routine's own message).
QString databaseErrorText(const QString& sqlState);

// The heading under which the server's own text follows the operator's wording.
QString databaseDetailsHeading();

} // namespace korva
