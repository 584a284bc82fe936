// Feeds arbitrary bytes to the scale reading parser under every mode: the first bytes choose the
// configuration, the rest is cut into readings and TCP chunks.
#include "weighing/U_RotinaBalanca.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {

// Turns the fuzzer's bytes into settings for one reader and then into a run of readings for it.
// Any input is usable, because reading past the end yields zeros. The reader is kept for the whole
// input, so its state builds up; each reading is parsed directly and also passed to the frame
// assembler, whose output is parsed when not empty. After each parse the weight must be finite.
class Entrada {
public:
    Entrada(const std::uint8_t* dados, std::size_t tamanho) : p_(dados), fim_(dados + tamanho) {}
    bool vazia() const { return p_ == fim_; }
    std::uint8_t byte() { return p_ == fim_ ? 0 : *p_++; }
    std::int16_t curto() {
        // Mostly small values, sometimes anything: positions and widths around the frame sizes.
        const std::uint8_t b = byte();
        // Gives -2 to 37: 0x00 becomes -2 and 0xEF, which is 239, becomes 37. Bytes from 0xF0 up
        // take two more for a full 16-bit value.
        if (b < 0xF0) return static_cast<std::int16_t>(b % 40 - 2);
        return static_cast<std::int16_t>(byte() | (byte() << 8));
    }
    // The next reading: up to the separator byte 0xFF; 0xFE starts a UTF-16 reading.
    QString leitura() {
        const std::uint8_t* inicio = p_;
        while (p_ != fim_ && *p_ != 0xFF)
            ++p_;
        QString texto;
        const auto n = static_cast<qsizetype>(p_ - inicio);
        if (n > 0 && *inicio == 0xFE)
            texto = utf16(inicio + 1, n - 1);
        else
            texto = QString::fromLatin1(reinterpret_cast<const char*>(inicio), n);
        // Steps over the separator; without this an empty reading would use no input and the
        // caller's loop would never end.
        if (p_ != fim_) ++p_;
        return texto;
    }

private:
    static QString utf16(const std::uint8_t* d, qsizetype n) {
        // An odd last byte is dropped: 5 bytes give 2 characters.
        QString s(n / 2, Qt::Uninitialized);
        for (qsizetype i = 0; i < n / 2; ++i)
            s[i] = QChar(char16_t(d[2 * i] | (d[2 * i + 1] << 8)));
        return s;
    }
    const std::uint8_t* p_;
    const std::uint8_t* fim_;
};

void verificar(const korva::TBalanca& b) {
    // Catches infinity and NaN; the trap ends the process, which the fuzzer records as a crash.
    if (!std::isfinite(b.Peso())) __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* dados, std::size_t tamanho) {
    Entrada e(dados, tamanho);
    const std::uint8_t modo = e.byte();
    korva::TBalanca b(modo & 0x80 ? QLatin1Char('.') : QLatin1Char(','));
    b.setFormaEnvioPeso(modo & 0x01 ? 1 : 0);
    // Bit 0x02 wins over 0x40, and only the latter uses input here, so the length of the setup
    // depends on the mode byte.
    b.setProtocoloCapturaPeso(modo & 0x02 ? 2 : (modo & 0x40 ? e.curto() : 0));
    b.setUtilizaProtocoloPrt1(modo & 0x04);
    b.setUtilizaEstabilizacaoBalanca(modo & 0x08 ? 1 : (modo & 0x20 ? e.curto() : 0));
    b.setQuantidadeVerificacoesPeso(e.curto());
    b.setPosicaoCaracterEstabilizacao(e.curto());
    // The byte is taken even when the string is cut to empty, so the settings after it do not
    // shift.
    b.setCaracterPesoEstavel(QString(QChar(e.byte())).left(modo & 0x10 ? 0 : 1));
    b.setPosicaoInicioPeso(e.curto());
    b.setTamanhoPeso(e.curto());
    b.setCasasDecimaisPeso(e.curto());
    b.setTamanhoBuffer(e.curto());
    b.setPosicaoInicioIndicadorPesagem(e.curto());
    std::int32_t inicio = e.byte();
    if (inicio == 0xEE)
        inicio = static_cast<std::int32_t>(e.byte() | (e.byte() << 8) | (e.byte() << 16) | (e.byte() << 24));
    b.setCaracterInicioString(inicio);

    QString quadro;
    while (!e.vazia()) {
        const QString leitura = e.leitura();
        b.processarString(leitura);
        verificar(b);
        b.geraStringLeitura(leitura, quadro);
        if (!quadro.isEmpty()) {
            b.processarString(quadro);
            verificar(b);
        }
    }
    return 0;
}
