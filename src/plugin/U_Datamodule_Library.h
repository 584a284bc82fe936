#pragma once

#include "platform/db/database.h"

#include <QLocale>
#include <QObject>
#include <QSettings>
#include <QStringList>

#include <memory>
#include <mutex>
#include <optional>

class QTranslator;

namespace korva {

// The user-interface language: 1 Portuguese, 2 Spanish, 3 English.
class TsiLangDispatcher {
public:
    const QStringList& languages() const { return langs_; }
    int activeLanguage() const { return active_; }
    void setActiveLanguage(int language) { active_ = language; }

private:
    QStringList langs_{QStringLiteral("Portuguese"), QStringLiteral("Spanish"), QStringLiteral("English")};
    int active_ = 1;
};

// Texts of the grid and editor suite, from "traducaodevexpress.ini" beside the host's executable:
// an INI file whose sections are languages and whose keys are the suite's text identifiers.
class TcxLocalizer {
public:
    bool active() const { return active_; }
    int language() const { return language_; }
    QString text(const QString& key, const QString& fallback) const;
    void loadFromFile(const QString& file);
    void setLanguage(int index) { language_ = index; }
    void setActive(bool on) { active_ = on; }

private:
    std::unique_ptr<QSettings> file_;
    QStringList sections_;
    int language_ = 0;
    bool active_ = false;
};

// The library's shared data module: the one connection "Data_Base", the language and the suite's texts.
class TDataModule_Library : public QObject {
    Q_OBJECT
public:
    explicit TDataModule_Library(QObject* owner = nullptr);
    ~TDataModule_Library() override;

    TsiLangDispatcher siLangDispatcher_Main;
    db::Database Database1{QStringLiteral("Data_Base")};
    TcxLocalizer cxLocalizer;

    void SetEmpresa(double codigo_empresa);
    // Notes the role and company of the adopted host session, so a reset connection gets them back.
    void LembrarSessao();
    // Qt's own texts (menus, calendars, standard buttons) and the widgets' locale follow the active
    // language; undone when the data module goes.
    void AplicarIdioma();

private:
    void DataModuleCreate();
    void Database1AfterConnect(db::Database& database);
    void Database1AfterReset(db::Database& database);

    std::unique_ptr<QTranslator> traducaoQt_;
    std::optional<QLocale> localeAnterior_;
    std::mutex sessaoMutex_;
    QString papelSessao_;
    std::optional<double> empresaSessao_;
};

// The host's "*BDE*" session rows as "NAME=value" lines; the rows are deleted.
QString LerParametrosSessao();

// Built-in parameter list, used only when the connection opens from its own parameters.
QStringList parametrosPadraoDatabase1();

} // namespace korva
