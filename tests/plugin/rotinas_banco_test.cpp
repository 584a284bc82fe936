/*
 * Calls the library's database and workstation routines and checks their results, their error
 * messages and the rows they leave. The Routines fixture runs DBSync first, so the routines work
 * on the host's connection; tests add data through the plant and look at the session through
 * hostScalar. Company, adopted handle and parameters are state shared by the routines, so a test
 * that replaces the connection puts it back. Two plain conversions are tested without a plant.
 */
#include "plugin_fixture.h"

#include "platform/errors.h"
#include "plugin/rotinas_banco.h"

#include <QHostInfo>

#include <unistd.h>

using namespace korva;

class Routines : public Library {
protected:
    // The base SetUp has to come first: it creates the data module whose database DBSync connects.
    void SetUp() override {
        Library::SetUp();
        DBSync(nullptr, host, nullptr);
    }
};

TEST_F(Routines, NomeEmpresaOfZeroRunsNoStatement) {
    database().detachHandle();
    // With the host's handle detached and a server that cannot be reached, a statement would need
    // a connection and throw. Getting "<Todas>" for 0 and -1 therefore shows that no statement was
    // run.
    database().setParams({QStringLiteral("SERVER NAME=host=/nonexistent dbname=nada")});
    EXPECT_EQ(NomeEmpresa(0), QStringLiteral("<Todas>"));
    EXPECT_EQ(NomeEmpresa(-1), QStringLiteral("<Todas>"));
    EXPECT_THROW(NomeEmpresa(1), DatabaseError); // any statement would have failed like this
    database().setParams({});
    database().adoptHandle(host);
}

TEST_F(Routines, CompanyUserAndServerClock) {
    plant.exec("insert into korva_fis.empresa (codigo_empresa, razao_social) values (901, 'Frigorífico Teste "
               "Ltda')");
    // The name comes back in upper case, accents included; an unknown code gives an empty string
    // and no error.
    EXPECT_EQ(NomeEmpresa(901), QStringLiteral("FRIGORÍFICO TESTE LTDA"));
    EXPECT_EQ(NomeEmpresa(987654), QString());
    DataModule_Library->SetEmpresa(3);
    EXPECT_EQ(EmpresaAtual(), Variant(3));
    EXPECT_EQ(UsuarioBanco(), QStringLiteral("korva"));
    plant.setClockOffsetSeconds(86400);
    const double diff = DataHoraServidor().days - DateTime::now().days;
    // Times are counted in days, so moving the clock by 86400 s gives a difference of 1. The
    // tolerance of 0.001 day is about 86 seconds.
    EXPECT_NEAR(diff, 1.0, 0.001);
}

TEST_F(Routines, NomeEstacaoPrefersTheTerminalClientName) {
    char buffer[256] = {};
    // The buffer is zeroed and its last byte kept out of the call, so the name is terminated even
    // if it was cut.
    gethostname(buffer, sizeof buffer - 1);
    const QString computer = NomeComputador(buffer);
    struct Case {
        const char* clientName; // nullptr: unset
        QString expected;
    };
    // An accepted ClientName is returned in upper case with its spaces kept, as in "  LINHA 2 ".
    // The refused ones, among them blanks and the two-letter "ab", fall back to the computer name.
    const Case cases[] = {{nullptr, computer},        {"Console", computer},       {"  ", computer},
                          {"ab", computer},           {"MS Sans Serif", computer}, {"est?cao", computer},
                          {"estacao01", "ESTACAO01"}, {"  linha 2 ", "  LINHA 2 "}};
    for (const Case& c : cases) {
        if (c.clientName)
            qputenv("ClientName", c.clientName);
        else
            qunsetenv("ClientName");
        EXPECT_EQ(NomeEstacao(), c.expected) << (c.clientName ? c.clientName : "(unset)");
    }
    // The variable belongs to the whole process and would otherwise reach the tests that run
    // later.
    qunsetenv("ClientName");
}

TEST(NomeComputador, HostNameUpToTheFirstDotThenFifteenCharacters) {
    // The cut at the dot comes before the limit of fifteen: "estacao-de-pesagem-07.planta.local"
    // loses its domain and then keeps "estacao-de-pesa". Shorter names are only put in upper case.
    const std::pair<const char*, const char*> cases[] = {
        {"linha3-ws.planta.local", "LINHA3-WS"},
        {"estacao-de-pesagem-07.planta.local", "ESTACAO-DE-PESA"},
        {"estacao-de-pesagem-07", "ESTACAO-DE-PESA"},
        {"ws01", "WS01"},
    };
    for (const auto& [host, expected] : cases)
        EXPECT_EQ(NomeComputador(host), QString::fromLatin1(expected)) << host;
}

TEST_F(Routines, ValueListsChooseTheColumnByType) {
    ApagarClausulaIn(7);
    try {
        InserirClausulaIn(7, Variant(true));
        FAIL() << "boolean accepted";
    } catch (const Error& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Tipo de dado inválido!"));
    }
    EXPECT_THROW(InserirClausulaIn(7, Variant()), Error);
    EXPECT_THROW(InserirClausulaIn(7, Variant(std::int64_t(5))), Error);
    // The refused types, which are boolean, empty and 64-bit integer, are turned away before a row
    // is written.
    EXPECT_EQ(hostScalar("select count(*) from korva.clausula_in"), "0");

    InserirClausulaIn(7, Variant(DateTime::fromDate(2026, 12, 15, 6, 30)));
    InserirClausulaIn(7, Variant(12.5));
    InserirClausulaIn(7, Variant(42));
    InserirClausulaIn(7, Variant(QStringLiteral("abc")));
    InserirClausulaIn(8, Variant(1));
    // A row fills one of the three columns, and concat prints the null ones as nothing, so 12.5
    // reads "|12.5|". PostgreSQL sorts nulls last, which puts the date first, then the numbers by
    // size, then the text.
    EXPECT_EQ(
        hostScalar(
            "select string_agg(concat(to_char(data, 'DD/MM/YYYY HH24:MI'), '|', numero, '|', caracter), ';' "
            "order by data, numero, caracter) from korva.clausula_in where chave = 7"),
        "15/12/2026 06:30||;|12.5|;|42|;||abc");
    ApagarClausulaIn(7);
    // The row left is the one with key 8, so clearing a list does not touch the others.
    EXPECT_EQ(hostScalar("select count(*) from korva.clausula_in"), "1");
}

TEST_F(Routines, SequencesByTrimmedName) {
    const double a = ProximoValorSequence(QStringLiteral("  korva_pcp.sq_lote_entrada "));
    // Both spellings reach the same sequence, as the next value is exactly one higher. The error
    // for a missing sequence also carries the trimmed name.
    EXPECT_EQ(ProximoValorSequence(QStringLiteral("korva_pcp.sq_lote_entrada")), a + 1);
    try {
        ProximoValorSequence(QStringLiteral(" korva.sq_nada "));
        FAIL() << "no error";
    } catch (const Error& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Sequence korva.sq_nada não existe!"));
    }
}

TEST_F(Routines, LookupsByKeyAndConfiguration) {
    EXPECT_EQ(BuscarValorCampo(QStringLiteral("korva_fis.empresa"), QStringLiteral("razao_social"),
                               QStringLiteral("codigo_empresa"), Variant(987654)),
              Variant::null());
    plant.exec("insert into korva_fis.empresa (codigo_empresa, razao_social) values (902, 'Demo')");
    // A key given as a double matches the integer code. In the next lookup the extra condition is
    // combined with the key, so "1 = 0" hides a row that does exist.
    EXPECT_EQ(BuscarValorCampo(QStringLiteral("korva_fis.empresa"), QStringLiteral("razao_social"),
                               QStringLiteral("codigo_empresa"), Variant(902.0)),
              Variant(QStringLiteral("Demo")));
    EXPECT_EQ(BuscarValorCampo(QStringLiteral("korva_fis.empresa"), QStringLiteral("razao_social"),
                               QStringLiteral("codigo_empresa"), Variant(902), QStringLiteral("1 = 0")),
              Variant::null());

    plant.exec("delete from korva.config_korva");
    // With no configuration row the answer is null, not an error.
    EXPECT_EQ(LerConfiguracao(QStringLiteral("utiliza_rendimento")), Variant::null());
}

TEST(HexParaTexto, DecodesUtf16LittleEndianPairs) {
    // Four digits make one character, low byte first: "4100" is 0x0041, "A", and "E700" is 0x00E7,
    // "ç". An incomplete group at the end is dropped, so "410042" gives "A", while a bad digit
    // empties the result even though "4200" after it is valid.
    const std::pair<const char*, const char*> cases[] = {{"4100", "A"},   {"410042", "A"}, {"41004200", "AB"},
                                                         {"", ""},        {"4", ""},       {"E700", "ç"},
                                                         {"41ZZ4200", ""}};
    for (auto [hex, text] : cases)
        EXPECT_EQ(HexParaTexto(QString::fromUtf8(hex)), QString::fromUtf8(text)) << hex;
}

TEST_F(Routines, HostConnectionResetGetsTheSessionCompanyAndDateStyleBack) {
    DataModule_Library->SetEmpresa(7);
    hostScalar("select korva.set_nls_parameters()");
    // Ends the server process behind the host's connection and waits up to 20 seconds for it to
    // go, so the next call is sure to meet a dead connection.
    plant.scalar("select pg_terminate_backend(" + std::to_string(PQbackendPID(host)) + ", 20000)");
    try {
        EmpresaAtual();
        FAIL() << "no error";
    } catch (const DatabaseError& e) {
        EXPECT_TRUE(e.connectionLost()) << e.what();
    }
    // The call that met the loss reports it and is not repeated; the following one works again.
    // Company and date style are session state that a new server session starts without, so they
    // have to be set again. The handle stays the same pointer, which keeps the host's copy usable.
    EXPECT_EQ(EmpresaAtual().toDouble(), 7.0);
    EXPECT_EQ(hostScalar("show datestyle"), "ISO, DMY");
    EXPECT_EQ(database().handle(), host);
}
