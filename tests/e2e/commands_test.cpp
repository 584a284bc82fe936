// The README's commands work from a project folder with a blank and a deep path: the run command (which
// also stops the plant database it started) and the test rig's CUPS scheduler.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>

namespace {

// Deep enough that a socket inside it would pass the 107-byte limit of a socket path.
const QString kFundaComBranco =
    QStringLiteral("Korva Produção/checkout/uma pasta de projeto bem funda/mais um nível de pastas/estado");

struct Saida {
    int codigo;
    QString texto;
};

Saida rodar(const QString& programa, const QStringList& argumentos, const QProcessEnvironment& env,
            int esperaMs = 300000) {
    QProcess p;
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(programa, argumentos);
    if (!p.waitForFinished(esperaMs)) {
        p.kill();
        p.waitForFinished();
        return {-1, QString::fromUtf8(p.readAll())};
    }
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, QString::fromUtf8(p.readAll())};
}

// The postmaster of a cluster folder, 0 when none runs.
qint64 servidorAtivo(const QString& pasta) {
    QFile pid(pasta + QStringLiteral("/data/postmaster.pid"));
    if (!pid.open(QIODevice::ReadOnly)) return 0;
    const qint64 n = pid.readLine().trimmed().toLongLong();
    return n > 0 && kill(pid_t(n), 0) == 0 ? n : 0;
}

class Comandos : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(raiz.isValid());
        // The plant's server runs as the postgres user, which must reach the folder.
        QFile::setPermissions(raiz.path(), QFile::permissions(raiz.path()) | QFileDevice::ExeOther |
                                               QFileDevice::ReadOther);
        estado = raiz.filePath(kFundaComBranco);
        ASSERT_TRUE(QDir().mkpath(estado));
        ASSERT_GT(QFile::encodeName(estado + QStringLiteral("/pg/.s.PGSQL.5432")).size(), 107);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        env.remove(QStringLiteral("ClientName"));
    }
    void TearDown() override {
        rodar(QStringLiteral(KORVA_SOURCE_DIR "/plantdb/stop"), {estado + QStringLiteral("/pg")}, env);
    }

    QTemporaryDir raiz{QStringLiteral("/tmp/korva-comandos-XXXXXX")};
    QString estado;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
};

TEST_F(Comandos, RunStopsThePlantItStartedAndKeepsItWhenAsked) {
    env.insert(QStringLiteral("KORVA_BUILD"), QStringLiteral(KORVA_BUILD_DIR));
    // The run's build step finds this build up to date; a lock of its own keeps it from waiting for
    // builds of other trees that share the machine's lock.
    env.insert(QStringLiteral("KORVA_BUILD_LOCK"), raiz.filePath(QStringLiteral("build.lock")));
    env.insert(QStringLiteral("KORVA_RUN_STATE"), estado);
    env.insert(QStringLiteral("KORVA_RUN_SECONDS"), QStringLiteral("1"));
    const QString run = QStringLiteral(KORVA_SOURCE_DIR "/scripts/run");
    const QString pg = estado + QStringLiteral("/pg");

    Saida s = rodar(run, {}, env);
    ASSERT_EQ(s.codigo, 0) << s.texto.toStdString();
    EXPECT_TRUE(s.texto.contains(QStringLiteral("workstation: ESTACAO01"))) << s.texto.toStdString();
    EXPECT_TRUE(QFile::exists(estado + QStringLiteral("/monitor.png"))) << s.texto.toStdString();
    EXPECT_EQ(servidorAtivo(pg), 0) << "the plant the run started is stopped";

    env.insert(QStringLiteral("KORVA_KEEP_PLANT"), QStringLiteral("1"));
    s = rodar(run, {}, env);
    ASSERT_EQ(s.codigo, 0) << s.texto.toStdString();
    const qint64 mantido = servidorAtivo(pg);
    EXPECT_NE(mantido, 0) << "kept up when asked";

    // A run that found the plant up leaves it up.
    env.remove(QStringLiteral("KORVA_KEEP_PLANT"));
    s = rodar(run, {}, env);
    ASSERT_EQ(s.codigo, 0) << s.texto.toStdString();
    EXPECT_EQ(servidorAtivo(pg), mantido);
}

TEST_F(Comandos, CupsRigComesUpAndGoesAway) {
    env.insert(QStringLiteral("KORVA_TEST_STATE"), estado);
    const QString script = QStringLiteral(
        "set -e; source \"$1/tests/rig/start-cups.sh\"; echo \"folder=$KORVA_CUPS_DIR\"; lpstat -r;"
        " printf 'XA^FDteste^FSXZ' | lp -d \"$KORVA_CUPS_QUEUE\" -o raw >/dev/null;"
        " for i in $(seq 100); do ls \"$KORVA_CUPS_CAPTURE\"/job-* >/dev/null 2>&1 && break; sleep 0.1; done;"
        " cat \"$KORVA_CUPS_CAPTURE\"/job-*; echo; bash \"$1/tests/rig/stop-cups.sh\"");
    const Saida s = rodar(
        QStringLiteral("bash"),
        {QStringLiteral("-c"), script, QStringLiteral("rig"), QStringLiteral(KORVA_SOURCE_DIR)}, env, 60000);
    ASSERT_EQ(s.codigo, 0) << s.texto.toStdString();
    EXPECT_TRUE(s.texto.contains(QStringLiteral("scheduler is running"))) << s.texto.toStdString();
    EXPECT_TRUE(s.texto.contains(QStringLiteral("XA^FDteste^FSXZ"))) << s.texto.toStdString();
    const qsizetype i = s.texto.indexOf(QStringLiteral("folder="));
    ASSERT_GE(i, 0);
    const QString pasta = s.texto.mid(i + 7, s.texto.indexOf(QLatin1Char('\n'), i) - i - 7);
    EXPECT_TRUE(pasta.startsWith(QStringLiteral("/tmp/korva-cups."))) << pasta.toStdString();
    EXPECT_FALSE(QFile::exists(pasta)) << "removed by the stop script";
}

} // namespace
