/*
 * Checks that cp1252::encode and cp1252::decode mirror each other across the code page, and that
 * encode degrades what it cannot represent to question marks.
 */
#include "platform/cp1252.h"

#include <gtest/gtest.h>

namespace korva {
namespace {

TEST(Cp1252, FaixaQueDifereDoLatin1) {
    const QString texto = QStringLiteral("€‚ƒ„…†‡ˆ‰Š‹ŒŽ‘’“”•–—˜™š›œžŸ");
    // Skips 0x81, 0x8d, 0x8f, 0x90 and 0x9d, which have no character here; the last test covers
    // them.
    const QByteArray bytes("\x80\x82\x83\x84\x85\x86\x87\x88\x89\x8a\x8b\x8c\x8e\x91\x92\x93\x94\x95\x96\x97"
                           "\x98\x99\x9a\x9b\x9c\x9e\x9f");
    EXPECT_EQ(cp1252::encode(texto), bytes);
    EXPECT_EQ(cp1252::decode(bytes), texto);
}

TEST(Cp1252, AsciiELatin1PassamIguais) {
    const QString texto = QStringLiteral("^FDAçúcar ÿ ±\r\n");
    EXPECT_EQ(cp1252::encode(texto), texto.toLatin1());
    EXPECT_EQ(cp1252::decode(texto.toLatin1()), texto);
}

// The emoji is two UTF-16 units in the QString yet must give one question mark, so encode has to
// consume surrogate pairs whole.
TEST(Cp1252, ForaDaPaginaViraInterrogacao) {
    // A Latin-1 control position that 1252 uses for a letter, a Greek letter, a character beyond 16 bits.
    EXPECT_EQ(cp1252::encode(QString::fromUtf8("a\u0080b\u03a9c\U0001F600d")), QByteArray("a?b?c?d"));
}

TEST(Cp1252, BytesIndefinidosVoltamAoMesmoByte) {
    const QByteArray indefinidos("\x81\x8d\x8f\x90\x9d");
    EXPECT_EQ(cp1252::encode(cp1252::decode(indefinidos)), indefinidos);
}

} // namespace
} // namespace korva
