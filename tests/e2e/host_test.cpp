/*
 * Starts the host executable as a child process and judges it from outside, by its exit code, its
 * output, the screenshot file and the rows left in the plant database. runHost points the host at
 * a TestPlant through --db, while runHostEnv takes the whole argument list and a controlled
 * environment, for tests about where the settings come from. Both hand back a HostRun. Each test
 * builds its own plant or names one that cannot be reached, so no test depends on rows left by
 * another.
 */
#include "test_plant.h"

#include <QFile>
#include <QImage>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

// exitCode is -1 when the host did not start or did not end within the time limit. Otherwise it is
// the code the process returned, and the tests tell one kind of failure from another by it. output
// holds standard output and standard error together.
struct HostRun {
    int exitCode;
    QString output;
};

// args is taken by value, so the prepends below leave the caller's list alone. conninfoExtra is
// joined to the plant's conninfo as it is, so it must begin with a space or it would run into the
// last value.
HostRun runHost(const korva::test::TestPlant& plant, QStringList args, const QString& conninfoExtra = {}) {
    QProcess host;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    host.setProcessEnvironment(env);
    // With one channel, the tests can look for a message without knowing whether the host prints
    // it to standard output or standard error.
    host.setProcessChannelMode(QProcess::MergedChannels);
    // The two prepends work backwards: the connection string goes in first and --db then lands
    // before it, giving --db, connection string, then the caller's arguments.
    args.prepend(QString::fromStdString(plant.conninfo()) + conninfoExtra);
    args.prepend(QStringLiteral("--db"));
    host.start(QStringLiteral(KORVA_HOST_PATH), args);
    // The wait needs no event loop, and QProcess keeps reading the output meanwhile, so a
    // talkative host does not block on a full pipe.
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
    // The empty string stands for the modal run. Both passes use the same plant, so rows left by
    // the first would also show in the second.
    for (const QString& mode : {QStringLiteral("--modeless"), QString()}) {
        QStringList args{QStringLiteral("--close-after"), QStringLiteral("1"), QStringLiteral("--screenshot"),
                         shot};
        // Adding the empty string would hand the host an empty argument, so the modal pass adds
        // nothing.
        if (!mode.isEmpty()) args << mode;
        // Without this the second pass could load the picture of the first and pass without having
        // written one.
        QFile::remove(shot);
        const HostRun run = runHost(plant, args);
        EXPECT_EQ(run.exitCode, 0) << run.output.toStdString();
        EXPECT_TRUE(run.output.contains(QStringLiteral("screenshot of the monitor written to")))
            << run.output.toStdString();
        EXPECT_FALSE(run.output.contains(QStringLiteral("password"))) << run.output.toStdString();
        // QImage is null for a missing file and also for one it cannot decode, so this asks for a
        // real picture and not just a file.
        const QImage image(shot);
        EXPECT_FALSE(image.isNull()) << mode.toStdString();
        EXPECT_EQ(plant.scalar("select count(*) from korva.korva_session_dados"), "0") << mode.toStdString();
    }
}

TEST(Host, ModalOpenRefusedWhenTheServerClockIsFarOff) {
    korva::test::TestPlant plant;
    // Four hours, 14400 seconds. The run below leaves out --modeless, since it is the modal
    // opening that is refused.
    plant.setClockOffsetSeconds(4 * 3600);
    const HostRun run =
        runHost(plant, {QStringLiteral("--close-after"), QStringLiteral("2"), QStringLiteral("--screenshot"),
                        QStringLiteral("/nonexistent/x.png")});
    // The refusal is not an error of the run, so the code is still 0. The screenshot path cannot
    // be written, so neither a failure code nor a success message may come from it here.
    EXPECT_EQ(run.exitCode, 0) << run.output.toStdString();
    EXPECT_FALSE(run.output.contains(QStringLiteral("screenshot of the monitor")))
        << run.output.toStdString();
}

TEST(Host, ReportsAPlantItCannotReach) {
    QProcess host;
    // A host value that begins with a slash is a socket directory to libpq, so the connection
    // fails without any name lookup or network wait. The channels stay separate here because the
    // message must come on standard error.
    host.start(QStringLiteral(KORVA_HOST_PATH),
               {QStringLiteral("--db"), QStringLiteral("host=/nonexistent dbname=x")});
    ASSERT_TRUE(host.waitForFinished(30000));
    EXPECT_EQ(host.exitCode(), 2);
    EXPECT_TRUE(host.readAllStandardError().contains("cannot connect to the plant database"));
}

// Every row written to the session table is copied aside, so a test sees what the host wrote even after
// the library has read and deleted it.
void espionarSessao(korva::test::TestPlant& plant) {
    // "limit 0" takes the column names and types but no rows. The table is a permanent one because
    // the host inserts from its own session, where a temporary table of this session would not be
    // seen. The trigger fires on inserts only, and a copy belongs to the transaction of its
    // insert, so a write rolled back leaves no copy.
    plant.exec("create table public.espiao as select name, c_value from korva.korva_session_dados limit 0;"
               "create function public.copiar_sessao() returns trigger language plpgsql as $$ begin "
               "insert into public.espiao values (new.name, new.c_value); return new; end $$;"
               "create trigger espiao after insert on korva.korva_session_dados for each row "
               "execute function public.copiar_sessao()");
}

TEST(Host, SessionRowsCarryNoSecretAndNeverOutliveTheRun) {
    korva::test::TestPlant plant;
    espionarSessao(plant);
    // The three secret values all contain "segredo", so one pattern finds any of them in the
    // copied rows. The last two options are public and are expected to arrive.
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
    // The exact count comes first because the check for secrets would also hold on an empty table.
    EXPECT_EQ(plant.scalar("select count(*) from public.espiao"), "4");
    EXPECT_EQ(plant.scalar("select count(*) from public.espiao where c_value like '%segredo%'"), "0");
    const std::string servidor =
        plant.scalar("select c_value from public.espiao where name = '*BDE*SERVER NAME'");
    // The options were given without quotes and are looked for with them: connect_timeout=10 must
    // arrive as connect_timeout='10'.
    EXPECT_NE(servidor.find("application_name='korva-teste'"), std::string::npos) << servidor;
    EXPECT_NE(servidor.find("connect_timeout='10'"), std::string::npos) << servidor;
    EXPECT_NE(servidor.find("dbname='"), std::string::npos) << servidor;
    EXPECT_EQ(plant.scalar("select count(*) from korva.korva_session_dados"), "0");

    // A library that cannot be loaded: nothing is written for it.
    plant.exec("delete from public.espiao");
    run = runHost(plant, {QStringLiteral("--library"), QStringLiteral("/nonexistent/libkorva_producao.so")},
                  segredos);
    EXPECT_EQ(run.exitCode, 3) << run.output.toStdString();
    // The earlier copies were deleted before this run, so the count is this run's alone. It shows
    // that no row was inserted, where the empty session table below could also mean rows written
    // and then removed.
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
    // "written to" belongs to the success message. The failure text reads "cannot write the
    // screenshot to", which does not contain it, so the two checks do not collide.
    EXPECT_FALSE(run.output.contains(QStringLiteral("written to"))) << run.output.toStdString();
}

namespace {

// The host run with the environment given, nothing inherited that names a plant or a settings file.
HostRun runHostEnv(const QStringList& args, const QMap<QString, QString>& env) {
    // Nothing is added to args, so a caller that wants --db passes it. The environment is built in
    // order: inherited values, removals, the offscreen default, then the caller's entries, which
    // therefore win.
    QProcess host;
    QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
    // A value left in the shell that runs the tests, such as KORVA_DB, would otherwise choose the
    // plant in place of the source under test.
    for (const char* v : {"KORVA_DB", "KORVA_CONFIG", "KORVA_DB_SERVICE", "KORVA_CONTROLLER_IDLE_SECONDS"})
        e.remove(QLatin1String(v));
    e.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // A null value unsets the variable, while an empty but non-null one sets it to empty. This
    // must follow the offscreen default, or a case could not take QT_QPA_PLATFORM away.
    for (auto it = env.begin(); it != env.end(); ++it)
        if (it.value().isNull())
            e.remove(it.key());
        else
            e.insert(it.key(), it.value());
    host.setProcessEnvironment(e);
    host.setProcessChannelMode(QProcess::MergedChannels);
    host.start(QStringLiteral(KORVA_HOST_PATH), args);
    if (!host.waitForFinished(30000)) {
        host.kill();
        // Waits for the killed process to be gone, so that the output read next is all it left.
        host.waitForFinished();
        return {-1, QString::fromUtf8(host.readAll())};
    }
    return {host.exitCode(), QString::fromUtf8(host.readAll())};
}

} // namespace

// What the library would take otherwise without a word (a two-letter station is replaced by the host
// name, a negative stop never comes, a FIFO holds the settings reader forever, a huge idle time wraps to
// under a second) is refused before any connection, with the option or file named.
TEST(Host, RefusesArgumentsAndSettingsOutOfRange) {
    QTemporaryDir dir;
    const QString fifo = dir.filePath(QStringLiteral("fifo.conf"));
    // Nobody opens the other end of the FIFO, so a host that tried to read it would block until
    // the time limit and come back as -1 instead of 8.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    // With a plant that cannot be reached, the exit code shows how far a run got: 8 when a value
    // was refused first, 2 when the connection was tried.
    const QString db = QStringLiteral("host=/nonexistent dbname=x");
    const struct {
        QStringList args;
        // The two idle times lie on either side of the limit. As 32-bit milliseconds, 4294968
        // seconds would be 4294968000 - 4294967296 = 704 ms. 2147483 seconds is 2147483000 ms,
        // still below 2147483647, and is accepted.
        QMap<QString, QString> env;
        // Besides 8 and 2, the last case expects 9: with the platform and both display variables
        // unset the host has nowhere to show its window, and says so before it tries the plant.
        int codigo;
        QString mensagem;
    } casos[] = {
        {{QStringLiteral("--language"), QStringLiteral("99")}, {}, 8, QStringLiteral("--language is 1")},
        {{QStringLiteral("--language"), QStringLiteral("0"), QStringLiteral("--check")},
         {},
         8,
         QStringLiteral("--language is 1")},
        {{QStringLiteral("--line"), QStringLiteral("3"), QStringLiteral("--stop-after"),
          QStringLiteral("-1")},
         {},
         8,
         QStringLiteral("--stop-after wants seconds")},
        {{QStringLiteral("--close-after"), QStringLiteral("99999999")},
         {},
         8,
         QStringLiteral("--close-after wants seconds")},
        {{QStringLiteral("--station"), QStringLiteral("AB"), QStringLiteral("--check")},
         {},
         8,
         QStringLiteral("--station 'AB' cannot name a workstation")},
        {{}, {{QStringLiteral("KORVA_CONFIG"), fifo}}, 8, fifo + QStringLiteral(" is not a regular file")},
        {{},
         {{QStringLiteral("KORVA_CONFIG"), dir.path()}},
         8,
         dir.path() + QStringLiteral(" is not a regular file")},
        {{},
         {{QStringLiteral("KORVA_CONFIG"), dir.filePath(QStringLiteral("none.conf"))}},
         8,
         QStringLiteral("none.conf (KORVA_CONFIG) does not exist")},
        {{},
         {{QStringLiteral("KORVA_CONTROLLER_IDLE_SECONDS"), QStringLiteral("4294968")}},
         8,
         QStringLiteral("idle_seconds (or KORVA_CONTROLLER_IDLE_SECONDS) is 4294968")},
        // The check reports a settings file it cannot take as a row; without a plant it says so at its end.
        {{QStringLiteral("--check")},
         {{QStringLiteral("KORVA_CONFIG"), dir.path()}},
         2,
         dir.path() + QStringLiteral(" is not a regular file")},
        // Within range, the same run reaches the connection (and fails there).
        {{QStringLiteral("--language"), QStringLiteral("3"), QStringLiteral("--station"),
          QStringLiteral("LINHA")},
         {{QStringLiteral("KORVA_CONTROLLER_IDLE_SECONDS"), QStringLiteral("2147483")}},
         2,
         QStringLiteral("cannot connect to the plant database (from --db)")},
        {{},
         {{QStringLiteral("QT_QPA_PLATFORM"), QString()},
          {QStringLiteral("DISPLAY"), QString()},
          {QStringLiteral("WAYLAND_DISPLAY"), QString()}},
         9,
         QStringLiteral("or unattended with QT_QPA_PLATFORM=offscreen")},
    };
    for (const auto& caso : casos) {
        // All cases fail on the same lines below, so the trace names the arguments and variables
        // of the one at fault.
        SCOPED_TRACE(caso.args.join(QLatin1Char(' ')).toStdString() + " " +
                     QStringList(caso.env.keys()).join(QLatin1Char(' ')).toStdString());
        const HostRun run = runHostEnv(QStringList{QStringLiteral("--db"), db} + caso.args, caso.env);
        EXPECT_EQ(run.exitCode, caso.codigo) << run.output.toStdString();
        EXPECT_TRUE(run.output.contains(caso.mensagem)) << run.output.toStdString();
    }
}

// With no --db and no KORVA_DB, the settings file's service is the plant: a service name of a service
// file, or a connection string, with the file's user.
TEST(Host, ConnectsToTheSettingsFilesServiceAlone) {
    korva::test::TestPlant plant;
    QTemporaryDir dir;
    // The plant's own conninfo, its user moved to the settings file.
    QString conninfo = QString::fromStdString(plant.conninfo());
    // Takes a quoted or a bare value. From user='abc' the capture is 'abc' with its quotes, which
    // are removed below because the settings file takes the bare name.
    static const QRegularExpression usuario(QStringLiteral("\\buser=('[^']*'|\\S+)"));
    const QRegularExpressionMatch m = usuario.match(conninfo);
    ASSERT_TRUE(m.hasMatch()) << conninfo.toStdString();
    QString nomeUsuario = m.captured(1);
    nomeUsuario.remove(QLatin1Char('\''));
    // Cuts out the keyword with its value, so that neither form of the service carries a user and
    // only the settings file can supply it.
    conninfo.remove(m.capturedStart(), m.capturedLength());
    QFile servicos(dir.filePath(QStringLiteral("pg_service.conf")));
    ASSERT_TRUE(servicos.open(QIODevice::WriteOnly));
    servicos.write("[planta]\n");
    // A later keyword of a connection string overrides an earlier one; in a service file the first wins.
    QMap<QString, QString> opcoes;
    static const QRegularExpression opcao(QStringLiteral("(\\w+)=('[^']*'|\\S+)"));
    for (auto it = opcao.globalMatch(conninfo); it.hasNext();) {
        const QRegularExpressionMatch o = it.next();
        // Assigning by key keeps the last value: "port=1 port=2" leaves the single entry port=2.
        // The quotes go because a service file takes the text after the equals sign literally.
        opcoes[o.captured(1)] = o.captured(2).remove(QLatin1Char('\''));
    }
    for (auto it = opcoes.begin(); it != opcoes.end(); ++it)
        servicos.write((it.key() + QLatin1Char('=') + it.value() + QLatin1Char('\n')).toUtf8());
    // Closing writes out the buffered lines before the host, another process, reads the file.
    servicos.close();
    // The first form is the section name written above, the second the connection string itself.
    // simplified() closes the gap left where the user was cut out.
    for (const QString& servico : {QStringLiteral("planta"), conninfo.simplified()}) {
        SCOPED_TRACE(servico.toStdString());
        QFile ajustes(dir.filePath(QStringLiteral("producao.conf")));
        ASSERT_TRUE(ajustes.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ajustes.write(
            QStringLiteral("[database]\nservice = \"%1\"\nuser = %2\n").arg(servico, nomeUsuario).toUtf8());
        ajustes.close();
        // PGUSER names a different user, which libpq falls back on when none is given. A run that
        // ignored the user in the settings file would connect as that one.
        const HostRun run =
            runHostEnv({QStringLiteral("--modeless"), QStringLiteral("--close-after"), QStringLiteral("1")},
                       {{QStringLiteral("KORVA_CONFIG"), ajustes.fileName()},
                        {QStringLiteral("PGSERVICEFILE"), servicos.fileName()},
                        {QStringLiteral("PGUSER"), QStringLiteral("ninguem")}});
        EXPECT_EQ(run.exitCode, 0) << run.output.toStdString();
    }
    // KORVA_DB goes before the file.
    const HostRun run =
        runHostEnv({QStringLiteral("--modeless"), QStringLiteral("--close-after"), QStringLiteral("1")},
                   {{QStringLiteral("KORVA_CONFIG"), dir.filePath(QStringLiteral("producao.conf"))},
                    {QStringLiteral("KORVA_DB"), QStringLiteral("host=/nonexistent dbname=x")}});
    // producao.conf still holds the working connection string of the last pass, so failing to
    // connect shows that KORVA_DB was taken instead of the file.
    EXPECT_EQ(run.exitCode, 2) << run.output.toStdString();
    EXPECT_TRUE(run.output.contains(QStringLiteral("(from KORVA_DB)"))) << run.output.toStdString();
}
