#include "installation_settings.h"

#include <QSettings>

namespace korva {

InstallationSettings InstallationSettings::load() {
    InstallationSettings s;
    const QString file = qEnvironmentVariableIsSet("KORVA_CONFIG")
                             ? qEnvironmentVariable("KORVA_CONFIG")
                             : QStringLiteral("/etc/korva/producao.conf");
    QSettings ini(file, QSettings::IniFormat);
    ini.beginGroup(QStringLiteral("database"));
    auto pick = [&](const char* key, const char* env, const QString& fallback) {
        if (qEnvironmentVariableIsSet(env)) return qEnvironmentVariable(env);
        return ini.value(QLatin1String(key), fallback).toString();
    };
    s.service = pick("service", "KORVA_DB_SERVICE", s.service);
    s.user = pick("user", "KORVA_DB_USER", s.user);
    s.password = pick("password", "KORVA_DB_PASSWORD", s.password);
    s.role = pick("role", "KORVA_DB_ROLE", s.role);
    s.rolePassword = pick("role_password", "KORVA_DB_ROLE_PASSWORD", s.rolePassword);
    {
        bool ok = false;
        const int segundos =
            pick("reconnect_seconds", "KORVA_DB_RECONNECT_SECONDS", QString::number(s.reconnectSeconds))
                .trimmed()
                .toInt(&ok);
        if (ok && segundos >= 0) s.reconnectSeconds = segundos;
    }
    ini.endGroup();
    ini.beginGroup(QStringLiteral("sound"));
    s.errorSoundFile = pick("error_file", "KORVA_SOUND_FILE", s.errorSoundFile);
    ini.endGroup();
    ini.beginGroup(QStringLiteral("report"));
    s.reportMaker = pick("maker_name", "KORVA_REPORT_MAKER", s.reportMaker);
    s.suiteName = pick("suite_name", "KORVA_SUITE_NAME", s.suiteName);
    ini.endGroup();
    ini.beginGroup(QStringLiteral("controller"));
    const auto inteiro = [&](const char* key, const char* env, int fallback, int minimo) {
        bool ok = false;
        const int v = pick(key, env, QString::number(fallback)).trimmed().toInt(&ok);
        return ok && v >= minimo ? v : fallback;
    };
    s.controllerMaxConnections =
        inteiro("max_connections", "KORVA_CONTROLLER_MAX_CONNECTIONS", s.controllerMaxConnections, 1);
    s.controllerIdleSeconds =
        inteiro("idle_seconds", "KORVA_CONTROLLER_IDLE_SECONDS", s.controllerIdleSeconds, 0);
    return s;
}

} // namespace korva
