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

HostRun runHost(const korva::test::TestPlant& plant, QStringList args, const QString& conninfoExtra = {}) {
    QProcess host;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    host.setProcessEnvironment(env);
    host.setProcessChannelMode(QProcess::MergedChannels);
    args.prepend(QString::fromStdString(plant.conninfo()) + conninfoExtra);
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
        EXPECT_FALSE(run.output.contains(QStringLiteral("password"))) << run.output.toStdString();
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

// Every row written to the session table is copied aside, so a test sees what the host wrote even after
// the library has read and deleted it.
void espionarSessao(korva::test::TestPlant& plant) {
    plant.exec("create table public.espiao as select name, c_value from korva.korva_session_dados limit 0;"
               "create function public.copiar_sessao() returns trigger language plpgsql as $$ begin "
               "insert into public.espiao values (new.name, new.c_value); return new; end $$;"
               "create trigger espiao after insert on korva.korva_session_dados for each row "
               "execute function public.copiar_sessao()");
}

TEST(Host, SessionRowsCarryNoSecretAndNeverOutliveTheRun) {
    korva::test::TestPlant plant;
    espionarSessao(plant);
    const QString segredos = QStringLiteral(" password=segredo1 sslpassword=segredo2 sslkey=/segredo3/k.pem "
                                            "application_name=korva-teste connect_timeout=10");

    // The library runs and reads the rows: only the public options went there.
    HostRun run =
        runHost(plant, {QStringLiteral("--close-after"), QStringLiteral("1"), QStringLiteral("--modeless")},
                segredos);
    EXPECT_EQ(run.exitCode, 0) << run.output.toStdString();
    // A password on the command line shows in the process list: the host says where it belongs.
    EXPECT_TRUE(run.output.contains(QStringLiteral("the password in --db is visible to every user")))
        << run.output.toStdString();
    EXPECT_EQ(plant.scalar("select count(*) from public.espiao"), "4");
    EXPECT_EQ(plant.scalar("select count(*) from public.espiao where c_value like '%segredo%'"), "0");
    const std::string servidor =
        plant.scalar("select c_value from public.espiao where name = '*BDE*SERVER NAME'");
    EXPECT_NE(servidor.find("application_name='korva-teste'"), std::string::npos) << servidor;
    EXPECT_NE(servidor.find("connect_timeout='10'"), std::string::npos) << servidor;
    EXPECT_NE(servidor.find("dbname='"), std::string::npos) << servidor;
    EXPECT_EQ(plant.scalar("select count(*) from korva.korva_session_dados"), "0");

    // A library that cannot be loaded: nothing is written for it.
    plant.exec("delete from public.espiao");
    run = runHost(plant, {QStringLiteral("--library"), QStringLiteral("/nonexistent/libkorva_producao.so")},
                  segredos);
    EXPECT_EQ(run.exitCode, 3) << run.output.toStdString();
    EXPECT_EQ(plant.scalar("select count(*) from public.espiao"), "0");
    EXPECT_EQ(plant.scalar("select count(*) from korva.korva_session_dados"), "0");
}

TEST(Host, ScreenshotThatCannotBeWrittenFailsTheRun) {
    korva::test::TestPlant plant;
    const HostRun run =
        runHost(plant, {QStringLiteral("--modeless"), QStringLiteral("--close-after"), QStringLiteral("5"),
                        QStringLiteral("--screenshot"), QStringLiteral("/nonexistent/folder/monitor.png")});
    EXPECT_EQ(run.exitCode, 4) << run.output.toStdString();
    EXPECT_TRUE(
        run.output.contains(QStringLiteral("cannot write the screenshot to /nonexistent/folder/monitor.png")))
        << run.output.toStdString();
    EXPECT_FALSE(run.output.contains(QStringLiteral("written to"))) << run.output.toStdString();
}
