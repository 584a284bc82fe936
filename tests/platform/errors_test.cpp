/*
 * Checks what happens to an exception that escapes a callable run by guarded(): it is passed to
 * the one process-wide handler set by setUnhandledErrorHandler, either as plain text or as an
 * UnhandledError that keeps the database details. The handlers capture local lists by reference,
 * so both Guard tests put back nullptr before those lists go out of scope. A table separately
 * checks how DatabaseError tells a lost connection from a data error.
 */
#include "platform/errors.h"
#include "printers.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace korva;

TEST(Guard, ForwardsEscapingErrorsAndDropsTheSilentAbort) {
    QStringList received;
    setUnhandledErrorHandler([&](const QString& m) { received << m; });
    guarded([] { throw Abort(); });
    guarded([] { throw Error(QStringLiteral("Falha de teste")); });
    guarded([] { throw std::runtime_error("raw"); });
    // An int carries no text of its own, so the fixed "Erro desconhecido" is expected for it.
    guarded([] { throw 42; });
    guarded([] {});
    // A handler that fails itself must not take the window down.
    setUnhandledErrorHandler([](const QString&) { throw std::runtime_error("handler"); });
    guarded([] { throw Error(QStringLiteral("x")); });
    setUnhandledErrorHandler(nullptr);
    EXPECT_EQ(received, (QStringList{"Falha de teste", "raw", "Erro desconhecido"}));
}

TEST(DatabaseErrorKind, LostConnectionToldFromDataErrors) {
    struct Case {
        const char* state;
        bool connectionBad;
        bool lost;
    };
    // The state alone can decide: 08006 is lost although connectionBad is false. Class 57 is not
    // lost as a whole, since 57P01 is and 57014 is not. With no state, the flag decides.
    const Case cases[] = {
        {"08006", false, true},  {"08001", true, true},   {"57P01", false, true},
        {"57P02", true, true},   {"", true, true},        {"", false, false},
        {"23505", false, false}, {"42P01", false, false}, {"57014", false, false},
    };
    for (const Case& c : cases) {
        const DatabaseError e(QStringLiteral("x"), QString::fromLatin1(c.state), c.connectionBad);
        EXPECT_EQ(e.connectionLost(), c.lost) << c.state << " bad=" << c.connectionBad;
        EXPECT_EQ(e.sqlState(), QString::fromLatin1(c.state));
    }
    EXPECT_FALSE(DatabaseError(QStringLiteral("x")).connectionLost());
}

TEST(Guard, ForwardsADatabaseErrorWithItsState) {
    std::vector<UnhandledError> received;
    setUnhandledErrorHandler([&](const UnhandledError& e) { received.push_back(e); });
    guarded([] {
        throw DatabaseError(QStringLiteral("relation \"x\" does not exist"), QStringLiteral("42P01"));
    });
    guarded([] { throw Error(QStringLiteral("Falha de teste")); });
    setUnhandledErrorHandler(nullptr);
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(received[0].message, QStringLiteral("relation \"x\" does not exist"));
    EXPECT_EQ(received[0].sqlState, QStringLiteral("42P01"));
    EXPECT_TRUE(received[0].database);
    EXPECT_FALSE(received[1].database);
}
