/*
 * Gathers the installation's settings from three layers: the defaults in the struct, an INI file
 * over them and environment variables over both. load() first has problemaArquivo test the file,
 * then reads through it with two local helpers, one for texts and one for bounded whole numbers.
 * Nothing here throws: what cannot be taken is added as a text to problems, and the value falls
 * back to the next layer or its default.
 */
#include "installation_settings.h"

#include <QFile>
#include <QFileInfo>
#include <QSettings>

#include <cerrno>
#include <climits>
#include <cstring>
#include <optional>

#include <fcntl.h>
#include <unistd.h>

namespace korva {

namespace {

// Why the settings file cannot be read, or empty. Only a regular file is opened: a FIFO or a device
// named by mistake would hold the reader forever.
QString problemaArquivo(const QString& file, bool explicito) {
    // QFileInfo follows links, so a dangling link counts as missing. A missing file is a problem
    // when the environment named it, while the default path may be absent.
    const QFileInfo info(file);
    if (!info.exists())
        return explicito ? QStringLiteral("the settings file %1 (KORVA_CONFIG) does not exist").arg(file)
                         : QString();
    if (!info.isFile()) return QStringLiteral("the settings file %1 is not a regular file").arg(file);
    // The descriptor is only a probe; QSettings opens the file again by itself. O_NONBLOCK keeps
    // the open from hanging if the path became a FIFO after the isFile() test, and O_CLOEXEC keeps
    // the descriptor out of programs started meanwhile.
    const int fd = ::open(QFile::encodeName(file).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return QStringLiteral("the settings file %1 cannot be read: %2")
            .arg(file, QString::fromLocal8Bit(std::strerror(errno)));
    ::close(fd);
    return {};
}

} // namespace

InstallationSettings InstallationSettings::load() {
    InstallationSettings s;
    // Set but empty still counts as named: the empty path does not exist, so it is reported
    // instead of falling back to the default file.
    const bool explicito = qEnvironmentVariableIsSet("KORVA_CONFIG");
    s.file = explicito ? qEnvironmentVariable("KORVA_CONFIG") : QStringLiteral("/etc/korva/producao.conf");
    if (const QString p = problemaArquivo(s.file, explicito); !p.isEmpty()) s.problems << p;
    std::optional<QSettings> ini;
    // Left empty after a problem or without a file, so pick() then uses only the environment and
    // the fallbacks.
    if (s.problems.isEmpty() && QFileInfo::exists(s.file)) ini.emplace(s.file, QSettings::IniFormat);
    QString grupo;
    // Reads grupo by reference: assign the group before the calls that belong to it.
    auto pick = [&](const char* key, const char* env, const QString& fallback) {
        // A variable that is set wins even when empty, so an empty one blanks a text and makes a
        // number fail its check.
        if (qEnvironmentVariableIsSet(env)) return qEnvironmentVariable(env);
        return ini ? ini->value(grupo + QLatin1Char('/') + QLatin1String(key), fallback).toString()
                   : fallback;
    };
    // Seconds become milliseconds in an int: a larger value would wrap.
    const auto inteiro = [&](const char* key, const char* env, int fallback, int minimo, int maximo) {
        // The fallback goes in as text, so an absent key passes through the same check as a given
        // one.
        const QString texto = pick(key, env, QString::number(fallback)).trimmed();
        bool ok = false;
        // Parsed wider than int so the range is tested before narrowing. With the limit INT_MAX /
        // 1000 = 2147483, "2147484" parses but is refused: 2147484000 ms exceeds 2147483647.
        const qlonglong v = texto.toLongLong(&ok);
        if (ok && v >= minimo && v <= maximo) return int(v);
        // The text quotes the refused value, so secrets must go through pick(), which reports
        // nothing.
        s.problems << QStringLiteral("%1/%2 (or %3) is %4, not a whole number from %5 to %6 (default %7)")
                          .arg(grupo, QLatin1String(key), QLatin1String(env), texto)
                          .arg(minimo)
                          .arg(maximo)
                          .arg(fallback);
        return fallback;
    };
    grupo = QStringLiteral("database");
    s.service = pick("service", "KORVA_DB_SERVICE", s.service);
    s.user = pick("user", "KORVA_DB_USER", s.user);
    s.password = pick("password", "KORVA_DB_PASSWORD", s.password);
    s.role = pick("role", "KORVA_DB_ROLE", s.role);
    s.rolePassword = pick("role_password", "KORVA_DB_ROLE_PASSWORD", s.rolePassword);
    s.reconnectSeconds =
        inteiro("reconnect_seconds", "KORVA_DB_RECONNECT_SECONDS", s.reconnectSeconds, 0, INT_MAX / 1000);
    grupo = QStringLiteral("sound");
    s.errorSoundFile = pick("error_file", "KORVA_SOUND_FILE", s.errorSoundFile);
    s.alertSounds = inteiro("alerts", "KORVA_SOUND_ALERTS", s.alertSounds ? 1 : 0, 0, 1) == 1;
    grupo = QStringLiteral("report");
    s.reportMaker = pick("maker_name", "KORVA_REPORT_MAKER", s.reportMaker);
    s.suiteName = pick("suite_name", "KORVA_SUITE_NAME", s.suiteName);
    grupo = QStringLiteral("controller");
    s.controllerMaxConnections = inteiro("max_connections", "KORVA_CONTROLLER_MAX_CONNECTIONS",
                                         s.controllerMaxConnections, 1, INT_MAX);
    s.controllerIdleSeconds =
        inteiro("idle_seconds", "KORVA_CONTROLLER_IDLE_SECONDS", s.controllerIdleSeconds, 0, INT_MAX / 1000);
    return s;
}

} // namespace korva
