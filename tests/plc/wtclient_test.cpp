// The tag client library against the PLC simulator: item names, values both ways, the zero handle,
// bounded waits, calls after a disconnect and two threads on one connection. Also built with
// AddressSanitizer and ThreadSanitizer.
#include "plc/item_name.h"
#include "plc/wtclient.h"

#include "simulador_plc.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>

namespace korva {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// SetUp runs before the first test, so the 300 ms wait is in the environment before a connection
// is opened. The final 1 overwrites a value already set in the shell.
struct Ambiente : ::testing::Environment {
    void SetUp() override { setenv("WTCLIENT_TIMEOUT_MS", "300", 1); }
};
// Registered during static initialisation, early enough for the test runner to see it. GoogleTest
// owns the object from here on and deletes it.
const auto* const ambiente = ::testing::AddGlobalTestEnvironment(new Ambiente);

// The value starts zeroed and at most sizeof - 1 characters are copied, so the last byte stays 0
// and a longer text is cut but still terminated.
WTVariant texto(const char* t) {
    WTVariant v{};
    v.vt = WT_VT_TEXT;
    std::strncpy(v.text, t, sizeof v.text - 1);
    return v;
}

std::int64_t msDesde(Clock::time_point t) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count();
}

TEST(NomesDeItem, TabelaDeRegistros) {
    struct Caso {
        const char* nome;
        int registro; // -1: refused
    };
    // The number in brackets is added to the base, and the sum has to fit 0 to 65535: HR65500[35]
    // gives 65535, the last register, while HR65535[1] would give 65536 and is refused. Case,
    // spaces, signs and trailing characters are refused too.
    const Caso casos[] = {
        {"HR0", 0},          {"HR100", 100},       {"HR100[0]", 100},  {"HR100[31]", 131},
        {"HR98", 98},        {"HR65535", 65535},   {"HR65500[35]", 65535},
        {"", -1},            {"HR", -1},           {"hr100", -1},      {"HR-1", -1},
        {"HR 1", -1},        {"HR1[", -1},         {"HR1[]", -1},      {"HR1[2", -1},
        {"HR1[2]x", -1},     {"HR1[a]", -1},       {"HR65536", -1},    {"HR65535[1]", -1},
        {"DB1.DBW0", -1},    {"HR1 ", -1},         {"HR1[-1]", -1},    {"HR99999999999999999999", -1},
    };
    for (const Caso& c : casos) {
        const auto r = plc::registerOfItem(c.nome);
        if (c.registro < 0)
            EXPECT_FALSE(r) << c.nome;
        else
            EXPECT_EQ(r.value_or(-1), c.registro) << c.nome;
    }
}

// Gives a test its own simulator, connection and group. A fatal failure in SetUp skips the test
// body. The simulator is a member, so it is still running when TearDown disconnects and goes away
// afterwards.
class Biblioteca : public ::testing::Test {
protected:
    void SetUp() override {
        conexao = ConnectOPC("", sim.servidor().c_str(), -1);
        ASSERT_NE(conexao, -1);
        int32_t taxa = 0;
        float banda = 0;
        grupo = AddOPCGroup(conexao, "", &taxa, &banda);
        ASSERT_NE(grupo, 0);
    }
    void TearDown() override { DisconnectOPC(conexao); }

    int32_t item(const char* nome) { return AddOPCItem(conexao, grupo, nome); }
    // Returns "<falha>" both for a failed status and for a value that is not text, so a test that
    // needs the reason passes a pointer for the status.
    std::string ler(int32_t it, int32_t* status = nullptr) {
        WTVariant v{};
        uint64_t ft = 0;
        int32_t q = 0;
        const int32_t s = ReadOPCItem(conexao, grupo, it, &v, &ft, &q);
        if (status) *status = s;
        return s == WT_OK && v.vt == WT_VT_TEXT ? std::string(v.text) : std::string("<falha>");
    }
    int32_t escrever(int32_t it, const char* valor) {
        const WTVariant v = texto(valor);
        return WriteOPCItem(conexao, grupo, it, &v, 0);
    }

    test::SimuladorPLC sim;
    int32_t conexao = -1, grupo = 0;
};

// A name that cannot be parsed and a group handle that was not handed out both give item handle 0,
// the value HandleZeroNaoEnviaNada passes on.
TEST_F(Biblioteca, NomesRegistramOuFalham) {
    EXPECT_NE(item("HR100[3]"), 0);
    EXPECT_NE(item("HR99"), 0);
    EXPECT_EQ(item("HR100[x]"), 0);
    EXPECT_EQ(item(""), 0);
    EXPECT_EQ(AddOPCItem(conexao, grupo + 1, "HR1"), 0) << "unknown group";
    // Registration talks to nobody.
    EXPECT_TRUE(sim.requisicoes().empty());
}

TEST_F(Biblioteca, IdaEVolta) {
    const int32_t a = item("HR200"), b = item("HR190[10]");
    ASSERT_NE(a, 0);
    EXPECT_EQ(escrever(a, "1234"), WT_OK);
    EXPECT_EQ(ler(a), "1234");
    EXPECT_EQ(ler(b), "1234") << "HR190[10] is register 200";
    EXPECT_EQ(escrever(a, "65535"), WT_OK);
    EXPECT_EQ(ler(a), "65535");
    EXPECT_EQ(escrever(a, "0"), WT_OK);
    EXPECT_EQ(ler(a), "0");
    // The values are refused before anything is sent: the request list checked next holds only the
    // three accepted writes and the four reads.
    for (const char* ruim : {"65536", "-1", "12a", "", " 1", "1.5"})
        EXPECT_EQ(escrever(a, ruim), WT_E_VALUE) << ruim;
    // Compared before the ReadOPCItem call further down, which would add one more read to the
    // list. Item b appears as register 200, its base and index already summed.
    EXPECT_EQ(sim.requisicoes(), (std::vector<std::string>{"write 200 1234", "read 200 1", "read 200 1",
                                                           "write 200 65535", "read 200 1", "write 200 0",
                                                           "read 200 1"}));
    // The read's time stamp converts to a date of today (days since 30 December 1899).
    WTVariant v{};
    uint64_t ft = 0;
    int32_t q = 0;
    ASSERT_EQ(ReadOPCItem(conexao, grupo, a, &v, &ft, &q), WT_OK);
    EXPECT_EQ(q, WT_QUALITY_GOOD);
    double data = 0;
    ASSERT_EQ(ConvertFileTimeToVBDate(&ft, &data), WT_OK);
    // Unix seconds divided by 86400 give days since 1970, and 25569 is the number of days from 30
    // December 1899 to 1 January 1970. The tolerance of one day leaves room for a result in local
    // time.
    const double hojeUtc = double(std::time(nullptr)) / 86400.0 + 25569.0;
    EXPECT_NEAR(data, hojeUtc, 1.0);
    uint64_t epoca = 116444736000000000ULL; // 1970-01-01 00:00 UTC
    ASSERT_EQ(ConvertFileTimeToVBDate(&epoca, &data), WT_OK);
    // Fifteen hours either way cover the distance of local time zones from UTC, so the check does
    // not depend on the machine's zone.
    EXPECT_NEAR(data, 25569.0, 15.0 / 24);
}

// A read of handle 0 reports WT_OK and leaves the value as the caller had it, so the status alone
// does not show that nothing was read. The text "lixo" is accepted as well, which shows that the
// handle is looked at before the value; on a real item such text gives WT_E_VALUE.
TEST_F(Biblioteca, HandleZeroNaoEnviaNada) {
    WTVariant v = texto("intocado");
    uint64_t ft = 7;
    int32_t q = 5;
    EXPECT_EQ(ReadOPCItem(conexao, grupo, 0, &v, &ft, &q), WT_OK);
    EXPECT_STREQ(v.text, "intocado");
    EXPECT_EQ(escrever(0, "1"), WT_OK);
    EXPECT_EQ(escrever(0, "lixo"), WT_OK);
    EXPECT_TRUE(sim.requisicoes().empty());
}

TEST_F(Biblioteca, EsperasLimitadasELinkReaberto) {
    const int32_t a = item("HR10");
    ASSERT_EQ(escrever(a, "7"), WT_OK);
    sim.enviar("!silent 5000");
    // Lets the simulator take up the command before the clock starts, so the pause is not part of
    // the measured time.
    std::this_thread::sleep_for(100ms);
    auto t = Clock::now();
    int32_t status = WT_OK;
    EXPECT_EQ(ler(a, &status), "<falha>");
    EXPECT_EQ(status, WT_E_LINK);
    // The configured wait is 300 ms; the wide limit allows for a slow machine and still tells a
    // bounded wait from the 5000 ms of silence.
    EXPECT_LT(msDesde(t), 2000) << "a silent PLC holds a call only for the timeout";
    sim.enviar("!silent off");
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(ler(a), "7") << "the next call opens a new link";

    sim.enviar("!drop");
    std::this_thread::sleep_for(200ms);
    std::string depois = ler(a);
    // One retry is enough: whether the first read fails depends on when the closed link is
    // noticed, but the second has to succeed on the same connection handle.
    if (depois != "7") depois = ler(a); // the call that met the drop fails, the next one reconnects
    EXPECT_EQ(depois, "7");

    // Nobody listening: the connection fails at once; a refused spell likewise.
    t = Clock::now();
    // The clock is already running, so the 200 ms pause counts towards the 2000 ms limit.
    sim.enviar("!refuse 3000");
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(ConnectOPC("", sim.servidor().c_str(), -1), -1);
    EXPECT_LT(msDesde(t), 2000);
    // These addresses lack a host or a port, have a port outside 1 to 65535 or one with a letter
    // in it, or leave the bracket open. They give -1, like a refused connection.
    for (const char* ruim : {"", ":502", "127.0.0.1:", "127.0.0.1:0", "127.0.0.1:70000", "127.0.0.1:5x", "[::1"})
        EXPECT_EQ(ConnectOPC("", ruim, -1), -1) << ruim;
}

// The item handle was good until the disconnect, so the errors come from the connection being
// gone. Functions that return a handle or a count report this with 0, the others with a status,
// and the caller's value stays untouched. TearDown disconnects a second time and ignores the
// WT_E_HANDLE it gets.
TEST_F(Biblioteca, UsoDepoisDeDesconectarFalhaLimpo) {
    const int32_t a = item("HR10");
    ASSERT_EQ(DisconnectOPC(conexao), WT_OK);
    WTVariant v = texto("x");
    uint64_t ft = 0;
    int32_t q = 0;
    EXPECT_EQ(ReadOPCItem(conexao, grupo, a, &v, &ft, &q), WT_E_HANDLE);
    EXPECT_STREQ(v.text, "x");
    EXPECT_EQ(escrever(a, "1"), WT_E_HANDLE);
    EXPECT_EQ(AddOPCItem(conexao, grupo, "HR1"), 0);
    EXPECT_EQ(RemoveOPCItem(conexao, grupo, a), WT_E_HANDLE);
    EXPECT_EQ(RemoveOPCGroup(conexao, grupo), WT_E_HANDLE);
    EXPECT_EQ(DisconnectOPC(conexao), WT_E_HANDLE);
    EXPECT_EQ(NumberOfOPCItems(conexao), 0);
    char nome[100];
    EXPECT_NE(GetOPCItemName(conexao, 0, nome, 100), WT_OK);
    // A new connection never takes the old handle.
    const int32_t nova = ConnectOPC("", sim.servidor().c_str(), -1);
    // If the number were reused, code still holding the old handle would act on somebody else's
    // connection.
    EXPECT_NE(nova, conexao);
    DisconnectOPC(nova);
}

// A removed item is an error, unlike handle 0, which is quietly accepted. Removing the group makes
// its handle unusable for new items while the connection stays open.
TEST_F(Biblioteca, ItensEGrupoRemovidos) {
    const int32_t a = item("HR10");
    EXPECT_EQ(RemoveOPCItem(conexao, grupo, a), WT_OK);
    EXPECT_EQ(escrever(a, "1"), WT_E_HANDLE);
    EXPECT_EQ(RemoveOPCItem(conexao, grupo, a), WT_E_HANDLE);
    EXPECT_EQ(RemoveOPCGroup(conexao, grupo), WT_OK);
    EXPECT_EQ(AddOPCItem(conexao, grupo, "HR1"), 0);
}

TEST_F(Biblioteca, DuasThreadsNaMesmaConexao) {
    const int32_t a = item("HR300"), b = item("HR301");
    std::atomic<int> falhas{0};
    // A thread has a register and a range of values to itself, 1000 to 1149 and 5000 to 5149, so a
    // reply that reaches the wrong thread shows up as a different number. Failures are counted in
    // an atomic and checked once after the joins.
    const auto trabalho = [&](int32_t it, int base) {
        for (int i = 0; i < 150; ++i) {
            const std::string v = std::to_string(base + i);
            if (escrever(it, v.c_str()) != WT_OK || ler(it) != v) ++falhas;
        }
    };
    std::thread t1(trabalho, a, 1000), t2(trabalho, b, 5000);
    // A third caller disconnects another connection meanwhile.
    std::thread t3([&] {
        for (int i = 0; i < 20; ++i) {
            const int32_t h = ConnectOPC("", sim.servidor().c_str(), -1);
            DisconnectOPC(h);
        }
    });
    t1.join();
    t2.join();
    t3.join();
    EXPECT_EQ(falhas, 0);
}

} // namespace
} // namespace korva
