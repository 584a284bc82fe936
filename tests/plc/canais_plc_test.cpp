// The PLC channels of an Asuan line against the PLC simulator and a cloned plant: the set-up and its
// errors, the box record after the handshake, repeats, the order of the handshake writes, outages and
// the stop.
#include "plc/canais_plc.h"
#include "production/ciclo/ciclo.h"
#include "production/ciclo/erros_producao.h"

#include "platform/db/database.h"
#include "platform/dialog_service.h"

#include "banco_adotado.h"
#include "janela_gravadora.h"
#include "simulador_plc.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace korva {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Product 1001 (9), pre-label (10), "R1", a blank, pieces, "%", grams, "g": 32 characters.
const std::string kCaixa1 = "000001001100000000" "1R1005%012345g";
// Same product as the first box but the next pre-label and another weight, so it cannot pass for a
// repeat of it.
const std::string kCaixa2 = "000001001100000000" "2R1005%012999g";

std::int64_t msDesde(Clock::time_point t) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count();
}

// One line ready to run: simulator, cloned database, cycle and channel. A test calls preparar(),
// then aguardando() to raise DSR (HR98 = 1), which lets the simulator offer the boxes queued by
// enviar(). lerRegistro() takes a box once DTR (HR99) is 1; sincronizar() then sets both to 0 and
// aguardando() asks for the next.
class Canais : public test::BancoAdotado {
protected:
    void SetUp() override {
        // Set before any link is made. A short timeout keeps the outage tests quick, and the
        // silences they ask for (1500 and 2500 ms) last well beyond it.
        setenv("WTCLIENT_TIMEOUT_MS", "300", 1);
        BancoAdotado::SetUp();
        // The station in this row has to match ctx.estacao below, because preparar() finds its
        // tags by station; the "no tag row" case shows what happens otherwise.
        plant.exec("update korva_pcp.parametro_balanca set plc_tag_server = '" + sim.servidor() +
                   "' where estacao = 'ESTACAO01'");
        ctx.fornecedor = Fornecedor::Asuan;
        ctx.vEsteira = QStringLiteral("Asuan");
        ctx.idLinhaSelecionada = 1;
        ctx.linhaSelecionada.definir(QStringLiteral("CODIGO_EMPRESA"), 1);
        ctx.estacao = QStringLiteral("ESTACAO01");
    }
    void TearDown() override {
        // Runs after a failed ASSERT too, so a link that a test left open is closed before the
        // base class tears down.
        canal.desconectar();
        BancoAdotado::TearDown();
    }

    // Turns until a record comes (as the cycle does), at most `limite`; stops at a box error.
    QString proximoRegistro(std::chrono::milliseconds limite = 10s) {
        const auto fim = Clock::now() + limite;
        while (Clock::now() < fim) {
            // An error left from an earlier read would otherwise end the loop on the next empty
            // answer.
            cx = TCaixa{};
            const QString r = canal.lerRegistro(c);
            // Empty text without an error only means that nothing new was offered, so polling goes
            // on.
            if (!r.isEmpty() || !cx.vERRO.isEmpty()) return r;
        }
        return {};
    }
    // The cycle's side of one box: the record taken, then the handshake.
    QString caixa() {
        const QString r = proximoRegistro();
        if (!r.isEmpty()) {
            // Stored before the acknowledgement: if the PLC offers the same record again,
            // lerRegistro() recognises it by this text and does not return it twice.
            estado.FStringAnterior = r;
            canal.sincronizar();
            canal.aguardando();
        }
        return r;
    }
    // Matches only the first ten characters of the message, so messages that begin alike are
    // counted together. Compare a count before with one after.
    int registros(const QString& mensagem) {
        return std::stoi(plant.scalar("select count(*) from korva_pcp.producao_automatica where id_linha_producao "
                                      "= 1 and mensagem_erro like '" +
                                      mensagem.left(10).toStdString() + "%'"));
    }

    // Members are destroyed in reverse order, so the channel goes before the window it writes to
    // and the simulator it is linked to.
    test::SimuladorPLC sim;
    DialogRecorder dialogos;
    test::JanelaGravadora janela;
    ContextoLinha ctx;
    TCaixa cx;
    EstadoLinha estado;
    std::atomic<bool> parar{false};
    // The cycle works on the fixture's own cx, not on a copy: tests clear cx before a read and
    // find the error in cx.vERRO after it.
    Ciclo c{ctx, cx, estado, janela, nullptr, &parar};
    CanalPLC canal{janela};
};

TEST_F(Canais, RegistroNosSlotsDaOrdem) {
    ASSERT_EQ(canal.preparar(ctx), QString());
    // 32 data items plus HR98 and HR99.
    EXPECT_EQ(canal.numeroRegistrados(), 34);
    EXPECT_EQ(canal.TagWrite, QStringLiteral("HR98"));
    EXPECT_EQ(canal.TagIdent, QStringLiteral("HR99"));
    EXPECT_EQ(canal.TagRead, QStringLiteral("HR100"));
    EXPECT_NE(canal.handleNoSlot(98, 0), 0);
    EXPECT_NE(canal.handleNoSlot(99, 1), 0);
    EXPECT_EQ(canal.handleNoSlot(98, 1), 0);
    EXPECT_EQ(canal.handleNoSlot(99, 0), 0);
    // Slots 0 and 1 belong to HR98 and HR99, so data item k sits in slot k + 2: item 0 in slot 2,
    // item 31 in slot 33. The neighbouring slots are tried as well, to catch a shift by one.
    for (int k = 0; k <= 31; ++k) {
        EXPECT_NE(canal.handleNoSlot(k, k + 2), 0) << k;
        EXPECT_EQ(canal.handleNoSlot(k, k + 1), 0) << k;
        EXPECT_EQ(canal.handleNoSlot(k, k + 3), 0) << k;
    }
    EXPECT_EQ(canal.handleNoSlot(50, 0), 0);
    EXPECT_TRUE(sim.requisicoes().empty()) << "the set-up only registers";
    EXPECT_TRUE(dialogos.shown.empty());
}

TEST_F(Canais, DTRZeroDaRegistroVazioComPausaCurta) {
    ASSERT_EQ(canal.preparar(ctx), QString());
    const auto t = Clock::now();
    EXPECT_EQ(canal.lerRegistro(c), QString());
    const auto ms = msDesde(t);
    EXPECT_TRUE(cx.vERRO.isEmpty());
    // The upper bound keeps this pause apart from the wait of about a second between retries when
    // the link is down.
    EXPECT_GE(ms, 15) << "an idle line pauses between polls";
    EXPECT_LT(ms, 1000);
    // With DTR at 0 the data registers are not read at all, so a poll costs one request.
    EXPECT_EQ(sim.requisicoes(), std::vector<std::string>{"read 99 1"});
    EXPECT_TRUE(janela.copiaLog().contains(QStringLiteral("Valor DTR = 0")));
    EXPECT_FALSE(janela.copiaLog().contains(QStringLiteral("Try Balança DATA")));
}

TEST_F(Canais, UmaCaixaDepoisDoHandshakeERepeticaoIgnorada) {
    ASSERT_EQ(canal.preparar(ctx), QString());
    sim.enviar(kCaixa1);
    // The box is already queued, but it is offered only now that DSR is 1.
    canal.aguardando();
    ASSERT_FALSE(sim.esperar("offer 1").empty());
    const QString r = proximoRegistro();
    EXPECT_EQ(r, QString::fromStdString(kCaixa1));
    const QStringList log = janela.copiaLog();
    EXPECT_TRUE(log.contains(QStringLiteral("DSR: HR98 = 1")));
    EXPECT_TRUE(log.contains(QStringLiteral(
        "Info: Aguardando DTR = 1 para inciar leitura da tag's \"GetValue myitemdata99\"")));
    EXPECT_TRUE(log.contains(QStringLiteral("Valor DTR = 1")));
    EXPECT_TRUE(log.contains(QStringLiteral("Try Balança DATA")));
    // The items hold character codes: 48 is "0", the first character of the record, and 103 is
    // "g", the last.
    EXPECT_TRUE(log.contains(QStringLiteral("\"GetValue myitemdata0\" : valor retornado 48")));
    EXPECT_TRUE(log.contains(QStringLiteral("\"GetValue myitemdata31\" : valor retornado 103")));
    EXPECT_TRUE(log.contains(QStringLiteral("String Lida Atual = ") + r));
    // The list is searched for whole lines, so this one says that no earlier record was known.
    EXPECT_TRUE(log.contains(QStringLiteral("FStringAnterior = ")));
    EXPECT_TRUE(log.contains(QStringLiteral("Valor Retorno Balanca: ") + r));

    // The same box still offered (DTR not reset yet): nothing new, and no write behind the cycle's back.
    estado.FStringAnterior = r;
    // From here on only reads may reach the PLC; acknowledging the repeat is left to
    // sincronizar().
    const auto escritasAntes = sim.requisicoes().size();
    EXPECT_EQ(canal.lerRegistro(c), QString());
    EXPECT_TRUE(cx.vERRO.isEmpty());
    for (std::size_t i = escritasAntes; i < sim.requisicoes().size(); ++i)
        EXPECT_EQ(sim.requisicoes()[i].rfind("read", 0), 0u) << sim.requisicoes()[i];
    // The ignored repeat is logged with an empty value; the earlier line with the record does not
    // match this one.
    EXPECT_TRUE(janela.copiaLog().contains(QStringLiteral("Valor Retorno Balanca: ")));

    canal.sincronizar();
    EXPECT_FALSE(sim.esperar("taken 1").empty());
    EXPECT_TRUE(janela.copiaLog().contains(QStringLiteral("DSR: HR98 = 0")));
    EXPECT_TRUE(janela.copiaLog().contains(QStringLiteral("DTR: HR100 = 0")));
}

// A PLC sends a record as long as its data: the items past it hold 0 and add no character.
TEST_F(Canais, RegistrosDe25A32Caracteres) {
    ASSERT_EQ(canal.preparar(ctx), QString());
    // Neighbouring literals join into one record: a head of 18 characters and a tail of 14, 13, 12
    // or 7, which gives 32, 31, 30 and 25.
    const std::vector<std::string> registros = {
        "000001001100000000"
        "3R1005%012345g", // 32
        "000001001100000000"
        "4R1005%12345g", // 31
        "000001001100000000"
        "5R1005%5000g", // 30
        "000001001100000000"
        "6R1005%", // 25
    };
    // All are queued at once, but each is offered only after the one before it has been through
    // the handshake in caixa().
    for (const auto& r : registros)
        sim.enviar(r);
    canal.aguardando();
    for (const auto& r : registros) {
        SCOPED_TRACE(r);
        const QString lido = caixa();
        EXPECT_EQ(lido, QString::fromStdString(r));
        EXPECT_EQ(lido.size(), qsizetype(r.size()));
        EXPECT_FALSE(lido.contains(QChar(0)));
    }
    // The unused items are read all the same and give 0; the zeros are left out when the text is
    // put together.
    EXPECT_TRUE(janela.copiaLog().contains(QStringLiteral("\"GetValue myitemdata31\" : valor retornado 0")));
}

// A PLC that answers the acknowledgement but does not apply it keeps offering the box taken: the link
// looks at it at a steady pace and never takes it twice.
TEST_F(Canais, ConfirmacaoNaoAplicadaPausaEntreConsultas) {
    ASSERT_EQ(canal.preparar(ctx), QString());
    // DTR stays 1 whatever is written to it: the record taken stays offered.
    sim.enviar("!ignore 99 60000");
    sim.enviar(kCaixa1);
    canal.aguardando();
    // Sends the full handshake, but the simulator leaves DTR at 1, so every later poll finds the
    // same box on offer.
    ASSERT_EQ(caixa(), QString::fromStdString(kCaixa1));
    const auto antes = sim.requisicoes().size();
    const auto inicio = Clock::now();
    int caixas = 0;
    while (Clock::now() - inicio < 3s) {
        cx = TCaixa{};
        if (!canal.lerRegistro(c).isEmpty()) ++caixas;
    }
    // Divides by the time really spent, as the last poll may run past the 3 seconds.
    const double segundos = double(msDesde(inicio)) / 1000;
    const double porSegundo = double(sim.requisicoes().size() - antes) / segundos;
    std::printf("requests per second with the acknowledgement not applied: %.0f\n", porSegundo);
    EXPECT_EQ(caixas, 0) << "the box already taken is not entered again";
    EXPECT_LT(porSegundo, 200) << "a pause between looks";
}

TEST_F(Canais, OrdemDasEscritasPorCaixa) {
    ASSERT_EQ(canal.preparar(ctx), QString());
    // The third record is cut to the text of the first and still counts as a new box, because a
    // record is compared only with the one just before it, here the second.
    for (const auto& b : {kCaixa1, kCaixa2, kCaixa1 + "x"})
        sim.enviar(b);
    canal.aguardando();
    EXPECT_EQ(caixa(), QString::fromStdString(kCaixa1));
    EXPECT_EQ(caixa(), QString::fromStdString(kCaixa2));
    // A 33-character record: the data items carry 32.
    EXPECT_EQ(caixa(), QString::fromStdString(kCaixa1));
    ASSERT_FALSE(sim.esperar("taken 3").empty());

    // Per box: offered, then DSR 0, DTR 0 and DSR 1 again, in that order and nothing else written.
    std::vector<std::vector<std::string>> escritas(1);
    // Cuts the log at each offer: group 0 holds what was written before the first box, group 1 the
    // writes from offer 1 up to offer 2, and so on.
    for (const auto& linha : sim.log()) {
        if (linha.rfind("offer ", 0) == 0) escritas.emplace_back();
        // The request is not at the start of its log line, so the text is kept from "write "
        // onwards.
        const auto w = linha.find("write ");
        if (w != std::string::npos) escritas.back().push_back(linha.substr(w));
    }
    // Three offers and the group before them.
    ASSERT_EQ(escritas.size(), 4u);
    EXPECT_EQ(escritas[0], std::vector<std::string>{"write 98 1"});
    for (int i = 1; i <= 3; ++i)
        EXPECT_EQ(escritas[std::size_t(i)], (std::vector<std::string>{"write 98 0", "write 99 0", "write 98 1"}))
            << "box " << i;
}

TEST_F(Canais, RestartDoPLCNaoDuplicaCaixa) {
    ASSERT_EQ(canal.preparar(ctx), QString());
    sim.enviar(kCaixa1);
    canal.aguardando();
    const QString r = proximoRegistro();
    ASSERT_EQ(r, QString::fromStdString(kCaixa1));
    // The cycle has taken the box, but the PLC has not been told. This text is all that can expose
    // the repeat after the restart.
    estado.FStringAnterior = r;
    // The PLC restarts before the acknowledgement reaches it: registers cleared, links dropped.
    sim.enviar("!restart");
    std::this_thread::sleep_for(100ms);
    // Goes out while the links have just been dropped, so an error in the loop below is tolerated,
    // but no more than one.
    canal.sincronizar();
    canal.aguardando();
    sim.enviar(kCaixa2);
    int caixas = 0, errosDeLink = 0;
    QString segunda;
    const auto fim = Clock::now() + 15s;
    // Ends at the first record that comes through. Were the repeat entered, segunda would hold the
    // first box and the comparison below would fail.
    while (Clock::now() < fim && segunda.isEmpty()) {
        cx = TCaixa{};
        const QString x = canal.lerRegistro(c);
        if (!cx.vERRO.isEmpty()) ++errosDeLink;
        if (!x.isEmpty()) {
            ++caixas;
            segunda = x;
        }
    }
    EXPECT_EQ(segunda, QString::fromStdString(kCaixa2)) << "the restarted PLC's repeat is acknowledged, not entered";
    EXPECT_EQ(caixas, 1);
    EXPECT_LE(errosDeLink, 1);
    // The restarted PLC offered the first box again (offer 2); its acknowledgement took it.
    EXPECT_FALSE(sim.esperar("taken 2").empty());
    // Offer 1 was the first box, offer 2 its repeat, so the second box has to be offer 3.
    EXPECT_FALSE(sim.esperar("offer 3 " + kCaixa2).empty());
}

TEST_F(Canais, QuedaDoLinkUmErroPorQuedaEReconexao) {
    ASSERT_EQ(canal.preparar(ctx), QString());
    canal.aguardando();
    // 2500 ms of silence outlasts the first read, which reports the error, and the second, which
    // must stay quiet.
    sim.enviar("!silent 2500");
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(canal.lerRegistro(c), QString());
    EXPECT_EQ(cx.vERRO, erros::ERROR_9996);
    const auto t = Clock::now();
    cx = TCaixa{};
    EXPECT_EQ(canal.lerRegistro(c), QString());
    EXPECT_TRUE(cx.vERRO.isEmpty()) << "one error per outage";
    EXPECT_GE(msDesde(t), 900) << "retries about every second";

    // The link returns; a box offered then is taken once.
    sim.enviar(kCaixa1);
    // proximoRegistro() also stops at an error, so getting the record shows that the rest of the
    // outage raised none.
    EXPECT_EQ(proximoRegistro(), QString::fromStdString(kCaixa1));

    // Data items that do not answer: 9997, and the box is taken when they answer again.
    estado.FStringAnterior = QString::fromStdString(kCaixa1);
    canal.sincronizar();
    canal.aguardando();
    // Only the data registers from HR100 on go unanswered. HR99 still replies, so the read sees
    // DTR = 1 and fails one step later, with 9997 instead of 9996.
    sim.enviar("!deaf 100 1500");
    sim.enviar(kCaixa2);
    // DTR has to be 1 before the read; otherwise the read would find an idle line and give no
    // error.
    ASSERT_FALSE(sim.esperar("offer 2").empty());
    cx = TCaixa{};
    EXPECT_EQ(canal.lerRegistro(c), QString());
    EXPECT_EQ(cx.vERRO, erros::ERROR_9997);
    EXPECT_EQ(proximoRegistro(), QString::fromStdString(kCaixa2));
    EXPECT_TRUE(cx.vERRO.isEmpty());

    // A dropped connection alone is ridden over without an error.
    canal.sincronizar();
    canal.aguardando();
    sim.enviar("!drop");
    std::this_thread::sleep_for(100ms);
    cx = TCaixa{};
    EXPECT_EQ(canal.lerRegistro(c), QString());
    EXPECT_TRUE(cx.vERRO.isEmpty());
}

TEST_F(Canais, ParadaBaixaDSREDesconecta) {
    ASSERT_EQ(canal.preparar(ctx), QString());
    canal.aguardando();
    canal.pararEscrevendoDSR0();
    canal.aguardando(); // a late queued Aguardando after the stop
    EXPECT_EQ(canal.lerRegistro(c), QString());
    // The complete list of requests: neither the late aguardando() nor the read after the stop
    // reached the PLC.
    EXPECT_EQ(sim.requisicoes(), (std::vector<std::string>{"write 98 1", "write 98 0"}));
    canal.desconectar();
    EXPECT_FALSE(canal.conectado());
    EXPECT_EQ(canal.numeroRegistrados(), 0);
    // Reading without a link gives an empty text and does not throw.
    EXPECT_EQ(canal.lerRegistro(c), QString());
    // The simulator notices the closed connection a little later, so its log is given time.
    std::this_thread::sleep_for(100ms);
    bool fechou = false;
    for (const auto& l : sim.log())
        fechou = fechou || l.rfind("close c1", 0) == 0;
    EXPECT_TRUE(fechou);
}

TEST_F(Canais, ErrosDaPreparacao) {
    // An empty folder, handed to preparar() as the place of the library so that it cannot be found
    // there.
    QTemporaryDir vazia;
    struct Caso {
        const char* nome;
        std::string sql;   // run before the set-up
        bool semBiblioteca;
        const QString* erro;
        // Whether the operator also gets a dialog; the database record is expected in every case.
        bool aviso;
    };
    // Only the 9995 cases warn the operator. In the last case, 32 items starting at HR65530 would
    // reach 65530 + 31 = 65561, beyond 65535.
    const Caso casos[] = {
        {"library missing", "", true, &erros::ERROR_9994, false},
        {"PLC refuses", "update korva_pcp.parametro_balanca set plc_tag_server = '127.0.0.1:1'", false,
         &erros::ERROR_9995, true},
        {"server name malformed", "update korva_pcp.parametro_balanca set plc_tag_server = 'plc:porta'", false,
         &erros::ERROR_9995, true},
        {"no tag row", "update korva_pcp.parametro_balanca set estacao = 'OUTRA'", false, &erros::ERROR_9995, true},
        {"identifier malformed", "update korva_pcp.parametro_balanca set plc_tag_identificador = 'X99'", false,
         &erros::ERROR_9996, false},
        {"data items past the last register",
         "update korva_pcp.parametro_balanca set plc_tag_read_item1 = 'HR65530'", false, &erros::ERROR_9996, false},
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.nome);
        // Restores good values before each case, as the changes of the one before are still in the
        // table. The station is restored too, since one case renames it.
        plant.exec("update korva_pcp.parametro_balanca set estacao = 'ESTACAO01', plc_tag_server = '" +
                   sim.servidor() + "', plc_tag_identificador = 'HR99', plc_tag_read_item1 = 'HR100'");
        if (!caso.sql.empty()) plant.exec(caso.sql);
        // Several cases share an error text and their records pile up, so each case looks for one
        // more than before.
        const int antes = registros(*caso.erro);
        dialogos.shown.clear();
        // A fresh channel for each case, so no link or registered item carries over from the one
        // before.
        CanalPLC c2(janela);
        EXPECT_EQ(c2.preparar(ctx, caso.semBiblioteca ? vazia.path() : QString()), *caso.erro);
        EXPECT_EQ(registros(*caso.erro), antes + 1) << "one record on the selected line";
        EXPECT_FALSE(c2.conectado());
        ASSERT_EQ(dialogos.shown.size(), caso.aviso ? 1u : 0u);
        if (caso.aviso) {
            EXPECT_EQ(dialogos.shown[0].caption, QStringLiteral(".:: Advertência ::."));
            // In the operator's words, with the record's code.
            EXPECT_TRUE(dialogos.shown[0].text.endsWith(erros::ERROR_9995))
                << dialogos.shown[0].text.toStdString();
            EXPECT_TRUE(dialogos.shown[0].text.contains(QStringLiteral("PLC")))
                << dialogos.shown[0].text.toStdString();
        }
    }
}

} // namespace
} // namespace korva
