// Box acquisition on the three kinds of line and the pre-label checks, against a cloned plant: the
// controller messages and their repeats, the reader's texts, the weighing window and every check code.
#include "production/ciclo/campos_registro.h"
#include "production/ciclo/ciclo.h"
#include "production/ciclo/erros_producao.h"
#include "production/ciclo/get_value.h"
#include "production/ciclo/registros_producao.h"
#include "production/ciclo/turno.h"
#include "production/ciclo/verificacoes_pre_etiqueta.h"
#include "production/linhas/janela_pesagem.h"
#include "production/linhas/leitura_generica.h"
#include "production/linhas/leitura_linha.h"
#include "production/linhas/mensagens_automacao.h"
#include "production/linhas/respostas_controlador.h"

#include "platform/cp1252.h"
#include "platform/db/database.h"
#include "platform/dialog_service.h"
#include "platform/errors.h"
#include "platform/format.h"

#include "banco_adotado.h"
#include "janela_gravadora.h"
#include "printers.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

namespace korva {
namespace {

using namespace std::chrono_literals;

using korva::test::JanelaGravadora;

// A box record as the lines write it: product, pre-label, "R1", a blank, pieces, "%", grams, "g".
QString registro(const QString& produto, const QString& preEtiqueta, const QString& pecas,
                 const QString& gramas) {
    // Nothing is padded here, so callers pass nine digits of product, ten of pre-label and two of
    // pieces. The part up to "%" is then 9 + 10 + 3 + 2 + 1 = 25 characters, the length the serial
    // reader line expects. The blank is written as a 0: registro("000001001", "3000000001", "01",
    // "1250") gives 0000010013000000001R1001%1250g.
    return produto + preEtiqueta + QStringLiteral("R10") + pecas + QLatin1Char('%') + gramas +
           QLatin1Char('g');
}

// The generic routine on "ST,001250kg" frames: stability mark at 1, six digits of grams from 4.
TParametrizacaoPeriferico balancaSerial() {
    // Positions count from 1. In "ST,001250kg" the mark is the S, characters 4 to 9 are 001250,
    // and three decimals make that 1.25 kg. A frame starting with "UT" therefore reads as
    // unstable.
    TParametrizacaoPeriferico p;
    p.TipoRotinaBalanca = QStringLiteral("G");
    p.balancaComunicacao = QStringLiteral("S");
    p.CaracterEstab = QStringLiteral("S");
    p.PosicoesInicioEstab = 1;
    p.PosicoesInicioPeso = 4;
    p.TamanhoString = 6;
    p.NumeroDecimais = 3;
    p.UtilizaEstabilizacaoBalanca = 1;
    return p;
}

TParametrizacaoPeriferico balancaTcp() {
    // Same frame layout as the serial scale. The buffer size of 11 is the length of "ST,001250kg"
    // without the STX, which is how a frame cut in two can be told from a whole one.
    TParametrizacaoPeriferico p = balancaSerial();
    p.balancaComunicacao = QStringLiteral("I");
    p.CaracterInicio = 2; // frames follow an STX
    p.TamanhoBuffer = 11;
    return p;
}

const QString kStx = QString(QChar(2));

// Holds everything a cycle works on. c is built from references and pointers to the other members,
// so it is declared after the ones it uses, and a test changes those members directly to set up a
// case. Messages go in through janela, as they would from a device.
class Aquisicao : public test::BancoAdotado {
protected:
    void SetUp() override {
        // Format settings are global and another test may have changed the decimal separator. The
        // defaults are restored because the scale texts compared below depend on it.
        FormatSettings::global() = FormatSettings{};
        BancoAdotado::SetUp();
        leitura.parametroPeriferico = balancaSerial();
        leitura.objBalanca = criarBalanca(leitura.parametroPeriferico);
    }
    void TearDown() override {
        // The delayed threads use this object's members, so they must end before the fixture goes.
        // A std::thread destroyed while still joinable would also terminate the whole program.
        for (auto& t : atrasos)
            t.join();
        BancoAdotado::TearDown();
    }
    // Runs f on another thread after the delay, as a device handler would.
    void depois(std::chrono::milliseconds atraso, std::function<void()> f) {
        // The function is moved into the thread, but whatever it captured by reference must
        // outlive the delay.
        atrasos.emplace_back([atraso, f = std::move(f)] {
            std::this_thread::sleep_for(atraso);
            f();
        });
    }
    void pararDepois(std::chrono::milliseconds atraso) {
        depois(atraso, [this] { parar = true; });
    }
    void receberDepois(std::chrono::milliseconds atraso, std::function<void(DadosRecebidos::Campos&)> f) {
        depois(atraso, [this, f = std::move(f)] { janela.receber(f); });
    }
    // Returns a copy, so a check looks at one consistent state of the received data.
    DadosRecebidos::Campos recebidos() { return janela.dados().copia(); }

    JanelaGravadora janela;
    ContextoLinha ctx;
    TCaixa cx;
    EstadoLinha estado;
    LeituraLinha leitura;
    std::atomic<bool> parar{false};
    Ciclo c{ctx, cx, estado, janela, &leitura, &parar};
    std::vector<std::thread> atrasos;
};

TEST(CamposRegistro, CompletarZerosEPeso) {
    FormatSettings::global() = FormatSettings{};
    EXPECT_EQ(CompletarZeros(QStringLiteral("1001"), 9), QStringLiteral("000001001"));
    EXPECT_EQ(CompletarZeros(QString(), 3), QStringLiteral("000"));
    EXPECT_EQ(CompletarZeros(QStringLiteral("12345"), 3), QStringLiteral("12345"));
    // 1.005 has no exact binary form and 1.005 * 1000 comes out just under 1005, so cutting off
    // the decimals would give 1004. The conversion has to round.
    EXPECT_EQ(gramasDoPeso(1.005), QStringLiteral("1005"));
    EXPECT_EQ(gramasDoPeso(12.5), QStringLiteral("12500"));
    EXPECT_EQ(gramasDoPeso(0), QStringLiteral("0"));
    EXPECT_EQ(campoSemZeros(QStringLiteral("000001001")), QStringLiteral("1001"));
    // A letter among the digits raises an error instead of being read as the number in front of
    // it.
    EXPECT_THROW(campoSemZeros(QStringLiteral("00000A001")), Error);
}

TEST(RespostasControlador, BytesWindows1252) {
    // The reply's text, and the bytes the controller's connection carries (Windows-1252).
    EXPECT_EQ(cp1252::encode(RespostaTorfresma(QString())), QByteArray("200: Transa\xE7\xE3o OK"));
    // The literal is split because a hex escape takes in all hex digits that follow: "\xF5a" would
    // be read as one escape, not as õ followed by an a.
    EXPECT_EQ(cp1252::encode(RespostaTorfresma(erros::ERROR_0026)),
              QByteArray("400: ERROR_0026: Falha comunica\xE7\xF5"
                         "a balan\xE7"
                         "a (ERRO3) Torfresma"));
    // A character the code page lacks cannot go out as UTF-8 bytes.
    EXPECT_EQ(cp1252::encode(RespostaTorfresma(QStringLiteral("ERROR_0019: x: \u4E2D"))),
              QByteArray("400: ERROR_0019: x: ?"));
}

// ---- Torfresma: messages, repeats, error reports -------------------------------------------------

struct CasoTorfresma {
    const char* nome;
    QString recebido; // the controller's text in the window
    QString anterior; // FStringAnterior
    QString controle; // vControleValor
    QString registro; // the turn's record
    QString erro;     // the box's error
    QString controleDepois;
};

TEST_F(Aquisicao, TorfresmaMensagens) {
    ctx.fornecedor = Fornecedor::Torfresma;
    const QString rec = registro("000001001", "3000000001", "01", "1250");
    // Two memories decide what a repeated text does. vControleValor holds the last text taken,
    // FStringAnterior the previous box's record. With "x" in the first and rec in the second, the
    // message is taken but gives an empty record without error. An ERRO report is taken again even
    // when both already hold it, so that the controller still gets its answer.
    const CasoTorfresma casos[] = {
        {"box record", rec + "\r\n", "", "", rec, "", rec},
        {"same record as the previous box: ignored, no error", rec, rec, "x", "", "", rec},
        {"ERRO1", "ERRO1", "", "", "ERRO1", erros::ERROR_0024, "ERRO1"},
        {"ERRO2", "ERRO2", "", "", "ERRO2", erros::ERROR_0025, "ERRO2"},
        {"ERRO3", "ERRO3", "", "", "ERRO3", erros::ERROR_0026, "ERRO3"},
        {"ERRO4", "ERRO4", "", "", "ERRO4", erros::ERROR_0027, "ERRO4"},
        {"first report in the order ERRO1..4", "ERRO4 ERRO2", "", "", "ERRO4 ERRO2", erros::ERROR_0025,
         "ERRO4 ERRO2"},
        {"repeated report: taken again, answered", "ERRO3", "ERRO3", "ERRO3", "", erros::ERROR_0026, "ERRO3"},
    };
    for (const auto& k : casos) {
        SCOPED_TRACE(k.nome);
        // The box must be new for each case, or the error and connection of the case before could
        // satisfy the checks.
        cx = TCaixa{};
        estado.FStringAnterior = k.anterior;
        janela.receber([&](DadosRecebidos::Campos& d) {
            // The fields are text, arrival time and connection. The 7 has no meaning of its own;
            // finding it in cx.conexaoMensagem shows that the box remembers which connection its
            // message came from.
            d.vRetornossServerAutomatizacao.push({k.recebido, {}, 7});
            d.vControleValor = k.controle;
        });
        EXPECT_EQ(GetValue(c), k.registro);
        EXPECT_EQ(cx.vERRO, k.erro);
        EXPECT_EQ(cx.conexaoMensagem, 7u);
        EXPECT_EQ(recebidos().vControleValor, k.controleDepois);
        EXPECT_TRUE(recebidos().vRetornossServerAutomatizacao.vazia()) << "each message is taken once";
    }
    EXPECT_TRUE(janela.log.contains(QStringLiteral("FStringAnterior   = ") + rec));
    EXPECT_TRUE(janela.log.contains(QStringLiteral("String Lida Atual = ") + rec));
}

TEST_F(Aquisicao, TorfresmaEsperaAteNovaMensagemOuParada) {
    ctx.fornecedor = Fornecedor::Torfresma;
    const QString rec = registro("000001001", "3000000001", "01", "1250");
    // The text already taken is not taken again; a new one, from another connection, is.
    janela.receber([&](DadosRecebidos::Campos& d) {
        d.vRetornossServerAutomatizacao.push({rec});
        d.vControleValor = rec;
    });
    const QString novo = registro("000001001", "3000000002", "01", "1300");
    // GetValue is already waiting when this arrives, so the test covers waking up on a new message
    // as well as passing over the old one.
    receberDepois(100ms, [&](DadosRecebidos::Campos& d) {
        d.vRetornossServerAutomatizacao.push({novo, {}, 2});
    });
    EXPECT_EQ(GetValue(c), novo);
    EXPECT_EQ(cx.conexaoMensagem, 2u);

    // Stopping ends the wait with an empty record and no error.
    pararDepois(100ms);
    const auto inicio = std::chrono::steady_clock::now();
    EXPECT_EQ(GetValue(c), QString());
    EXPECT_EQ(cx.vERRO, QString());
    EXPECT_GE(std::chrono::steady_clock::now() - inicio, 100ms);
}

// ---- Aplipack ------------------------------------------------------------------------------------

// "xx" + id (7) + " " + product (6) + pieces field (3) + " " + kilograms (5).
QString mensagemAplipack(const QString& id, const QString& produto, const QString& pecas,
                         const QString& quilos) {
    // The weight starts at the 21st character, after 2 + 7 + 1 + 6 + 3 + 1 others, as in
    // "01A200001 001001012 12.50". A shorter message has no weight field at all.
    return QStringLiteral("01") + id + QLatin1Char(' ') + produto + pecas + QLatin1Char(' ') + quilos;
}

TEST_F(Aquisicao, AplipackMensagens) {
    // The record is rebuilt from the message in the common layout: product 001001 is padded to
    // nine digits, identifier A200001 becomes pre-label 2000000001, and 12.50 kg becomes 12500 g.
    // The three-digit pieces field fills both the blank and the two piece digits, so 012 gives
    // "R1012%".
    ctx.fornecedor = Fornecedor::Aplipack;
    plant.exec("update korva_pcp.linha_producao set ativa = 0 where id_linha_producao = 1");
    struct Caso {
        const char* nome;
        QString mensagem;
        QString registro;
        QString erro;
    } const casos[] = {
        {"box", mensagemAplipack("A200001", "001001", "012", "12.50"),
         QStringLiteral("000001001") + "2000000001" + "R1012%12500g", ""},
        {"1.005 kg", mensagemAplipack("A200002", "001001", "001", "1.005"),
         QStringLiteral("000001001") + "2000000002" + "R1001%1005g", ""},
        {"zero weight passes here", mensagemAplipack("A200003", "000002", "001", "00.00"),
         QStringLiteral("000000002") + "2000000003" + "R1001%0g", ""},
        {"NO LEIDO", QStringLiteral("01NO LEIDO 000000000 00.00"), "", erros::ERROR_0023},
        {"unknown identifier", mensagemAplipack("Z999999", "001001", "001", "12.50"), "", erros::ERROR_0004},
        {"pre-label of an inactive line", mensagemAplipack("A100001", "001001", "001", "12.50"), "",
         erros::ERROR_0014},
    };
    for (const auto& k : casos) {
        SCOPED_TRACE(k.nome);
        cx = TCaixa{};
        janela.receber(
            [&](DadosRecebidos::Campos& d) { d.vRetornossClientAutomatizacao.push({k.mensagem}); });
        EXPECT_EQ(GetValue(c), k.registro);
        EXPECT_EQ(cx.vERRO, k.erro);
        // The message just taken becomes the control value. The cases all differ in text, so none
        // is passed over as a repeat of the one before.
        EXPECT_EQ(recebidos().vControleValor, k.mensagem);
        EXPECT_TRUE(janela.log.contains(QStringLiteral("Retorno PLC: ") + k.mensagem));
    }
    EXPECT_EQ(cx.vLinhaProducao, 1);

    // The zero weight is rejected by the cycle's weight check.
    cx = TCaixa{};
    // The record is put in FRetorno by hand because this step reads it from the box, not from the
    // window.
    cx.FRetorno = QStringLiteral("000000002") + "2000000003" + "R1001%0g";
    VerificacoesPreEtiqueta(c);
    EXPECT_EQ(cx.vERRO, erros::ERROR_0002);
}

TEST_F(Aquisicao, AplipackRepeticaoNaoETomadaEPesoInvalidoEncerra) {
    ctx.fornecedor = Fornecedor::Aplipack;
    const QString leido = QStringLiteral("01NO LEIDO 000000000 00.00");
    janela.receber([&](DadosRecebidos::Campos& d) {
        d.vRetornossClientAutomatizacao.push({leido});
        // With the control value equal to the waiting message there is nothing new to take, so
        // GetValue goes on waiting until the stop flag ends it after 150 ms.
        d.vControleValor = leido;
    });
    pararDepois(150ms);
    EXPECT_EQ(GetValue(c), QString());
    EXPECT_EQ(cx.vERRO, QString()) << "the same message again is not a new box";

    // The flag must be lowered again, otherwise the next wait would be told to stop as well.
    parar = false;
    janela.receber([&](DadosRecebidos::Campos& d) {
        d.vRetornossClientAutomatizacao.push({mensagemAplipack("A200001", "001001", "001", "1x.50")});
    });
    EXPECT_THROW(GetValue(c), Error) << "a weight that is not a number ends the run";
    janela.receber([&](DadosRecebidos::Campos& d) {
        // Seven characters, while the weight field starts at the 21st.
        d.vRetornossClientAutomatizacao.push({QStringLiteral("garbage")});
    });
    EXPECT_THROW(GetValue(c), Error) << "a message too short for its weight ends the run";
}

// ---- Serial reader line --------------------------------------------------------------------------

TEST_F(Aquisicao, LeitorSerialTamanhosDoTexto) {
    ctx.fornecedor = Fornecedor::Serial;
    // The limit is in milliseconds and is set in the line's row, not in leitura, because GetValue
    // reads it from there; the check of vLimite after the loop confirms it.
    plant.exec("update korva_pcp.linha_producao set timeout_pesagem = 150 where id_linha_producao = 4");
    // Exactly 9 + 10 + 3 + 2 + 1 = 25 characters. One more or one less is not accepted as a
    // pre-label and is answered with a record of 29 zeros and "g", as long as a box record with
    // four digits of grams.
    const QString pre25 = QStringLiteral("000001001") + "4000000001" + "R10" + "01" + "%";
    struct Caso {
        const char* nome;
        QString texto;
        QString registro;
        QString erro;
    } const casos[] = {
        {"24 characters", pre25.left(24), QString(29, QLatin1Char('0')) + "g",
         erros::erro0019(pre25.left(24))},
        {"26 characters", pre25 + "1", QString(29, QLatin1Char('0')) + "g", erros::erro0019(pre25 + "1")},
        {"25 characters, weighed", pre25, pre25 + "1250g", ""},
        {"zero pre-label number", QStringLiteral("000001001") + "0000000000" + "R1001%", "",
         erros::ERROR_0001},
        {"unknown pre-label, not weighed", QStringLiteral("000001001") + "4999999999" + "R1001%", "",
         erros::ERROR_0004},
    };
    for (const auto& k : casos) {
        SCOPED_TRACE(k.nome);
        cx = TCaixa{};
        janela.status.clear();
        janela.receber([&](DadosRecebidos::Campos& d) {
            // The added blanks must be trimmed before the length is judged: the 25-character text
            // arrives here as 28.
            d.vRetornoComPortLeitor.push({QStringLiteral("  ") + k.texto + QStringLiteral(" ")});
            // Removes the packet of the previous case, so that a weight found now was sent for
            // this box.
            d.vRetornoComPortBalanca.clear();
        });
        // The scale answers once the weighing has started.
        receberDepois(50ms, [](DadosRecebidos::Campos& d) {
            d.vRetornoComPortBalanca.receber(QStringLiteral("ST,001250kg"));
        });
        const QString r = GetValue(c);
        // A rejected text makes GetValue return before the 50 ms are over. Without this join its
        // late packet could arrive during the next case. The thread is then removed because
        // TearDown must not join it a second time.
        atrasos.back().join();
        atrasos.pop_back();
        // An empty expected record here means that the reader's trimmed text comes back as it was,
        // with no weight added.
        EXPECT_EQ(r, k.registro.isEmpty() ? k.texto.trimmed() : k.registro);
        EXPECT_EQ(cx.vERRO, k.erro);
        // The status line tells whether the weighing began. A text rejected for its length, a zero
        // number or an unknown pre-label must not spend the weighing time.
        EXPECT_EQ(janela.status.contains(QStringLiteral("Lendo Peso...")), k.erro.isEmpty()) << "weighed";
    }
    EXPECT_EQ(leitura.vLimite, 150);
    EXPECT_EQ(estado.vImprimiEtiquetaErro, 1);
    EXPECT_FALSE(leitura.pesagemAtiva);
}

TEST_F(Aquisicao, LeitorSerialLixoEncerraGuardandoOTexto) {
    ctx.fornecedor = Fornecedor::Serial;
    // The noise is 25 characters long on purpose: it passes the length check and fails later, when
    // its pre-label number is converted.
    const QString lixo = QStringLiteral("#$%&/()=?#$%&/()=?#$%&/()");
    janela.receber([&](DadosRecebidos::Campos& d) { d.vRetornoComPortLeitor.push({lixo}); });
    EXPECT_THROW(GetValue(c), Error) << "a pre-label number that is not a number ends the run";
    EXPECT_EQ(cx.FRetorno, lixo) << "the exception record keeps the reader's text";
}

TEST_F(Aquisicao, LeitorSerialParadaNaEspera) {
    ctx.fornecedor = Fornecedor::Serial;
    pararDepois(50ms);
    EXPECT_EQ(GetValue(c), QString());
    EXPECT_EQ(cx.vERRO, QString());
    EXPECT_TRUE(janela.log.contains(QStringLiteral("Inicio GetValue")));
}

// Pre-labels read while earlier boxes were being finished wait in order with their arrival time: the
// weighing window runs from it and counts the scale packet that came within it; a pre-label whose
// window has long closed gets ERROR_0002 at once, and a burst of reader noise its ERROR_0019.
TEST_F(Aquisicao, LeitorSerialPreEtiquetasEsperamASuaVez) {
    ctx.fornecedor = Fornecedor::Serial;
    plant.exec("update korva_pcp.linha_producao set timeout_pesagem = 600 where id_linha_producao = 4");
    const QString pre = QStringLiteral("000001001") + "4000000001" + "R10" + "01" + "%";
    // Arrival times are set back from one common instant. With a limit of 600 ms, the pre-label of
    // 3 s ago has a window that ended 2.4 s ago, and the one of 300 ms ago has about 300 ms left.
    const auto agora = std::chrono::steady_clock::now();
    janela.receber([&](DadosRecebidos::Campos& d) {
        // The true in the fourth field marks bytes that were thrown away rather than read as a
        // text. They still take their place in the queue and get their own error.
        d.vRetornoComPortLeitor.push({QStringLiteral("\x01noise"), agora - 3s, 0, true});
        d.vRetornoComPortLeitor.push({pre, agora - 3s});
        d.vRetornoComPortLeitor.push({pre, agora - 300ms});
        d.vRetornoComPortBalanca.receber(QStringLiteral("ST,001250kg")); // inside the last window only
    });
    const struct {
        const char* nome;
        QString registro;
        QString erro;
    } esperados[] = {
        {"noise", QString(29, QLatin1Char('0')) + "g", erros::erro0019(QStringLiteral("\x01noise"))},
        {"window closed 2.4 s ago", pre, erros::ERROR_0002},
        {"window half gone", pre + "1250g", ""},
    };
    for (const auto& k : esperados) {
        SCOPED_TRACE(k.nome);
        cx = TCaixa{};
        const auto inicio = std::chrono::steady_clock::now();
        EXPECT_EQ(GetValue(c), k.registro);
        EXPECT_EQ(cx.vERRO, k.erro);
        // The limit is a little under the 600 ms of a full window. The last box should need about
        // 300 ms, so starting its window anew when its turn comes would fail here.
        EXPECT_LT(std::chrono::steady_clock::now() - inicio, 590ms) << "no full window for a box that waited";
    }
    EXPECT_TRUE(recebidos().vRetornoComPortLeitor.vazia());
}

// Reader noise and a double read queued behind pre-labels while the line was busy: each box is weighed
// from what the scale sent in its own window, however late the cycle comes to it, so a steady scale
// never turns into ERROR_0002 for the boxes behind the noise.
TEST_F(Aquisicao, LeitorSerialRuidoELeituraDuplaNaoEstragamAsPesagensSeguintes) {
    ctx.fornecedor = Fornecedor::Serial;
    plant.exec("update korva_pcp.linha_producao set timeout_pesagem = 200 where id_linha_producao = 4");
    const QString pre = QStringLiteral("000001001") + "4000000001" + "R10" + "01" + "%";
    // The simulated three seconds end at the present. Each of the 200 ms windows has therefore
    // closed before GetValue is first called, and the weights must come from the stored packets.
    const auto t0 = std::chrono::steady_clock::now() - 3s;
    janela.receber([&](DadosRecebidos::Campos& d) {
        // The scale sends every 50 ms; a new box lies on it from each pre-label on.
        const struct {
            std::chrono::milliseconds desde;
            const char* quadro;
        } balanca[] = {{0ms, "ST,009999kg"},
                       {500ms, "ST,001100kg"},
                       {1000ms, "ST,001150kg"},
                       {1500ms, "ST,001200kg"},
                       {2000ms, "ST,001300kg"}};
        // Plays 60 steps of 50 ms. The table is in ascending order, so the last entry whose start
        // has been reached gives the frame on the scale: at 1200 ms that is "ST,001150kg".
        for (auto t = 0ms; t < 3000ms; t += 50ms) {
            const char* quadro = balanca[0].quadro;
            for (const auto& b : balanca)
                if (t >= b.desde) quadro = b.quadro;
            if (t == 450ms) d.vRetornoComPortLeitor.push({QStringLiteral("#@!x"), t0 + t});
            if (t == 500ms || t == 1000ms || t == 2000ms) d.vRetornoComPortLeitor.push({pre, t0 + t});
            if (t == 1450ms) d.vRetornoComPortLeitor.push({QStringLiteral("\x01\x02"), t0 + t, 0, true});
            if (t == 1500ms) d.vRetornoComPortLeitor.push({pre, t0 + t}); // the same pre-label read again
            // The packet is stamped 10 ms after its step, so it falls inside the window of a
            // pre-label read in the same step. The pre-label at 1000 ms gets the packets of 1010
            // to 1160 ms, all 1150 g, and none of the 1200 g that starts at 1500 ms.
            d.vRetornoComPortBalanca.receber(QString::fromLatin1(quadro), t0 + t + 10ms);
        }
    });
    const struct {
        const char* nome;
        QString registro;
        QString erro;
    } esperados[] = {
        {"noise", QString(29, QLatin1Char('0')) + "g", erros::erro0019(QStringLiteral("#@!x"))},
        {"first box", pre + "1100g", ""},
        {"second box", pre + "1150g", ""},
        {"a burst thrown away", QString(29, QLatin1Char('0')) + "g",
         erros::erro0019(QStringLiteral("\x01\x02"))},
        {"the double read", pre + "1200g", ""},
        {"third box", pre + "1300g", ""},
    };
    for (const auto& k : esperados) {
        SCOPED_TRACE(k.nome);
        cx = TCaixa{};
        const auto inicio = std::chrono::steady_clock::now();
        EXPECT_EQ(GetValue(c), k.registro);
        EXPECT_EQ(cx.vERRO, k.erro);
        // The packets are already there, so waiting even one whole window of 200 ms would be too
        // long.
        EXPECT_LT(std::chrono::steady_clock::now() - inicio, 190ms) << "no full window for a box that waited";
    }
}

// An error label is for a box: bytes thrown away, reader noise and messages a full queue could not keep
// get their error record and no label; a rejected box of a pre-label read or a controller's record gets
// both.
TEST_F(Aquisicao, EtiquetaDeErroSoParaCaixas) {
    // Well formed, but its number has no pre-label row. It is thus a real box that gets rejected,
    // in contrast to the noise cases.
    const QString desconhecida = QStringLiteral("000001001") + "4999999999" + "R1001%";
    const struct {
        const char* nome;
        Fornecedor fornecedor;
        MensagemRecebida mensagem;
        bool etiqueta;
    } casos[] = {
        {"reader noise", Fornecedor::Serial, {QStringLiteral("#@!x")}, false},
        {"reader burst at the quiet gap",
         Fornecedor::Serial,
         {QStringLiteral("\x01\xff#noise"), {}, 0, true},
         false},
        {"reader queue full", Fornecedor::Serial, {QStringLiteral("#@!x"), {}, 0, true, 40}, false},
        {"reader: unknown pre-label", Fornecedor::Serial, {desconhecida}, true},
        {"controller bytes thrown away",
         Fornecedor::Torfresma,
         {QStringLiteral("\x02\x00xyz"), {}, 0, true},
         false},
        {"controller: unknown pre-label",
         Fornecedor::Torfresma,
         {registro("000001001", "4999999999", "05", "15000")},
         true},
    };
    ctx.idLinhaSelecionada = 4;
    for (const auto& k : casos) {
        SCOPED_TRACE(k.nome);
        ctx.fornecedor = k.fornecedor;
        // The supplier changes from case to case, so the line type held from the previous turn is
        // dropped before the next one runs.
        c.tipo.reset();
        estado = EstadoLinha{};
        // Replacing estado also resets this switch, so it is set again. With label printing on in
        // each case, a missing label is due to the kind of message.
        estado.vImprimiEtiquetaErro = 1;
        janela.etiquetasErro.clear();
        // The turn must add exactly one row in each case, with or without a label. Comparing with
        // the count beforehand makes the check independent of the rows the plant starts with.
        const std::string antes = plant.scalar("select count(*) from korva_pcp.producao_automatica");
        janela.receber([&](DadosRecebidos::Campos& d) {
            (k.fornecedor == Fornecedor::Serial ? d.vRetornoComPortLeitor : d.vRetornossServerAutomatizacao)
                .push(k.mensagem);
        });
        executarTurno(c);
        EXPECT_EQ(plant.scalar("select count(*) from korva_pcp.producao_automatica"),
                  std::to_string(std::stoi(antes) + 1));
        EXPECT_EQ(janela.etiquetasErro.size(), k.etiqueta ? 1 : 0);
    }
}

// ---- The weighing window --------------------------------------------------------------------------

struct Leitura {
    // Delay counted from the moment the reading is scheduled, just after the weighing has started.
    std::chrono::milliseconds quando;
    QString texto;
};
struct CasoPesagem {
    const char* nome;
    bool tcp;
    // Milliseconds. 0 plays the part of a line without a timeout: one reading is taken at once,
    // and a packet must already have come since the pre-label.
    int limite;
    QString antes;                // received before the box's pre-label was read
    std::vector<Leitura> durante; // received while the box is weighed
    QString entreInicioEJanela;   // received after the pre-label, before the window opens
    QString sufixo;               // what the record gains
    QString erro;
};

TEST_F(Aquisicao, JanelaDePesagem) {
    // A silent scale and an unreadable one differ: no packet gives ERROR_0002 and no weight, while
    // serial garbage gives "0g" without an error here. On TCP, text before the STX is dropped and
    // pieces are joined, so "ST,00" and "1250kg" make the whole frame "ST,001250kg". A frame that
    // stays incomplete does not replace a weight already read.
    const CasoPesagem casos[] = {
        {"serial 1.005 kg", false, 200, "", {{20ms, "ST,001005kg"}}, "", "1005g", ""},
        {"serial silent scale", false, 150, "", {}, "", "", erros::ERROR_0002},
        {"serial: the previous box's packet does not count",
         false,
         150,
         "ST,002000kg",
         {},
         "",
         "",
         erros::ERROR_0002},
        {"serial: the last reading counts",
         false,
         250,
         "",
         {{20ms, "ST,001000kg"}, {120ms, "ST,001500kg"}},
         "",
         "1500g",
         ""},
        {"serial garbage gives zero", false, 150, "", {{20ms, "garbage"}}, "", "0g", ""},
        {"null timeout reads once, at once", false, 0, "ST,009999kg", {}, "ST,001250kg", "1250g", ""},
        {"null timeout, nothing since the pre-label", false, 0, "ST,001250kg", {}, "", "", erros::ERROR_0002},
        {"tcp whole frame", true, 200, "", {{20ms, kStx + "ST,001250kg"}}, "", "1250g", ""},
        {"tcp frame in two pieces",
         true,
         250,
         "",
         {{20ms, "xx" + kStx + "ST,00"}, {100ms, "1250kg"}},
         "",
         "1250g",
         ""},
        {"tcp partial frame only", true, 150, "", {{20ms, kStx + "ST,0012"}}, "", "", erros::ERROR_0002},
        {"tcp partial frame keeps the earlier weight",
         true,
         250,
         "",
         {{20ms, kStx + "ST,001100kg"}, {100ms, kStx + "ST,00"}},
         "",
         "1100g",
         ""},
        {"tcp: the previous box's text and half frame do not count",
         true,
         150,
         kStx + "ST,001800kg" + kStx + "ST",
         {},
         "",
         "",
         erros::ERROR_0002},
        {"tcp silent scale", true, 150, "", {}, "", "", erros::ERROR_0002},
    };
    for (const auto& k : casos) {
        SCOPED_TRACE(k.nome);
        cx = TCaixa{};
        leitura.parametroPeriferico = k.tcp ? balancaTcp() : balancaSerial();
        // Set by hand because the window is called directly here, without GetValue reading the
        // limit from the line's row.
        leitura.vLimite = k.limite;
        janela.receber([&](DadosRecebidos::Campos& d) {
            if (!k.antes.isEmpty())
                (k.tcp ? d.vRetornossClientBalanca : d.vRetornoComPortBalanca).receber(k.antes);
        });
        // Puts a clear gap between the arrival of the previous box's text and the start of this
        // weighing, so the two instants cannot be equal.
        std::this_thread::sleep_for(1ms);
        // The window runs from its start, when the pre-label came.
        const auto inicio = std::chrono::steady_clock::now();
        // Marks the start of the weighing. What arrived earlier is left out, and what arrives
        // between this call and JanelaPesagem counts, as the case with a null timeout shows.
        IniciarPesagem(c);
        if (!k.entreInicioEJanela.isEmpty())
            janela.receber([&](DadosRecebidos::Campos& d) {
                (k.tcp ? d.vRetornossClientBalanca : d.vRetornoComPortBalanca).receber(k.entreInicioEJanela);
            });
        for (const auto& l : k.durante)
            receberDepois(l.quando, [k, l](DadosRecebidos::Campos& d) {
                (k.tcp ? d.vRetornossClientBalanca : d.vRetornoComPortBalanca).receber(l.texto);
            });
        // A record still without its weight. JanelaPesagem appends to this string, so on an error
        // it must come back unchanged.
        QString registroCaixa = QStringLiteral("0000010014000000001R1001%");
        JanelaPesagem(c, registroCaixa);
        // A weight that comes early does not end the window, because a later one may replace it:
        // 1000 g at 20 ms and 1500 g at 120 ms must give 1500 g.
        EXPECT_GE(std::chrono::steady_clock::now() - inicio, std::chrono::milliseconds(k.limite))
            << "the window runs to its end";
        for (auto& t : atrasos)
            t.join();
        // The joined threads are removed because TearDown joins what is left in the list, and
        // joining a thread twice throws.
        atrasos.clear();
        EXPECT_EQ(registroCaixa, QStringLiteral("0000010014000000001R1001%") + k.sufixo);
        EXPECT_EQ(cx.vERRO, k.erro);
        EXPECT_FALSE(leitura.pesagemAtiva);
    }
}

TEST_F(Aquisicao, JanelaDePesagemNaoParaAoPararALinha) {
    leitura.vLimite = 250;
    const auto inicio = std::chrono::steady_clock::now();
    IniciarPesagem(c);
    // The stop comes at 30 ms and the packet at 120 ms, in a window of 250 ms. Getting 1250 g
    // shows that a box already being weighed is finished, unlike the wait for a message, which a
    // stop ends.
    pararDepois(30ms);
    receberDepois(120ms, [](DadosRecebidos::Campos& d) {
        d.vRetornoComPortBalanca.receber(QStringLiteral("ST,001250kg"));
    });
    QString r;
    JanelaPesagem(c, r);
    EXPECT_GE(std::chrono::steady_clock::now() - inicio, 250ms);
    EXPECT_EQ(r, QStringLiteral("1250g"));
}

TEST_F(Aquisicao, LeituraGenerica) {
    // Not weighing: nothing happens.
    cx.Peso_Gravar = 7;
    // The 7 set beforehand is a marker: it must still be there, as a packet that arrives outside a
    // weighing may not change the box's weight.
    EXPECT_EQ(LeituraGenerica(c, QStringLiteral("ST,001250kg")), QString());
    EXPECT_EQ(cx.Peso_Gravar, 7);

    leitura.pesagemAtiva = true;
    // The text has a decimal comma and no trailing zeros, so 001250 is returned as "1,25" and
    // 002000 as "2".
    EXPECT_EQ(LeituraGenerica(c, QStringLiteral("ST,001250kg")), QStringLiteral("1,25"));
    EXPECT_EQ(cx.Peso_Gravar, 1.25);
    // Unstable weights are returned like stable ones; a rejected reading keeps the previous weight.
    EXPECT_EQ(LeituraGenerica(c, QStringLiteral("UT,002000kg")), QStringLiteral("2"));
    EXPECT_EQ(LeituraGenerica(c, QStringLiteral("xx")), QStringLiteral("2"));

    // A scale whose routine is not the generic one leaves the parser unset: every reading is 0.
    TParametrizacaoPeriferico outra = balancaSerial();
    outra.TipoRotinaBalanca = QStringLiteral("P");
    leitura.objBalanca = criarBalanca(outra);
    // The weight was 2 before this call, so the 0 is a new result and not the earlier weight kept,
    // as happens after a rejected reading.
    EXPECT_EQ(LeituraGenerica(c, QStringLiteral("ST,001250kg")), QStringLiteral("0"));
}

// ---- Pre-label checks -----------------------------------------------------------------------------

struct CasoVerificacao {
    const char* nome;
    // Part of the case because the supplier decides whether a box without pieces is an error: 00
    // pieces gives ERROR_0010 for Asuan and passes for Torfresma.
    Fornecedor fornecedor;
    QString registro;
    QString erro;
};

TEST_F(Aquisicao, VerificacoesPreEtiquetaUmCodigoPorCaso) {
    plant.exec("insert into korva_pcp.producao_automatica (id_producao_automatica, id_linha_producao, "
               "id_pre_etiqueta, "
               "  id_lote_entrada) values (990001, 3, 3000000002, 5);"
               "insert into korva_pcp.producao_automatica (id_producao_automatica, id_linha_producao, "
               "id_pre_etiqueta, "
               "  mensagem_erro) values (990002, 3, 3000000005, 'ERROR_0008: Peso abaixo do permitido');"
               "update korva_pcp.linha_producao set ativa = 0 where id_linha_producao = 2;"
               "update korva_pcp.pre_etiqueta set amostra = 'S', data_coleta_amostra = null "
               " where id_pre_etiqueta in (3000000004, 2000000004);"
               "update korva_pcp.pre_etiqueta set amostra = 'S', data_coleta_amostra = korva.sysdate() "
               " where id_pre_etiqueta = 3000000006;");
    // Pre-label 2000000004 breaks two rules, an inactive line and a sample not collected, and the
    // sample error is the one that remains. The other failing cases differ from an accepted record
    // in one point each, so that the code returned can be tied to its rule.
    const CasoVerificacao casos[] = {
        {"product code of zeros", Fornecedor::Torfresma, registro("000000000", "3000000001", "01", "1250"),
         erros::ERROR_0001},
        {"pre-label number of zeros", Fornecedor::Torfresma,
         registro("000001001", "0000000000", "01", "1250"), erros::ERROR_0001},
        {"already produced", Fornecedor::Torfresma, registro("000001001", "3000000002", "01", "1250"),
         erros::ERROR_0005},
        {"no such pre-label", Fornecedor::Torfresma, registro("000001001", "3999999999", "01", "1250"),
         erros::ERROR_0004},
        {"inactive line", Fornecedor::Torfresma, registro("000001001", "2000000001", "01", "1250"),
         erros::ERROR_0014},
        {"sample not collected", Fornecedor::Torfresma, registro("000001001", "3000000004", "01", "1250"),
         erros::ERROR_0018},
        {"sample not collected replaces the line's error", Fornecedor::Torfresma,
         registro("000001001", "2000000004", "01", "1250"), erros::ERROR_0018},
        {"weight not a number", Fornecedor::Torfresma, registro("000001001", "3000000001", "01", "12a0"),
         erros::ERROR_0002},
        {"zero weight", Fornecedor::Torfresma, registro("000001001", "3000000001", "01", "0"),
         erros::ERROR_0002},
        {"no weight", Fornecedor::Torfresma, registro("000001001", "3000000001", "01", ""),
         erros::ERROR_0002},
        {"Asuan without pieces", Fornecedor::Asuan, registro("000001001", "3000000001", "00", "1250"),
         erros::ERROR_0010},
        {"no pieces off Asuan lines", Fornecedor::Torfresma,
         registro("000001001", "3000000001", "00", "1250"), ""},
        {"an error record without entry does not block", Fornecedor::Torfresma,
         registro("000001001", "3000000005", "01", "1250"), ""},
        {"collected sample passes", Fornecedor::Torfresma, registro("000001001", "3000000006", "01", "1250"),
         ""},
    };
    for (const auto& k : casos) {
        SCOPED_TRACE(k.nome);
        ctx.fornecedor = k.fornecedor;
        // A new box is needed for each case because the checks are skipped for one that already
        // carries an error.
        cx = TCaixa{};
        cx.FRetorno = k.registro;
        VerificacoesPreEtiqueta(c);
        EXPECT_EQ(cx.vERRO, k.erro);
    }
}

TEST_F(Aquisicao, VerificacoesPreEtiquetaCamposDaCaixa) {
    ctx.fornecedor = Fornecedor::Torfresma;
    // "FT" takes the place of the usual "R1", so the fields have to be found by position and not
    // by those two letters.
    cx.FRetorno = QStringLiteral("000001001") + "3000000001" + "FT" + "0" + "07" + "%" + "12345g";
    VerificacoesPreEtiqueta(c);
    EXPECT_EQ(cx.vERRO, QString());
    // The product code loses its leading zeros while the pieces text keeps them. The weight stays
    // as grams in FPeso and is stored as kilograms in Peso_Gravar: 12345 becomes 12.345.
    EXPECT_EQ(cx.FCodigoProduto, QStringLiteral("1001"));
    EXPECT_EQ(cx.FNumeroCaixa, QStringLiteral("3000000001"));
    EXPECT_EQ(cx.FPecas, QStringLiteral("07"));
    EXPECT_EQ(cx.FPeso, QStringLiteral("12345"));
    EXPECT_DOUBLE_EQ(cx.Peso_Gravar, 12.345);
    EXPECT_EQ(cx.vLinhaProducao, 3);
    EXPECT_EQ(cx.codigoEmpresaLinha, 1);
    EXPECT_EQ(cx.linha.texto(QStringLiteral("TIPO_PROCESSO")), QStringLiteral("D"));
    EXPECT_EQ(estado.vImprimiEtiquetaErro, 1);

    // A box that already failed is not checked again.
    cx = TCaixa{};
    cx.vERRO = erros::ERROR_0026;
    // Far too short for a box record. If the checks ran in spite of the error, parsing it would
    // throw, as "garbage" does in the next test.
    cx.FRetorno = QStringLiteral("ERRO3");
    VerificacoesPreEtiqueta(c);
    EXPECT_EQ(cx.vERRO, erros::ERROR_0026);
}

// A record whose product code or pre-label number is no number ends the run; its exception record keeps
// the record's text and names no pre-label, not even the one the digits before a NUL would make.
TEST_F(Aquisicao, VerificacoesPreEtiquetaTextoNaoNumericoEncerra) {
    ctx.fornecedor = Fornecedor::Torfresma;
    ctx.idLinhaSelecionada = 3;
    // Ten characters long like a real pre-label number, but the last one is a NUL. A conversion
    // that stopped there would take it for pre-label 3.
    const QString nul = QStringLiteral("000000003") + QChar(0);
    for (const QString& r : {registro("0000010A1", "3000000001", "01", "1250"),
                             registro("000001001", "30000000AB", "01", "1250"),
                             registro("000001001", nul, "01", "1250"), QStringLiteral("garbage")}) {
        SCOPED_TRACE(r.toStdString());
        cx = TCaixa{};
        cx.FRetorno = r;
        EXPECT_THROW(VerificacoesPreEtiqueta(c), Error);
        // The call follows the exception with the same cx, so it also shows what the failed checks
        // left in the box.
        const double id = GravarRegistroErro(c, VarianteRegistro::Excecao);
        // In SQL, joining a null to a text gives null, hence the coalesce. The id is a double and
        // is cast first, since std::to_string would add decimals to it. PostgreSQL text cannot
        // hold a NUL, yet the stored length must equal r.size(), so another character has to take
        // its place.
        EXPECT_EQ(plant.scalar("select coalesce(id_pre_etiqueta::text, 'null') || ' ' || length(string_plc)"
                               " from korva_pcp.producao_automatica where id_producao_automatica = " +
                               std::to_string(qint64(id))),
                  "null " + std::to_string(r.size()));
    }
}

} // namespace
} // namespace korva
