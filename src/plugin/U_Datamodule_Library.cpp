/*
 * Keeps the library's shared connection in the right session state: its parameters, role, company
 * and national-language settings, plus the language of Qt's own texts. A new connection takes its
 * role from the installation settings and its company from the parameters, while a reset one takes
 * both from the copies guarded by sessaoMutex_. LembrarSessao fills those copies from the live
 * session and SetEmpresa updates the company. AplicarIdioma changes the process-wide default
 * locale and translator, which the destructor undoes.
 */
#include "U_Datamodule_Library.h"

#include "platform/db/query.h"
#include "platform/format.h"
#include "platform/installation_settings.h"
#include "platform/logging.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QTranslator>

namespace korva {

QString TcxLocalizer::text(const QString& key, const QString& fallback) const {
    // The language index counts from 0 through the file's groups, so the 1 set in DataModuleCreate
    // means the second group. With groups A and B, key k is looked up as B/k; with a single group,
    // 1 is out of range and the caller gets the fallback.
    if (!active_ || !file_ || language_ < 0 || language_ >= sections_.size()) return fallback;
    return file_->value(sections_[language_] + QLatin1Char('/') + key, fallback).toString();
}

void TcxLocalizer::loadFromFile(const QString& file) {
    file_ = std::make_unique<QSettings>(file, QSettings::IniFormat);
    sections_ = file_->childGroups();
}

// The DEFAULT COMPANY entry at the end is what Database1AfterConnect reads back as the company of
// a new session.
QStringList parametrosPadraoDatabase1() {
    const InstallationSettings s = InstallationSettings::load();
    return {
        QStringLiteral("SERVER NAME=") + s.service,
        QStringLiteral("NET PROTOCOL=TNS"),
        QStringLiteral("OPEN MODE=READ/WRITE"),
        QStringLiteral("SCHEMA CACHE SIZE=8"),
        QStringLiteral("LANGDRIVER=BLLT1PT0"),
        QStringLiteral("SQLQRYMODE=SERVER"),
        QStringLiteral("SQLPASSTHRU MODE=SHARED AUTOCOMMIT"),
        QStringLiteral("SCHEMA CACHE TIME=-1"),
        QStringLiteral("MAX ROWS=-1"),
        QStringLiteral("BATCH COUNT=200"),
        QStringLiteral("ENABLE SCHEMA CACHE=FALSE"),
        QStringLiteral("SCHEMA CACHE DIR="),
        QStringLiteral("ENABLE BCD=FALSE"),
        QStringLiteral("ENABLE INTEGERS=FALSE"),
        QStringLiteral("LIST SYNONYMS=NONE"),
        QStringLiteral("ROWSET SIZE=20"),
        QStringLiteral("BLOBS TO CACHE=6144"),
        QStringLiteral("BLOB SIZE=8192"),
        QStringLiteral("USER NAME=") + s.user,
        QStringLiteral("PASSWORD=") + s.password,
        QStringLiteral("DEFAULT COMPANY=1"),
    };
}

TDataModule_Library::TDataModule_Library(QObject* owner) : QObject(owner) {
    setObjectName(QStringLiteral("DataModule_Library"));
    Database1.setParams(parametrosPadraoDatabase1());
    Database1.afterConnect = [this](db::Database& d) { Database1AfterConnect(d); };
    Database1.afterReset = [this](db::Database& d) { Database1AfterReset(d); };
    DataModuleCreate();
}

TDataModule_Library::~TDataModule_Library() {
    // The translator lives in this library, which the host may unload next.
    if (traducaoQt_) QCoreApplication::removeTranslator(traducaoQt_.get());
    // The saved locale exists only if AplicarIdioma ran, so a default locale this module never
    // changed is left alone.
    if (localeAnterior_) QLocale::setDefault(*localeAnterior_);
}

void TDataModule_Library::AplicarIdioma() {
    const int idioma = siLangDispatcher_Main.activeLanguage();
    // A code other than 2 or 3 ends in Brazilian Portuguese.
    const QLocale locale = idioma == 2   ? QLocale(QLocale::Spanish, QLocale::Spain)
                           : idioma == 3 ? QLocale(QLocale::English, QLocale::UnitedStates)
                                         : QLocale(QLocale::Portuguese, QLocale::Brazil);
    // Saved on the first call only. If the process started in French and the language goes to 2
    // and then 3, the saved value stays French; saving each time would make the destructor restore
    // Spanish.
    if (!localeAnterior_) localeAnterior_ = QLocale();
    QLocale::setDefault(locale);
    if (traducaoQt_) QCoreApplication::removeTranslator(traducaoQt_.get());
    traducaoQt_ = std::make_unique<QTranslator>();
    const QString pasta = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    // Qt tries the full locale name before shorter ones, for example qt_es_ES and then qt_es.
    // Installing does not transfer ownership, so traducaoQt_ must keep the translator alive while
    // it is installed.
    if (traducaoQt_->load(locale, QStringLiteral("qt"), QStringLiteral("_"), pasta)) {
        QCoreApplication::installTranslator(traducaoQt_.get());
    } else {
        qCWarning(lcDb) << "no Qt translation for" << locale.name() << "in" << pasta;
        traducaoQt_.reset();
    }
}

void TDataModule_Library::DataModuleCreate() {
    const QString file =
        QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("traducaodevexpress.ini"));
    // Without the file the localizer stays inactive and text() returns each caller's fallback.
    if (!QFileInfo::exists(file)) return;
    cxLocalizer.loadFromFile(file);
    cxLocalizer.setLanguage(1);
    cxLocalizer.setActive(true);
}

void TDataModule_Library::Database1AfterConnect(db::Database& database) {
    const InstallationSettings s = InstallationSettings::load();
    db::Query q(database.connectionName());
    // A role granted to the plant's user needs no password on this server; the quoted identifier keeps
    // the setting from changing the statement.
    if (!s.role.isEmpty()) {
        // The false makes the role last for the whole session instead of the current transaction.
        // The name is passed as a value, which PostgreSQL does not fold to lower case as it does
        // an unquoted identifier, hence toLower().
        q.setSql(QStringLiteral("select set_config('role', :papel, false)"));
        q.setParam(QStringLiteral("papel"), s.role.toLower());
        q.execSql();
    }
    q.setSql(QStringLiteral("select korva.set_nls_parameters()"));
    q.execSql();
    // A parameter that does not parse as a number selects company 1.
    const double empresa = tryStrToFloat(database.param(QStringLiteral("DEFAULT COMPANY"))).value_or(1.0);
    q.setSql(QStringLiteral("select pkg_korva.set_empresa(:empresa)"));
    q.setParam(QStringLiteral("empresa"), empresa);
    q.execSql();
    std::lock_guard lock(sessaoMutex_);
    papelSessao_ = s.role.toLower();
    empresaSessao_ = empresa;
}

// A reset connection is a new session: the role, the national-language settings and the company the
// lost one held are set again, on the host's adopted connection as on an own one.
void TDataModule_Library::Database1AfterReset(db::Database& database) {
    QString papel;
    std::optional<double> empresa;
    {
        // The values are copied and the lock released before any statement runs, so the mutex is
        // not held across round trips to the server.
        std::lock_guard lock(sessaoMutex_);
        papel = papelSessao_;
        empresa = empresaSessao_;
    }
    db::Query q(database.connectionName());
    // PostgreSQL reports the role as none when no role was set, and LembrarSessao stores that text
    // as it is; there is then nothing to restore.
    if (!papel.isEmpty() && papel != QLatin1String("none")) {
        q.setSql(QStringLiteral("select set_config('role', :papel, false)"));
        q.setParam(QStringLiteral("papel"), papel);
        q.execSql();
    }
    q.setSql(QStringLiteral("select korva.set_nls_parameters()"));
    q.execSql();
    // Empty when the noted session had no company; the new session is then left without one too.
    if (empresa) {
        q.setSql(QStringLiteral("select pkg_korva.set_empresa(:empresa)"));
        q.setParam(QStringLiteral("empresa"), *empresa);
        q.execSql();
    }
}

void TDataModule_Library::LembrarSessao() {
    db::Query q(Database1.connectionName());
    q.setSql(QStringLiteral("select current_setting('role') as papel, pkg_korva.get_empresa() as empresa"));
    q.open();
    const db::Field empresa = q.fieldByName(QStringLiteral("EMPRESA"));
    std::lock_guard lock(sessaoMutex_);
    papelSessao_ = q.fieldByName(QStringLiteral("PAPEL")).asString();
    empresaSessao_ = empresa.isNull() ? std::nullopt : std::optional<double>(empresa.asFloat());
}

void TDataModule_Library::SetEmpresa(double codigo_empresa) {
    db::Query q;
    q.setSql(QStringLiteral("select pkg_korva.set_empresa(:empresa)"));
    q.setParam(QStringLiteral("empresa"), codigo_empresa);
    q.execSql();
    // Noted only after the statement has run, so a later reset restores the company chosen last
    // and not the one from login.
    std::lock_guard lock(sessaoMutex_);
    empresaSessao_ = codigo_empresa;
}

QString LerParametrosSessao() {
    db::Query q;
    // In LIKE the asterisks are plain characters and only the percent sign is a wildcard, so this
    // matches names that begin with *BDE*. A row named *BDE*LANGUAGE with value 2 becomes the line
    // LANGUAGE=2.
    q.setSql(QStringLiteral("select * from korva.korva_session where name like '*BDE*%' order by n_value"));
    q.open();
    QStringList lines;
    for (q.first(); !q.eof(); q.next())
        lines << q.fieldByName(QStringLiteral("NAME")).asString().remove(QStringLiteral("*BDE*")) +
                     QLatin1Char('=') + q.fieldByName(QStringLiteral("C_VALUE")).asString();
    // Reading consumes the rows, so the caller must keep the returned text: a second call finds
    // only rows added since.
    q.setSql(QStringLiteral("delete from korva.korva_session where name like '*BDE*%'"));
    q.execSql();
    return lines.isEmpty() ? QString() : lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

} // namespace korva
