/*
 * Feeds text in pieces to a PacketSplitter, by hand or from a serial port on a pseudo-terminal,
 * and compares the packets it signals. The splitter keeps an unfinished piece between feeds, so
 * delimiters and packets may be cut anywhere. The other tests bound that memory: a size limit and
 * a quiet gap both throw away text that never became a packet.
 */
#include "platform/packet_splitter.h"
#include "platform/serial_port.h"

#include "pty_pair.h"

#include <QTest>

#include <gtest/gtest.h>

#include <vector>

using korva::PacketSplitter;

namespace {

// One row of the table: the delimiters, the pieces in feeding order and the packets expected. An
// empty delimiter counts as not set.
struct Caso {
    const char* nome;
    QString inicio;
    QString fim;
    std::vector<QString> pedacos;
    std::vector<QString> pacotes;
};

TEST(PacketSplitter, CutsBetweenStartAndStop) {
    const QString stx(QChar(2)), etx(QChar(3)), cr(QStringLiteral("\r"));
    // In "inicio_partido_entre_leituras" the last "<" of "xx<" must be kept, as it may be half of
    // the start; "<abc>" completes it and ends in half a stop. With a start only, each feed ends
    // its packet: "ST,0012", then "50".
    const std::vector<Caso> casos = {
        {"inicio_e_fim",
         stx,
         etx,
         {"lixo" + stx + "ST,001250kg" + etx + "x" + stx + "US,1" + etx},
         {"ST,001250kg", "US,1"}},
        {"pacote_em_pedacos", stx, etx, {"ab" + stx + "ST,00", "1250", "kg" + etx}, {"ST,001250kg"}},
        {"so_fim", {}, cr, {"1234567890\r0987", "654321\r"}, {"1234567890", "0987654321"}},
        {"fim_de_dois_caracteres", {}, "\r\n", {"A1\r", "\nB2\r\n"}, {"A1", "B2"}},
        {"inicio_partido_entre_leituras", "<<", ">>", {"xx<", "<abc>", ">"}, {"abc"}},
        {"so_inicio", stx, {}, {"lixo" + stx + "ST,0012", stx + "50"}, {"ST,0012", "50"}},
        {"sem_delimitadores", {}, {}, {"ab", "cd"}, {"ab", "cd"}},
        {"pacote_vazio", stx, etx, {stx + etx}, {""}},
        {"sem_inicio_nada", stx, etx, {"ST,001250kg" + etx}, {}},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        PacketSplitter s;
        s.setStartString(c.inicio);
        s.setStopString(c.fim);
        std::vector<QString> pacotes;
        // The slot runs inside feed(), so pacotes is complete once the last piece is fed and no
        // event loop is needed.
        QObject::connect(&s, &PacketSplitter::packet, [&](const QString& p) { pacotes.push_back(p); });
        for (const QString& p : c.pedacos)
            s.feed(p);
        EXPECT_EQ(pacotes, c.pacotes);
    }
}

TEST(PacketSplitter, DropsAPacketThatNeverEnds) {
    PacketSplitter s;
    s.setStopString(QStringLiteral("\r"));
    // 40 characters without a stop exceed the limit of 16; none of them may show up in front of
    // "abc".
    s.setMaxBufferSize(16);
    std::vector<QString> pacotes;
    QObject::connect(&s, &PacketSplitter::packet, [&](const QString& p) { pacotes.push_back(p); });
    s.feed(QString(40, QLatin1Char('x')));
    s.feed(QStringLiteral("abc\r"));
    EXPECT_EQ(pacotes, std::vector<QString>{QStringLiteral("abc")});
}

// Reader noise with no terminator: once the line has been quiet, the next text starts a new packet;
// the noise comes out once as dropped, and a line end left between packets is no noise.
TEST(PacketSplitter, QuietGapDropsNoiseOnceAndKeepsTheNextPacketWhole) {
    PacketSplitter s;
    s.setStopString(QStringLiteral("\r"));
    // The sleeps of 60 ms are longer than this gap, while feeds with no sleep between them belong
    // to one burst.
    s.setQuietGap(std::chrono::milliseconds(30));
    std::vector<QString> pacotes, descartes;
    QObject::connect(&s, &PacketSplitter::packet, [&](const QString& p) { pacotes.push_back(p); });
    QObject::connect(&s, &PacketSplitter::dropped, [&](const QString& p) { descartes.push_back(p); });
    s.feed(QStringLiteral("A1\r\n"));
    // qSleep runs no event loop, so a timer in this thread could not fire; the gap has to be
    // noticed by the next feed().
    QTest::qSleep(60);
    s.feed(QStringLiteral("\x01noise"));
    s.feed(QStringLiteral("more"));
    QTest::qSleep(60);
    s.feed(QStringLiteral("000001001400000000"));
    s.feed(QStringLiteral("1R1001%\r"));
    EXPECT_EQ(pacotes,
              (std::vector<QString>{QStringLiteral("A1"), QStringLiteral("0000010014000000001R1001%")}));
    EXPECT_EQ(descartes, std::vector<QString>{QStringLiteral("\x01noisemore")});
}

TEST(PacketSplitter, PacketsFromASerialPort) {
    korva::test::SerialFolder folder;
    korva::test::PtyPair pair(folder.path(), QStringLiteral("COM2"));
    korva::SerialPort port;
    port.setPort(QStringLiteral("COM2"));
    PacketSplitter s;
    s.setComPort(&port);
    s.setStopString(QStringLiteral("\r"));
    std::vector<QString> pacotes;
    QObject::connect(&s, &PacketSplitter::packet, [&](const QString& p) { pacotes.push_back(p); });
    port.open();
    // The second packet is cut between the writes: "00000" and "00456\r" make "0000000456".
    pair.write("0000000123\r00000");
    pair.write("00456\r");
    EXPECT_TRUE(QTest::qWaitFor([&] { return pacotes.size() == 2; }, 2000));
    EXPECT_EQ(pacotes, (std::vector<QString>{QStringLiteral("0000000123"), QStringLiteral("0000000456")}));

    // The port stays open here, so "789\r" would come through as a third packet if the splitter
    // still listened.
    s.setComPort(nullptr);
    pair.write("789\r");
    QTest::qWait(100);
    EXPECT_EQ(pacotes.size(), 2u) << "unbound";
}

} // namespace
