// Byte streams as real controllers, gateways and strangers put them on a line's connection, through the
// reassembly and the box acquisition, against a cloned plant: what each box gives (its record, or its
// error and whether the controller is answered). Time is the reassembly's own clock, so a byte every
// 50 ms or a quiet second cost nothing.
#include "production/ciclo/ciclo.h"
#include "production/ciclo/get_value.h"
#include "production/linhas/leitura_linha.h"
#include "production/linhas/montador_mensagens.h"

#include "platform/cp1252.h"
#include "platform/format.h"

#include "banco_adotado.h"
#include "janela_gravadora.h"
#include "printers.h"
#include "registro_torfresma.h"

#include <gtest/gtest.h>

namespace korva {
namespace {

using namespace std::chrono_literals;
using Gramatica = MontadorMensagens::Gramatica;

// Bytes that arrive `ms` after the previous ones.
struct Trecho {
    // The gap is added to the clock before the bytes are delivered, so a second Trecho with ms
    // 1000 reaches the reassembly after a full quiet second.
    int ms;
    QByteArray bytes;
};
using Fluxo = QList<Trecho>;

QByteArray latin(const QString& s) {
    return cp1252::encode(s);
}

// Each byte becomes its own Trecho, and the first one also waits ms. QByteArray(1, c) sets the
// length explicitly, so a NUL byte would survive as a one-byte chunk.
Fluxo umBytePor(const QByteArray& b, int ms) {
    Fluxo f;
    for (char c : b)
        f << Trecho{ms, QByteArray(1, c)};
    return f;
}

class FluxosControlador : public test::BancoAdotado {
protected:
    void SetUp() override {
        // The settings are global to the process, so they go back to defaults before the base
        // class sets up, and nothing an earlier test changed carries over.
        FormatSettings::global() = FormatSettings{};
        BancoAdotado::SetUp();
    }

    // What each box of the stream gives, in order: "caixa " and its record, or the error's code and, on
    // a Torfresma line, "400" when the controller is answered, "-" when it is not.
    QStringList desfechos(Fornecedor f, const Fluxo& fluxo) {
        ctx.fornecedor = f;
        // Both queues are emptied because a test calls desfechos many times on the same window,
        // and a leftover entry would count as an outcome of the next case.
        janela.receber([](DadosRecebidos::Campos& d) { d = DadosRecebidos::Campos{}; });
        // A new reassembly per call means that no half-received bytes pass from one case to the
        // next. By contrast, estado and leitura live as long as the fixture and are shared by the
        // cases of one test.
        MontadorMensagens m(f == Fornecedor::Torfresma ? Gramatica::Torfresma : Gramatica::Aplipack);
        auto agora = MontadorMensagens::Relogio::now();
        // Pieces marked as discarded are queued along with the others. They keep their place in
        // the order, so an ERROR_0019 shows up before or after the right box.
        const auto entregar = [&](const QList<MontadorMensagens::Pedaco>& ps) {
            janela.receber([&](DadosRecebidos::Campos& d) {
                for (const auto& p : ps)
                    if (f == Fornecedor::Torfresma)
                        d.vRetornossServerAutomatizacao.push({p.texto, {}, 7, p.descartado});
                    else
                        d.vRetornossClientAutomatizacao.push({p.texto.trimmed(), {}, 0, p.descartado});
            });
        };
        for (const Trecho& t : fluxo) {
            // expirar runs only once, after the last chunk, so a gap in the middle of a stream has
            // to be noticed by receber from this time alone.
            agora += std::chrono::milliseconds(t.ms);
            entregar(m.receber(cp1252::decode(t.bytes), agora));
        }
        // Closes what the line left unfinished. A Torfresma record cut at 28 characters could
        // still be completed 40 ms later, so only the passing of time turns it into an error.
        entregar(m.expirar(agora + 1s));
        QStringList saida;
        const auto pendentes = [&] {
            const auto d = janela.dados().copia();
            return !(f == Fornecedor::Torfresma ? d.vRetornossServerAutomatizacao
                                                : d.vRetornossClientAutomatizacao)
                        .vazia();
        };
        // The whole stream is queued before the first GetValue. Each pass must take something from
        // the queue, or the loop would not end.
        while (pendentes()) {
            // c was built over this cx, and GetValue leaves its error there. Without the reset, an
            // error or a conexaoMensagem from one message would be read again for the next.
            cx = TCaixa{};
            const QString registro = GetValue(c);
            if (!cx.vERRO.isEmpty())
                saida << cx.vERRO.left(10) +
                             (f == Fornecedor::Torfresma ? (cx.conexaoMensagem ? " 400" : " -") : "");
            else
                saida << QStringLiteral("caixa ") + registro;
        }
        return saida;
    }

    test::JanelaGravadora janela;
    ContextoLinha ctx;
    TCaixa cx;
    EstadoLinha estado;
    LeituraLinha leitura;
    std::atomic<bool> parar{false};
    // Declared last because it is built from the members above, which must already exist.
    Ciclo c{ctx, cx, estado, janela, &leitura, &parar};
};

struct Caso {
    const char* nome;
    Fluxo fluxo;
    // One entry per message, in order of arrival; a missing, extra or swapped outcome fails the
    // case.
    QStringList desfechos;
};

TEST_F(FluxosControlador, Torfresma) {
    const QString r1 = test::registro(1001, 3000000001, 1, 1250);
    const QString r2 = test::registro(1001, 3000000002, 1, 9500);
    const QByteArray b1 = latin(r1), b2 = latin(r2);
    const QString caixa1 = QStringLiteral("caixa ") + r1, caixa2 = QStringLiteral("caixa ") + r2;
    const QString lixo = QStringLiteral("ERROR_0019 -");
    // Index 12 falls in the ten characters that follow the nine of the first field (indexes 9 to
    // 18).
    QByteArray nulNaPreEtiqueta = b1;
    nulNaPreEtiqueta[12] = '\0';
    // Index 21 is the first of the three characters between "R1" and "%". The byte is not ASCII,
    // so the expected record is decoded the same way as the stream.
    QByteArray cp1252NosItens = b1;
    cp1252NosItens[21] = '\xE7';
    // A record ends at its first "g": with "12g50g" the box weighs 12 and "50g" is an error of its
    // own. A nine-digit weight is the most accepted, so "1234567890g" fails. Bytes 150 ms apart
    // still join, while 300 ms splits a record into two errors. ERRO1, ERRO3 and ERRO4 give 0024,
    // 0026 and 0027, and are answered; stray bytes are not. An ERRO3 inside a field yields three
    // outcomes: the text before it, the report, and the text after it. A flood over two writes
    // gives a single error.
    const Caso casos[] = {
        {"alone", {{0, b1}}, {caixa1}},
        {"CR LF after", {{0, b1 + "\r\n"}}, {caixa1}},
        {"LF after", {{0, b1 + "\n"}}, {caixa1}},
        {"NUL after", {{0, b1 + QByteArray(1, '\0')}}, {caixa1}},
        {"two in one write", {{0, b1 + "\r\n" + b2}}, {caixa1, caixa2}},
        {"one stray byte a second before", {{0, "x"}, {1000, b1}}, {lixo, caixa1}},
        {"one stray digit a second before", {{0, "7"}, {1000, b1}}, {lixo, caixa1}},
        {"a partial record, then sent again whole a second later",
         {{0, b1.left(12)}, {1000, b1}},
         {lixo, caixa1}},
        {"a partial record, then sent again whole at once", {{0, b1.left(12) + b1}}, {lixo, caixa1}},
        {"ten digits before do not shift its fields", {{0, "0123456789" + b1}}, {lixo, caixa1}},
        {"control characters a second before", {{0, "\x01\x02\x1b[0m\x7f\r\n"}, {1000, b1}}, {lixo, caixa1}},
        {"bytes left after a g inside the weight",
         {{0, b1.left(25) + "12g50g" + b2}},
         {QStringLiteral("caixa ") + r1.left(25) + "12g", lixo, caixa2}},
        {"an ERRO3 inside a field",
         {{0, "000001001ERRO300000R1001%1250g\r\n"}, {1000, b1}},
         {lixo, QStringLiteral("ERROR_0026 400"), lixo, caixa1}},
        {"error report with its line end", {{0, "ERRO1\r\n"}}, {QStringLiteral("ERROR_0024 400")}},
        {"error report split, then a record",
         {{0, "ER"}, {10, "RO4" + b1}},
         {QStringLiteral("ERROR_0027 400"), caixa1}},
        {"a byte every 50 ms", umBytePor(b1, 50), {caixa1}},
        {"a byte every 150 ms", umBytePor(b1 + "\r\n", 150), {caixa1}},
        {"split across a quiet gap: never joined", {{0, b1.left(15)}, {300, b1.mid(15)}}, {lixo, lixo}},
        {"a fragment the line leaves quiet", {{0, b1.left(28)}}, {lixo}},
        {"a flood, then a record in the same burst",
         {{0, QByteArray(64 * 1024, 'x')}, {1, QByteArray(64 * 1024, '9')}, {1, b1}},
         {lixo, caixa1}},
        {"a NUL in the pre-label field is no record", {{0, nulNaPreEtiqueta}}, {lixo}},
        {"a CP1252 byte in the items",
         {{0, cp1252NosItens}},
         {QStringLiteral("caixa ") + cp1252::decode(cp1252NosItens)}},
        {"weight digits past 9 are no weight", {{0, b1.left(25) + "1234567890g"}}, {lixo}},
    };
    for (const auto& k : casos) {
        // Names the case in a failure message; EXPECT_EQ lets the remaining cases run.
        SCOPED_TRACE(k.nome);
        EXPECT_EQ(desfechos(Fornecedor::Torfresma, k.fluxo), k.desfechos);
    }
}

TEST_F(FluxosControlador, TorfresmaPartidoEmCadaPosicao) {
    const QByteArray b = latin(test::registro(1001, 3000000001, 1, 1250)) + "\r\n";
    // Starting at 1 and stopping before the size keeps both parts non-empty. The last split falls
    // between CR and LF, so a lone LF arriving 40 ms later must not produce an error.
    for (qsizetype i = 1; i < b.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(desfechos(Fornecedor::Torfresma, {{0, b.left(i)}, {40, b.mid(i)}}),
                  QStringList{QStringLiteral("caixa ") + test::registro(1001, 3000000001, 1, 1250)});
    }
}

// "01" + identifier (7) + " " + product (6) + pieces (3) + " " + kilograms (5): 25 characters.
QByteArray aplipack(const char* id, const char* quilos = "12.50") {
    // Nothing is padded here, so id must have 7 characters and quilos 5 for the total to stay at
    // 25; "1.005" and "1x.50" both keep that width.
    return QByteArray("01") + id + " 001001012 " + quilos;
}

TEST_F(FluxosControlador, Aplipack) {
    const QByteArray a1 = aplipack("A200001"), a2 = aplipack("A200002", "1.005");
    // Product 001001 is widened to 000001001, A200001 becomes 2000000001, the pieces 012 follow
    // "R1", and 12.50 kg turns into 12500 g. In the second box 1.005 kg gives 1005 g.
    const QString caixa1 = QStringLiteral("caixa 0000010012000000001R1012%12500g");
    const QString caixa2 = QStringLiteral("caixa 0000010012000000002R1012%1005g");
    const QString leido = QStringLiteral("ERROR_0023"), lixo = QStringLiteral("ERROR_0019");
    // This is 26 characters, one more than a box, because "NO LEIDO" takes 8 where the identifier
    // takes 7. Cutting it at 25 would leave a stray "0" in front of the next message.
    const QByteArray naoLido = "01NO LEIDO 000000000 00.00";
    // Extra characters after a complete box are dropped without an error, up to the next box, line
    // end or quiet gap, whereas stray ones before a box give ERROR_0019. A box needs no line end,
    // so two can follow each other directly. The words NO LEIDO decide that outcome even when the
    // rest of the layout is absent, as in "01 NO LEIDO". The first character is not checked, so
    // 0xE7 in its place still gives the box.
    const Caso casos[] = {
        {"alone, no line end", {{0, a1}}, {caixa1}},
        {"CR LF", {{0, a1 + "\r\n" + a2 + "\r\n"}}, {caixa1, caixa2}},
        {"LF", {{0, a1 + "\n" + a2 + "\n"}}, {caixa1, caixa2}},
        {"joined with no line end", {{0, a1 + a2}}, {caixa1, caixa2}},
        {"characters past 25 are not read, nor part of the next",
         {{0, a1 + "XYZ 77" + a2}},
         {caixa1, caixa2}},
        {"characters past 25 up to the line end", {{0, a1 + " 0001 ;\r\n"}, {100, a2}}, {caixa1, caixa2}},
        {"characters past 25 up to a quiet gap", {{0, a1 + "Z"}, {500, a2}}, {caixa1, caixa2}},
        {"a NO LEIDO without line end and a box in one read", {{0, naoLido + a1}}, {leido, caixa1}},
        {"a box and a NO LEIDO in one read", {{0, a1 + naoLido}}, {caixa1, leido}},
        {"a NO LEIDO with its line end", {{0, naoLido + "\r\n"}}, {leido}},
        {"a NO LEIDO with other characters before its words", {{0, "01 NO LEIDO\r\n" + a1}}, {leido, caixa1}},
        {"a byte every 50 ms (a serial-to-TCP gateway)", umBytePor(a1 + "\r\n", 50), {caixa1}},
        {"a NO LEIDO a byte every 50 ms", umBytePor(naoLido, 50), {leido}},
        {"stray bytes a second before", {{0, "#@!x"}, {1000, a1}}, {lixo, caixa1}},
        {"stray bytes right before", {{0, "#@!x" + a1}}, {lixo, caixa1}},
        {"a fragment the line leaves quiet", {{0, a1.left(20)}}, {lixo}},
        {"a fragment, then sent again whole", {{0, a1.left(20)}, {1000, a1}}, {lixo, caixa1}},
        {"a short line", {{0, "01A2000\r\n" + a2}}, {lixo, caixa2}},
        {"NULs between", {{0, a1 + QByteArray(3, '\0') + a2}}, {caixa1, caixa2}},
        {"a CP1252 byte in a place not read", {{0, "\xE7" + a1.mid(1)}}, {caixa1}},
        {"a weight that is not a number is no message", {{0, aplipack("A200001", "1x.50")}}, {lixo}},
        {"a flood, then a box", {{0, QByteArray(64 * 1024, '#')}, {1, a1}}, {lixo, caixa1}},
    };
    for (const auto& k : casos) {
        SCOPED_TRACE(k.nome);
        EXPECT_EQ(desfechos(Fornecedor::Aplipack, k.fluxo), k.desfechos);
    }
}

TEST_F(FluxosControlador, AplipackPartidoEmCadaPosicao) {
    const QByteArray b = aplipack("A200001") + "\r\n";
    // The message is 27 bytes, so i runs from 1 to 26. At 25 the box is complete and CR LF arrives
    // alone; at 26 only the LF is late. Neither may add a second outcome.
    for (qsizetype i = 1; i < b.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(desfechos(Fornecedor::Aplipack, {{0, b.left(i)}, {40, b.mid(i)}}),
                  QStringList{QStringLiteral("caixa 0000010012000000001R1012%12500g")});
    }
}

} // namespace
} // namespace korva
