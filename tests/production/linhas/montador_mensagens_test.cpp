// The controllers' streams reassembled into whole messages, and the bounded queue they wait in.
#include "production/ciclo/texto_registro.h"
#include "production/linhas/fila_mensagens.h"
#include "production/linhas/montador_mensagens.h"

#include "printers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

namespace {

using korva::FilaMensagens;
using korva::MontadorMensagens;
using Gramatica = MontadorMensagens::Gramatica;

// Feeds character streams, cut into reads, to the reassembler under the Torfresma and Aplipack
// grammars and compares the whole messages and dropped bursts that come out with the expected
// ones. The table tests go through montar, which runs a fresh reassembler over the reads and can
// end them with a silence. The burst tests hand receber and expirar times of their own, so nothing
// sleeps, and a random test mixes messages with noise at arbitrary cuts. The last two tests check
// the queue, which shortens and then merely counts what exceeds its limits, and the text made fit
// to be recorded.
const QString kRegistro = QStringLiteral("0000010013000000001R1005%15000g");
const QString kRegistro2 = QStringLiteral("0000010013000000002R1005%9500g");
const QString kAplipack = QStringLiteral("01A200001 001001005 15.00");

// What came out, one entry per piece: the text, or "drop:" and the text for a dropped burst.
QStringList montar(Gramatica g, const QStringList& leituras, bool silencioNoFim = false) {
    // A new reassembler for each call, so a fragment held back in one case cannot reach the next.
    MontadorMensagens m(g);
    QStringList saida;
    const auto anotar = [&](const QList<MontadorMensagens::Pedaco>& ps) {
        for (const auto& p : ps)
            saida << (p.descartado ? QStringLiteral("drop:") : QString()) + p.texto;
    };
    for (const QString& l : leituras)
        anotar(m.receber(l));
    // Without this call a held fragment stays inside: 24 of the 25 characters of kAplipack give an
    // empty list.
    if (silencioNoFim) anotar(m.silencio());
    return saida;
}

QStringList umPorByte(const QString& s) {
    QStringList r;
    for (QChar c : s)
        r << QString(c);
    return r;
}

// The 31 characters of kRegistro are 19 digits, R10, two digits, a percent sign, five digits and
// the closing g. No case here ends with a silence, so every expected piece, dropped ones included,
// has to come out of receber itself. ERRO5 is therefore dropped within its own read, and its text
// is ERRO, without the 5. In the NUL case left(21) ends after R1, so the NUL stands where the 0 of
// R10 was.
TEST(MontadorMensagens, TorfresmaTomaCadaMensagemInteira) {
    struct Caso {
        const char* nome;
        QStringList leituras;
        QStringList mensagens;
    } const casos[] = {
        {"whole", {kRegistro}, {kRegistro}},
        {"two halves", {kRegistro.left(15), kRegistro.mid(15)}, {kRegistro}},
        {"one byte at a time", umPorByte(kRegistro), {kRegistro}},
        {"two in one read", {kRegistro + kRegistro2}, {kRegistro, kRegistro2}},
        {"joined across reads", {kRegistro + kRegistro2.left(7), kRegistro2.mid(7)}, {kRegistro, kRegistro2}},
        {"line ends between",
         {kRegistro + QStringLiteral("\r\n") + kRegistro2 + QStringLiteral("\r\n")},
         {kRegistro, kRegistro2}},
        {"a g inside the fixed characters is no record",
         {QStringLiteral("0000010013000000001g1005%15000g")},
         {QStringLiteral("drop:0000010013000000001g1005%15000g")}},
        {"error report, then a record",
         {QStringLiteral("ERRO3") + kRegistro},
         {QStringLiteral("ERRO3"), kRegistro}},
        {"error report split in its code",
         {QStringLiteral("ERR"), QStringLiteral("O1")},
         {QStringLiteral("ERRO1")}},
        {"ERRO5 is no code", {QStringLiteral("ERRO5")}, {QStringLiteral("drop:ERRO")}},
        {"a NUL travels in the items",
         {kRegistro.left(21) + QChar(0) + kRegistro.mid(22)},
         {kRegistro.left(21) + QChar(0) + kRegistro.mid(22)}},
        {"what precedes a record is one burst",
         {QStringLiteral("ab"), QStringLiteral("c\r\n12") + kRegistro},
         {QStringLiteral("drop:ab"), kRegistro}},
    };
    for (const auto& k : casos) {
        SCOPED_TRACE(k.nome);
        EXPECT_EQ(montar(Gramatica::Torfresma, k.leituras), k.mensagens);
    }
}

TEST(MontadorMensagens, BytesQueNuncaFormamMensagemUmRegistroPorRajada) {
    // Twelve reads of 4096 characters, 49152 in all, have to leave a single dropped piece of at
    // most 300 characters, so a line that sends only noise cannot fill the records.
    const QString lixo(4096, QLatin1Char('x'));
    QStringList leituras;
    for (int i = 0; i < 12; ++i)
        leituras << lixo;
    leituras << kRegistro;
    const QStringList saida = montar(Gramatica::Torfresma, leituras);
    ASSERT_EQ(saida.size(), 2) << saida.join(QLatin1Char('|')).left(300).toStdString();
    EXPECT_TRUE(saida[0].startsWith(QLatin1String("drop:xxx")));
    EXPECT_TRUE(saida[0].endsWith(QLatin1String(korva::kMarcaCorte)));
    EXPECT_LE(saida[0].size(), 300);
    EXPECT_EQ(saida[1], kRegistro) << "the next message is taken whole";
}

TEST(MontadorMensagens, Aplipack) {
    // Of these 26 characters only the first 10 are expected back; the other 16 count as the rest
    // of the line and leave no dropped piece.
    const QString leido = QStringLiteral("01NO LEIDO 000000000 00.00");
    struct Caso {
        const char* nome;
        QStringList leituras;
        bool silencio;
        QStringList mensagens;
    } const casos[] = {
        {"whole", {kAplipack}, false, {kAplipack}},
        {"two halves", {kAplipack.left(10), kAplipack.mid(10)}, false, {kAplipack}},
        {"one byte at a time", umPorByte(kAplipack), false, {kAplipack}},
        {"two in one read", {kAplipack + kAplipack}, false, {kAplipack, kAplipack}},
        {"a NO LEIDO is taken at its words", {leido}, true, {QStringLiteral("01NO LEIDO")}},
        {"a NO LEIDO, its line end, a box",
         {leido + QStringLiteral("\r\n") + kAplipack},
         false,
         {QStringLiteral("01NO LEIDO"), kAplipack}},
        {"a short fragment is dropped at the gap",
         {QStringLiteral("01A2000")},
         true,
         {QStringLiteral("drop:01A2000")}},
        {"the rest of a line is not read, not even at the gap",
         {kAplipack + QStringLiteral("77")},
         true,
         {kAplipack}},
        {"nothing before the gap", {kAplipack.left(24)}, false, {}},
    };
    for (const auto& k : casos) {
        SCOPED_TRACE(k.nome);
        EXPECT_EQ(montar(Gramatica::Aplipack, k.leituras, k.silencio), k.mensagens);
    }
}

// Bursts are told apart by the time between them, on the reassembly's own clock.
TEST(MontadorMensagens, SilencioSeparaRajadas) {
    using namespace std::chrono_literals;
    MontadorMensagens m(Gramatica::Torfresma);
    // All times are offsets from this instant, passed in by hand, so the test crosses the gap
    // without waiting for it.
    const auto t0 = MontadorMensagens::Relogio::now();
    EXPECT_TRUE(m.receber(kRegistro.left(10), t0).isEmpty());
    EXPECT_TRUE(m.aguardando());
    EXPECT_TRUE(m.expirar(t0 + MontadorMensagens::kSilencio - 1ms).isEmpty()) << "not quiet long enough";
    // A gap of exactly kSilencio already ends the burst, while 1 ms less, just above, does not.
    // This one call returns both pieces, oldest first: the 10 characters held so far, then the 21
    // that make no record without them.
    const auto partes = m.receber(kRegistro.mid(10), t0 + MontadorMensagens::kSilencio);
    // The fragment ends at the gap; the rest, a burst of its own, is never joined to it.
    ASSERT_EQ(partes.size(), 2);
    EXPECT_TRUE(partes[0].descartado);
    EXPECT_EQ(partes[0].texto, kRegistro.left(10));
    EXPECT_TRUE(partes[1].descartado);
    EXPECT_EQ(partes[1].texto, kRegistro.mid(10));
}

// Messages among bytes that cannot start one (line ends, NULs, "R", "%", "g", control characters), cut
// into reads at random places and arriving within one burst: each message comes out once, whole, in
// order; on a Torfresma line each run of such bytes before a record is one dropped burst (its record
// keeps what had come when it was seen).
TEST(MontadorMensagens, MensagensEntreLixoEmLeiturasQuaisquer) {
    // It holds no digit and no E, the characters that the messages and error reports of these
    // tests begin with. Adding one could let noise run into the message after it and make the
    // expected list wrong.
    const QString alfabeto =
        QStringLiteral("#@!xyzRg%;\r\n \t") + QChar(0) + QChar(1) + QChar(0x7f) + QChar(0xe7);
    for (const Gramatica g : {Gramatica::Torfresma, Gramatica::Aplipack}) {
        for (unsigned semente = 1; semente <= 200; ++semente) {
            // The seed alone fixes noise, messages, cuts and gaps, all drawn from r, so the traced
            // number is enough to repeat a failure. A draw added or moved changes all the later
            // ones.
            SCOPED_TRACE(semente);
            std::mt19937 r(semente);
            QString fluxo;
            QStringList esperado;
            // The last number of a Torfresma record is not padded, so records run from 27 to 31
            // characters. In their pattern the doubled percent sign leaves one literal % before
            // the fourth argument.
            for (int i = 0; i < 5; ++i) {
                QString lixo;
                // 0 to 7 characters, so some messages follow the previous one directly.
                for (int n = int(r() % 8); n > 0; --n)
                    lixo += alfabeto[qsizetype(r() % alfabeto.size())];
                // An Aplipack message is trimmed before its record: its first characters are no blanks.
                const QString m = g == Gramatica::Torfresma
                                      ? QStringLiteral("%1%2R10%3%%4g")
                                            .arg(r() % 1000000, 9, 10, QLatin1Char('0'))
                                            .arg(r() % 1000000000, 10, 10, QLatin1Char('0'))
                                            .arg(r() % 100, 2, 10, QLatin1Char('0'))
                                            .arg(r() % 100000)
                                      : QStringLiteral("01A%1 %2%3 %4")
                                            .arg(r() % 1000000, 6, 10, QLatin1Char('0'))
                                            .arg(r() % 1000000, 6, 10, QLatin1Char('0'))
                                            .arg(r() % 1000, 3, 10, QLatin1Char('0'))
                                            .arg(QStringLiteral("%1.%2")
                                                     .arg(r() % 100, 2, 10, QLatin1Char('0'))
                                                     .arg(r() % 100, 2, 10, QLatin1Char('0')));
                // Blanks and NULs before a record vanish without a trace, while one other
                // character makes a dropped burst: "\r\n" expects nothing, "\r\nR" expects one
                // drop.
                const bool queimado = std::any_of(lixo.begin(), lixo.end(),
                                                  [](QChar c) { return !c.isSpace() && !c.isNull(); });
                if (g == Gramatica::Torfresma && queimado) esperado << QStringLiteral("drop");
                esperado << m;
                fluxo += lixo + m;
            }
            MontadorMensagens m(g);
            auto agora = MontadorMensagens::Relogio::now();
            QStringList saida;
            for (qsizetype p = 0; p < fluxo.size();) {
                // Reads of 1 to 12 characters: the shortest message has 25, so each one is spread
                // over at least three reads.
                const qsizetype n = 1 + qsizetype(r() % 12);
                // Gaps of 0 to 149 ms have to stay below kSilencio, or a message cut between two
                // reads would be split into two bursts.
                agora += std::chrono::milliseconds(r() % 150);
                // A drop is compared by its presence only, because its text depends on where the
                // reads were cut. Drops on an Aplipack stream are left out.
                for (const auto& pedaco : m.receber(fluxo.mid(p, n), agora))
                    if (!pedaco.descartado || g == Gramatica::Torfresma)
                        saida << (pedaco.descartado ? QStringLiteral("drop") : pedaco.texto);
                p += n;
            }
            if (g == Gramatica::Aplipack) esperado.removeAll(QStringLiteral("drop"));
            EXPECT_EQ(saida, esperado) << QString(fluxo).replace(QChar(0), QLatin1Char('0')).toStdString();
        }
    }
}

TEST(FilaMensagens, LimitadaSemPerderAConta) {
    FilaMensagens f;
    const QString longa(1000, QLatin1Char('7'));
    // Three zones are filled: the first kInteiras texts stay whole, those up to kMaximo are
    // shortened, and the last 500 leave nothing but a count.
    for (int i = 0; i < FilaMensagens::kMaximo + 500; ++i)
        f.push({longa + QString::number(i)});
    EXPECT_EQ(f.tamanho(), FilaMensagens::kMaximo + 1) << "the excess counted on one last entry";
    // Entries leave in order of arrival, so i is also the number at the end of the text: number 12
    // was pushed with 1002 characters.
    for (qsizetype i = 0; i < FilaMensagens::kMaximo; ++i) {
        const auto m = f.tomar();
        ASSERT_TRUE(m);
        EXPECT_FALSE(m->descartada);
        EXPECT_EQ(m->texto.size(), i < FilaMensagens::kInteiras ? 1000 + QString::number(i).size()
                                                                : FilaMensagens::kTextoExcedente)
            << i;
    }
    const auto excesso = f.tomar();
    ASSERT_TRUE(excesso);
    EXPECT_TRUE(excesso->descartada);
    EXPECT_EQ(excesso->perdidas, 500);
    EXPECT_FALSE(f.tomar());
}

TEST(TextoRegistro, GravavelCortaESubstitui) {
    // Each unprintable character becomes one question mark, so the length is kept, and the
    // accented letters stay as they are.
    EXPECT_EQ(
        korva::textoGravavel(QStringLiteral("ab") + QChar(0) + QChar(0x81) + QStringLiteral("ção"), 100),
        QStringLiteral("ab??ção"));
    // The cut mark counts towards the limit: 5000 characters come back as 4000 with the mark
    // included.
    const QString cortado = korva::textoGravavel(QString(5000, QLatin1Char('7')), 4000);
    EXPECT_EQ(cortado.size(), 4000);
    EXPECT_TRUE(cortado.endsWith(QLatin1String(korva::kMarcaCorte)));
}

} // namespace
