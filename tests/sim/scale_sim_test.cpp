// The scale simulator on a real tty: frames, and the silence a cut cable gives, on signals.
#include "pty_pair.h"
#include "printers.h"

#include <QProcess>

#include <gtest/gtest.h>

#include <csignal>

namespace korva {
namespace {

TEST(SimuladorBalanca, CalaComSigusr1EVoltaComSigusr2) {
    test::SerialFolder pasta;
    test::PtyPair com1(pasta.path(), QStringLiteral("COM1"));
    QProcess sim;
    sim.start(QStringLiteral(KORVA_SCALE_SIM),
              {"--serial", com1.path(), "--weight", "15000", "--interval", "20", "--unstable", "0"});
    ASSERT_TRUE(sim.waitForStarted(5000));
    const auto quadros = [&](int ms) { return com1.read(ms); };
    EXPECT_TRUE(quadros(5000).contains("ST,015000kg\r"));

    ::kill(pid_t(sim.processId()), SIGUSR1);
    ASSERT_TRUE(sim.waitForReadyRead(5000));
    EXPECT_EQ(sim.readLine().trimmed(), "silent");
    // What was on its way is drained; then nothing comes.
    com1.read(100);
    EXPECT_TRUE(quadros(400).isEmpty());

    ::kill(pid_t(sim.processId()), SIGUSR2);
    EXPECT_TRUE(quadros(5000).contains("ST,015000kg\r"));
    ASSERT_TRUE(sim.canReadLine() || sim.waitForReadyRead(5000));
    EXPECT_EQ(sim.readLine().trimmed(), "speaking");

    sim.terminate();
    sim.waitForFinished(5000);
}

} // namespace
} // namespace korva
