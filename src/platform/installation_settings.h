#pragma once

#include <QString>
#include <QStringList>

namespace korva {

// Settings of the installation that must never live in code: the database role and its password, the
// plant's database user and password, and the service the data module connects to by itself. Read from
// the settings file ($KORVA_CONFIG, else /etc/korva/producao.conf, INI group [database]) and overridden
// by the environment (KORVA_DB_SERVICE, KORVA_DB_USER, KORVA_DB_PASSWORD, KORVA_DB_ROLE,
// KORVA_DB_ROLE_PASSWORD), and the operator message sound (group [sound], error_file, or
// KORVA_SOUND_FILE). Never logged or shown.
struct InstallationSettings {
    QString service;
    QString user;
    QString password;
    QString role = QStringLiteral("KORVA_USER");
    QString rolePassword;
    QString errorSoundFile = QStringLiteral("/usr/share/korva/Erro.wav");
    // The monitor sounds that sound when a line stops by itself, a link is lost or a box is rejected:
    // group [sound], alerts (KORVA_SOUND_ALERTS), 1 on, 0 off.
    bool alertSounds = true;
    // Footers of the reports: group [report], maker_name and suite_name (or KORVA_REPORT_MAKER and
    // KORVA_SUITE_NAME); empty unless set.
    QString reportMaker;
    QString suiteName;
    // The Torfresma controller's port: group [controller], max_connections (KORVA_CONTROLLER_MAX_CONNECTIONS,
    // connections held at once) and idle_seconds (KORVA_CONTROLLER_IDLE_SECONDS, a connection that sends
    // nothing for that long is closed; 0 never).
    int controllerMaxConnections = 4;
    int controllerIdleSeconds = 300;
    // A line that loses the plant database waits this long for it, reconnecting, before its run ends:
    // group [database], reconnect_seconds (KORVA_DB_RECONNECT_SECONDS); 0 ends the run at once.
    int reconnectSeconds = 60;

    // The settings file read: $KORVA_CONFIG, else /etc/korva/producao.conf.
    QString file;
    // Why the file or a value could not be taken, one English text each naming the file or the key (a
    // value out of range keeps its default). Empty when all is well; the default file may be absent.
    QStringList problems;

    static InstallationSettings load();
};

} // namespace korva
