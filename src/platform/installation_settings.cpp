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
    ini.endGroup();
    ini.beginGroup(QStringLiteral("sound"));
    s.errorSoundFile = pick("error_file", "KORVA_SOUND_FILE", s.errorSoundFile);
    ini.endGroup();
    ini.beginGroup(QStringLiteral("report"));
    s.reportMaker = pick("maker_name", "KORVA_REPORT_MAKER", s.reportMaker);
    s.suiteName = pick("suite_name", "KORVA_SUITE_NAME", s.suiteName);
    return s;
}

} // namespace korva
