#include "test_plant.h"

#include <QImage>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

struct HostRun {
    int exitCode;
    QString output;
};

HostRun runHost(const korva::test::TestPlant& plant, QStringList args) {
    QProcess host;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    host.setProcessEnvironment(env);
    host.setProcessChannelMode(QProcess::MergedChannels);
    args.prepend(QString::fromStdString(plant.conninfo()));
    args.prepend(QStringLiteral("--db"));
    host.start(QStringLiteral(KORVA_HOST_PATH), args);
    if (!host.waitForFinished(30000)) {
        host.kill();
        return {-1, QString::fromUtf8(host.readAll())};
    }
    return {host.exitCode(), QString::fromUtf8(host.readAll())};
}

} // namespace

TEST(Host, OpensTheMonitorUnattendedAndLeavesNoSessionRows) {
    korva::test::TestPlant plant;
    QTemporaryDir dir;
    const QString shot = dir.filePath(QStringLiteral("monitor.png"));
    for (const QString& mode : {QStringLiteral("--modeless"), QString()}) {
        QStringList args{QStringLiteral("--close-after"), QStringLiteral("1"), QStringLiteral("--screenshot"),
                         shot};
        if (!mode.isEmpty()) args << mode;
        QFile::remove(shot);
        const HostRun run = runHost(plant, args);
        EXPECT_EQ(run.exitCode, 0) << run.output.toStdString();
        EXPECT_TRUE(run.output.contains(QStringLiteral("screenshot of the monitor written to")))
            << run.output.toStdString();
        const QImage image(shot);
        EXPECT_FALSE(image.isNull()) << mode.toStdString();
        EXPECT_EQ(plant.scalar("select count(*) from korva.korva_session_dados"), "0") << mode.toStdString();
    }
}

TEST(Host, ModalOpenRefusedWhenTheServerClockIsFarOff) {
    korva::test::TestPlant plant;
    plant.setClockOffsetSeconds(4 * 3600);
    const HostRun run =
        runHost(plant, {QStringLiteral("--close-after"), QStringLiteral("2"), QStringLiteral("--screenshot"),
                        QStringLiteral("/nonexistent/x.png")});
    EXPECT_EQ(run.exitCode, 0) << run.output.toStdString();
    EXPECT_FALSE(run.output.contains(QStringLiteral("screenshot of the monitor")))
        << run.output.toStdString();
}

TEST(Host, ReportsAPlantItCannotReach) {
    QProcess host;
    host.start(QStringLiteral(KORVA_HOST_PATH),
               {QStringLiteral("--db"), QStringLiteral("host=/nonexistent dbname=x")});
    ASSERT_TRUE(host.waitForFinished(30000));
    EXPECT_EQ(host.exitCode(), 2);
    EXPECT_TRUE(host.readAllStandardError().contains("cannot connect to the plant database"));
}
