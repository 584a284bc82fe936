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
    guarded([] { throw 42; });
    guarded([] {});
    // A handler that fails itself must not take the window down.
    setUnhandledErrorHandler([](const QString&) { throw std::runtime_error("handler"); });
    guarded([] { throw Error(QStringLiteral("x")); });
    setUnhandledErrorHandler(nullptr);
    EXPECT_EQ(received, (QStringList{"Falha de teste", "raw", "Erro desconhecido"}));
}
