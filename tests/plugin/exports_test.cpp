/*
 * Drives the library's exported entry points through the Library fixture. Tests put session rows
 * in the host's connection, call DBSync and check the parameters, language, locale and database
 * handle that follow. Others move the server clock and open the monitor window modally or
 * modelessly, take the library down with LibExit, or let the database open its own connection from
 * parameters. The library's objects are globals that the fixture creates before a test and LibExit
 * destroys; message dialogs are read back from the fixture's recorder.
 */
#include "plugin_fixture.h"

#include "dialogs/U_Erro.h"
#include "platform/errors.h"
#include "plugin/rotinas_banco.h"
#include "production/monitor/U_ProducaoAutomatizada.h"
#include "search/C_PesquisaGlobal.h"

#include <QFile>

#include <QApplication>
#include <QTimer>

using namespace korva;

TEST_F(Library, WithoutSessionRowsTheParameterListEmptiesAndLanguageIsPortuguese) {
    EXPECT_FALSE(database().params().isEmpty()); // the built-in list
    database().setParams({});
    DBSync(nullptr, host, nullptr);
    EXPECT_TRUE(database().params().isEmpty());
    // Without a LANGUAGE parameter the language is 1. The handle compared next is the host's own
    // PGconn, so DBSync adopts that connection and opens none of its own.
    EXPECT_EQ(DataModule_Library->siLangDispatcher_Main.activeLanguage(), 1);
    EXPECT_EQ(database().handle(), host);
}

// DBSync deletes the rows it has read and replaces the whole list, so a second call finds nothing
// and the language falls back from 2 to 1. A host that wants to keep its parameters has to write
// the rows again before calling.
TEST_F(Library, SecondSyncWithoutNewRowsEmptiesTheListAgain) {
    sessionRow("*BDE*LANGUAGE", "2", 1);
    DBSync(nullptr, host, nullptr);
    EXPECT_EQ(database().params(), QStringList{QStringLiteral("LANGUAGE=2")});
    DBSync(nullptr, host, nullptr);
    EXPECT_TRUE(database().params().isEmpty());
    EXPECT_EQ(DataModule_Library->siLangDispatcher_Main.activeLanguage(), 1);
}

// The parameter name is in lower case here and still found. Text that is not a number and empty
// text select language 1. A sync consumes its row, so the passes do not see one another's values.
TEST_F(Library, LanguageParameterSelectsTheLanguage) {
    const std::pair<const char*, int> cases[] = {{"2", 2}, {"3", 3}, {"abc", 1}, {"", 1}};
    for (auto [value, expected] : cases) {
        sessionRow("*BDE*language", value, 1);
        DBSync(nullptr, host, nullptr);
        EXPECT_EQ(DataModule_Library->siLangDispatcher_Main.activeLanguage(), expected) << value;
    }
}

// Qt's own texts and the widgets' locale (calendars, month names) follow the library's language, also in
// the windows made before DBSync; LibExit puts the process's locale back.
TEST_F(Library, QtTextsAndLocaleFollowTheLanguage) {
    // Taken before the first DBSync, as the locale that LibExit has to bring back.
    const QLocale antes;
    struct Caso {
        const char* idioma;
        QString locale;
        QString selecionarTudo;
    };
    // Portuguese comes last, so the pass for it has to replace English texts and cannot succeed
    // just because it is the default.
    const Caso casos[] = {{"2", QStringLiteral("es_ES"), QStringLiteral("Seleccionar todo")},
                          {"3", QStringLiteral("en_US"), QStringLiteral("Select All")},
                          {"1", QStringLiteral("pt_BR"), QStringLiteral("Selecionar tudo")}};
    for (const Caso& c : casos) {
        sessionRow("*BDE*LANGUAGE", c.idioma, 1);
        DBSync(nullptr, host, nullptr);
        EXPECT_EQ(QLocale().name(), c.locale) << c.idioma;
        EXPECT_EQ(F_Erro->locale().name(), c.locale) << c.idioma;
        EXPECT_EQ(QCoreApplication::translate("QLineEdit", "Select All"), c.selecionarTudo) << c.idioma;
    }
    LibExit();
    // Creating the objects again must not bring a language back: until the next DBSync the locale
    // is the earlier one and translate returns the source text.
    criarObjetosBiblioteca();
    EXPECT_EQ(QLocale().name(), antes.name());
    EXPECT_EQ(QCoreApplication::translate("QLineEdit", "Select All"), QStringLiteral("Select All"));
}

// Rows are sorted by their number, not by insertion: "primeiro" has 1 and comes first although it
// was inserted second. A null value becomes an empty one, "VAZIO=". Only names that begin with
// *BDE* are taken and deleted, so "x*BDE*y" stays. The lookup by name ignores case and returns the
// first of two equal names.
TEST_F(Library, SessionRowsBecomeOrderedLinesAndOnlyTheirOwnAreDeleted) {
    sessionRow("*BDE*USER NAME", "segundo", 2);
    sessionRow("*BDE*USER NAME", "primeiro", 1);
    sessionRow("*BDE*VAZIO", "", 3, true);
    sessionRow("x*BDE*y", "outro", 4);
    DBSync(nullptr, host, nullptr);
    EXPECT_EQ(database().params(), (QStringList{"USER NAME=primeiro", "USER NAME=segundo", "VAZIO="}));
    EXPECT_EQ(database().param(QStringLiteral("user name")), QStringLiteral("primeiro"));
    EXPECT_EQ(hostScalar("select string_agg(name, ',') from korva.korva_session"), "x*BDE*y");
}

// No DBSync runs here, so nothing has consumed the host's row; the zero is what a second
// connection to the same plant sees.
TEST_F(Library, SessionRowsOfOneWorkstationAreNotSeenByAnother) {
    sessionRow("*BDE*LANGUAGE", "2", 1);
    const pq::Conn other = plant.connect();
    const pq::Result r = pq::exec(other.get(), "select count(*) from korva.korva_session");
    EXPECT_STREQ(PQgetvalue(r.get(), 0, 0), "0");
}

namespace {

// Opens the monitor modally with the server clock moved; tells whether the window showed.
bool opensWithServerClockAt(test::TestPlant& plant, double seconds) {
    plant.setClockOffsetSeconds(seconds);
    bool shown = false;
    QTimer closer;
    closer.setInterval(10);
    QObject::connect(&closer, &QTimer::timeout, [&] {
        if (F_ProducaoAutomatizada && F_ProducaoAutomatizada->isVisible()) {
            shown = true;
            F_ProducaoAutomatizada->close();
        }
    });
    closer.start();
    Ex_F_ProducaoAutomatizada(nullptr, 1);
    return shown;
}

} // namespace

TEST_F(Library, ModalOpenChecksTheServerClock) {
    DBSync(nullptr, host, nullptr);
    const double minute = 60, hour = 3600;
    struct Case {
        double offset;
        bool opens;
    };
    // The limit is three hours in either direction: 10740 s and exactly 10800 s open the window,
    // 10860 s does not.
    const Case cases[] = {{2 * hour + 59 * minute, true},
                          {-(2 * hour + 59 * minute), true},
                          {3 * hour + minute, false},
                          {-(3 * hour + minute), false},
                          {3 * hour, true}};
    for (const Case& c : cases) {
        // The cases share one recorder, so a warning left from an earlier case would spoil the
        // count.
        dialogs.shown.clear();
        EXPECT_EQ(opensWithServerClockAt(plant, c.offset), c.opens) << c.offset;
        // Holds for both outcomes: the global is null again after a modal run, whether the window
        // was shown or refused.
        EXPECT_EQ(F_ProducaoAutomatizada, nullptr);
        if (c.opens) {
            EXPECT_TRUE(dialogs.shown.empty());
        } else {
            ASSERT_EQ(dialogs.shown.size(), 1u) << c.offset;
            EXPECT_EQ(dialogs.shown[0].text,
                      QStringLiteral("Data/hora do servidor é muito diferente do computador local."));
            EXPECT_EQ(dialogs.shown[0].buttons, DialogButton::Ok);
            EXPECT_EQ(dialogs.shown[0].icon, DialogIcon::Warning);
        }
    }
}

TEST_F(Library, ModelessOpenMakesNoClockComparisonAndSurvivesLibExit) {
    DBSync(nullptr, host, nullptr);
    // Five hours is beyond the limit that stops a modal open, so a visible window and no dialog
    // show that the comparison was not made.
    plant.setClockOffsetSeconds(5 * 3600);
    Ex_F_ProducaoAutomatizada(nullptr, 0);
    ASSERT_NE(F_ProducaoAutomatizada, nullptr);
    EXPECT_TRUE(F_ProducaoAutomatizada->isVisible());
    EXPECT_TRUE(dialogs.shown.empty());

    QStringList destroyed;
    // Listed in the order in which LibExit is expected to destroy them; the signals record the
    // real order.
    const QList<QObject*> objects = {
        F_PesquisaGlobal, F_PesquisaGlobal2, F_PesquisaGlobal5, F_PesquisaGlobal5Report,
        F_Erro,           DataModule_Library};
    // The name is copied now because the signal is sent while the object is already being
    // destroyed.
    for (QObject* o : objects)
        QObject::connect(o, &QObject::destroyed, [&destroyed, name = o->objectName()] { destroyed << name; });
    LibExit();
    EXPECT_EQ(destroyed, (QStringList{"F_PesquisaGlobal", "F_PesquisaGlobal2", "F_PesquisaGlobal5",
                                      "F_PesquisaGlobal5Report", "F_Erro", "DataModule_Library"}));
    EXPECT_EQ(DataModule_Library, nullptr);
    ASSERT_NE(F_ProducaoAutomatizada, nullptr);
    EXPECT_TRUE(F_ProducaoAutomatizada->isVisible());

    F_ProducaoAutomatizada->close();
    // No event loop is running in the test, so the deferred deletion that follows the close has to
    // be delivered by hand before the global can become null.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(F_ProducaoAutomatizada, nullptr);
}

// With no host handle, the first query opens a connection from SERVER NAME. The session then works
// as korva_user while UsuarioBanco still reports the login, korva. A company that is not a number
// gives 1.
TEST_F(Library, OwnConnectionEnablesTheRoleAndSelectsTheDefaultCompany) {
    const std::pair<const char*, int> cases[] = {{"5", 5}, {"abc", 1}};
    for (auto [company, expected] : cases) {
        database().detachHandle();
        database().setParams({QStringLiteral("SERVER NAME=") + QString::fromStdString(plant.conninfo()),
                              QStringLiteral("DEFAULT COMPANY=") + QString::fromUtf8(company)});
        EXPECT_EQ(EmpresaAtual(), Variant(expected)) << company;
        // Field and key go into the statement as SQL expressions, so this asks the session for its
        // current role under the condition 1 = 1.
        EXPECT_EQ(BuscarValorCampo(QStringLiteral("dual"), QStringLiteral("current_user"),
                                   QStringLiteral("1"), Variant(1)),
                  Variant(QStringLiteral("korva_user")));
        EXPECT_EQ(UsuarioBanco(), QStringLiteral("korva"));
        // Without this the second pass would go on using the open connection and would not pick up
        // its own DEFAULT COMPANY.
        database().close();
    }
}

TEST_F(Library, TranslationFileBesideTheHostActivatesTheSuiteTexts) {
    EXPECT_FALSE(DataModule_Library->cxLocalizer.active());
    const QString file = QCoreApplication::applicationDirPath() + QStringLiteral("/traducaodevexpress.ini");
    {
        // The inner block closes the file, so its contents are on disk before the module below is
        // built.
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("[Portuguese]\ncxSFilterBoxCaption=Filtro\n[Spanish]\ncxSFilterBoxCaption=Filtro ES\n");
    }
    // The file is looked up when a module is constructed, which is why a second one is made here;
    // the fixture's module was built before the file existed. The file can be removed straight
    // away because the texts are already loaded.
    TDataModule_Library module;
    QFile::remove(file);
    EXPECT_TRUE(module.cxLocalizer.active());
    EXPECT_EQ(module.cxLocalizer.text(QStringLiteral("cxSFilterBoxCaption"), QString()),
              QStringLiteral("Filtro ES"));
}

// The refusal has to be an error that names the encoding, and it must leave the database
// unconnected, not holding a handle whose texts it cannot convert.
TEST_F(Library, DBSyncRefusesAHostConnectionInAnEncodingWithoutConverter) {
    ASSERT_EQ(PQsetClientEncoding(host, "JOHAB"), 0);
    try {
        DBSync(nullptr, host, nullptr);
        FAIL() << "adopted";
    } catch (const Error& e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("JOHAB"))) << e.what();
    }
    EXPECT_FALSE(database().connected());
}
