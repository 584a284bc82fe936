/*
 * Turns scale text into a weight and a stability flag. geraStringLeitura collects received
 * characters into frames; processarString takes one reading and sends it down the fixed-position
 * path or, for capture protocol 2, down processarProtocolo. Both paths share the previous weight,
 * its stability and the repetition counters, so results depend on the order of the readings. A
 * rejected reading falls back to the previous weight and leaves FStringProcessada false.
 */
#include "U_RotinaBalanca.h"

#include "platform/number_text.h"
#include "texto_numerico.h"

#include <climits>
#include <cmath>

namespace korva {

namespace {

// Fields are cut by 1-based position as the scale manuals give them: a start before the text counts
// from its first character, a field past the end yields the characters that exist.
QString copiar(const QString& s, qsizetype inicio, qsizetype quantidade) {
    if (inicio < 1) inicio = 1;
    if (quantidade <= 0 || inicio > s.size()) return {};
    return s.mid(inicio - 1, quantidade);
}

// Deletes by 1-based position; a count of 0 or less deletes nothing.
void apagar(QString& s, qsizetype inicio, qsizetype quantidade) {
    // A start before the text uses up part of the count, unlike in copiar: start 0 with count 3
    // deletes two characters from position 1.
    if (inicio < 1) {
        quantidade += inicio - 1;
        inicio = 1;
    }
    if (quantidade <= 0 || inicio > s.size()) return;
    s.remove(inicio - 1, quantidade);
}

void removerPrimeiro(QString& s, QChar c) {
    const qsizetype i = s.indexOf(c);
    if (i >= 0) s.remove(i, 1);
}

QString semQuebras(const QString& s) {
    if (!s.contains(u'\r') && !s.contains(u'\n')) return s;
    QString r = s;
    r.remove(u'\r');
    r.remove(u'\n');
    return r;
}

// Counts repeats, not readings: 5, 5, 5 after another weight gives 0, 1, 2. It stops at INT32_MAX
// because one more step would overflow.
void contarRepeticao(std::int32_t& contador, bool repetiu) {
    if (!repetiu)
        contador = 0;
    else if (contador < INT32_MAX)
        ++contador;
}

} // namespace

TBalanca::TBalanca(QChar separadorDecimal) : FSeparadorDecimal(separadorDecimal) {}

void TBalanca::manterAnterior() {
    FPeso = FPesoAnterior;
    FPesoEstavel = FPesoEstavelAnterior;
}

std::optional<double> TBalanca::converter(const QString& texto) const {
    return parseNumber(texto, FSeparadorDecimal);
}

void TBalanca::processarString(const QString& stringBalanca) noexcept {
    try {
        processar(stringBalanca);
    } catch (...) {
        manterAnterior();
        FStringProcessada = false;
    }
}

void TBalanca::processar(const QString& stringBalanca) {
    FStringProcessada = false;
    QString s = stringBalanca;

    // A set buffer size is the length of a complete reading: shorter text is rejected, longer text
    // loses its tail.
    if (FTamanhoBuffer > 0) {
        if (s.size() < FTamanhoBuffer) {
            manterAnterior();
            return;
        }
        s.truncate(FTamanhoBuffer);
    }

    if (FFormaEnvioPeso == 1) {
        // A new sequence number opens a new weighing: it starts from zero.
        const double seq = extrairIndicadorPesagem(s);
        // An unreadable indicator comes back as the old number, so it opens no weighing. When the
        // number is unchanged, the weight is read below from the position extrairIndicadorPesagem
        // has just set.
        if (seq != vSeqPesagemAnterior) {
            FPesoAnterior = FPeso;
            FPesoEstavel = true;
            FPeso = 0;
            QuantidadeVezesPesoVerificado = 0;
            FStringProcessada = true;
            vSeqPesagemAnterior = seq;
            return;
        }
    }

    if (FProtocoloCapturaPeso == 2) {
        processarProtocolo(s);
        return;
    }

    const auto peso = extrairPeso(s);
    if (!peso) {
        manterAnterior();
        return;
    }
    FPeso = *peso;
    contarRepeticao(QuantidadeVezesPesoVerificado, FPeso == FPesoAnterior);

    if (FFormaEnvioPeso == 1)
        FPesoEstavel = true;
    else if (FUtilizaEstabilizacaoBalanca == 1)
        FPesoEstavel = lerCaracterEstabilizacao(s) == FCaracterPesoEstavel;
    else if (FUtilizaEstabilizacaoBalanca == 0)
        FPesoEstavel = QuantidadeVezesPesoVerificado >= FQuantidadeVerificacoesPeso;
    else
        FPesoEstavel = false;
    // With 0 verifications the test 0 >= 0 would call the very first reading stable, so it is
    // denied here. The Prt1 setting comes last and overrides every decision above.
    if (FQuantidadeVerificacoesPeso == 0 && FUtilizaEstabilizacaoBalanca == 0) FPesoEstavel = false;
    if (FUtilizaProtocoloPrt1) FPesoEstavel = true;
    FPesoAnterior = FPeso;
    FPesoEstavelAnterior = FPesoEstavel;
    FStringProcessada = true;
}

void TBalanca::processarProtocolo(const QString& s) {
    if (!formatoProtocoloValido(s)) {
        manterAnterior();
        return;
    }
    const auto peso = extrairPesoProtocolo(s);
    if (!peso) {
        manterAnterior();
        return;
    }
    FPeso = *peso;
    // A weight is handed out only when it came three times in a row.
    contarRepeticao(QuantidadeChecagemPeso, FPeso == FPesoAnteriorChecagem);
    FPesoAnteriorChecagem = FPeso;
    // FPesoAnterior holds the FPeso from before this reading, so an unconfirmed weight is taken
    // back. Starting from 0, three readings of 12.5 give FPeso 0, 0 and 12.5, and only the third
    // sets FStringProcessada.
    if (QuantidadeChecagemPeso >= 2) {
        FStringProcessada = true;
    } else {
        FPeso = FPesoAnterior;
        FPesoEstavelAnterior = FPesoEstavel;
        FStringProcessada = false;
    }
}

// Works on its own copy and allows one dot and a U only in front: "[U12.50]" passes, "1.2.5" and
// "[12U5]" do not.
bool TBalanca::formatoProtocoloValido(QString t) {
    removerPrimeiro(t, u'[');
    removerPrimeiro(t, u']');
    if (t.contains(u'[') || t.contains(u']')) return false;
    removerPrimeiro(t, u'.');
    if (t.contains(u'.')) return false;
    if (t.indexOf(u'U', 1) >= 0) return false;
    removerPrimeiro(t, u'U');
    return !t.contains(u'U');
}

// The position counts in the reading with its CR and LF, while extrairPeso counts after removing
// them.
QString TBalanca::lerCaracterEstabilizacao(const QString& s) const {
    // A position outside the reading finds no mark.
    const qsizetype posicao = FPosicaoCaracterEstabilizacao;
    if (posicao < 1 || posicao > s.size()) return {};
    return s.mid(posicao - 1, 1);
}

double TBalanca::fatorCasasDecimais() const {
    return std::pow(10.0, FCasasDecimaisPeso);
}

// Separators are dropped because the decimals come from FCasasDecimaisPeso: "001,250" is read as
// 001250, and with 3 places extrairPeso makes it 1.25.
std::optional<double> TBalanca::lerCampoNumerico(QString w) const {
    removerPrimeiro(w, u',');
    removerPrimeiro(w, u'.');
    QString c = w;
    removerPrimeiro(c, u'.');
    c.remove(u' ');
    // A sign, a letter, a second comma or a third dot rejects the field.
    if (SomenteNumeros(w) != c) return std::nullopt;
    return converter(w);
}

std::optional<double> TBalanca::extrairPeso(const QString& s) const {
    const auto valor = lerCampoNumerico(copiar(semQuebras(s), FPosicaoInicioPeso, FTamanhoPeso));
    // An unreadable field stands for the previous weight, so processar goes on and counts it as a
    // repeat; nullopt is left for a weight that cannot be computed.
    if (!valor) return FPesoAnterior;
    const double fator = fatorCasasDecimais();
    if (!std::isfinite(fator) || fator == 0) return std::nullopt;
    const double peso = *valor / fator;
    if (!std::isfinite(peso)) return std::nullopt;
    return peso;
}

double TBalanca::extrairIndicadorPesagem(const QString& s) {
    const QString r = semQuebras(s);
    const QString t = copiar(r, FPosicaoInicioIndicadorPesagem, r.size() + 1);
    // The added 1 takes the blank into the width: from position 1, "12 00350" gives width 3 and a
    // weight field starting at 4. Without a blank the width is 0.
    FTamanhoIndicadorPesagem = static_cast<std::int16_t>(t.indexOf(u' ') + 1);
    // The weight field starts right after the indicator's blank.
    FPosicaoInicioPeso = static_cast<std::int16_t>(FPosicaoInicioIndicadorPesagem + FTamanhoIndicadorPesagem);
    const auto valor = lerCampoNumerico(copiar(r, FPosicaoInicioIndicadorPesagem, FTamanhoIndicadorPesagem));
    return valor ? *valor : vSeqPesagemAnterior;
}

std::optional<double> TBalanca::extrairPesoProtocolo(const QString& s) {
    QString r = semQuebras(s);
    removerPrimeiro(r, u'[');
    removerPrimeiro(r, u']');
    r.replace(u'.', FSeparadorDecimal);
    if (r.isEmpty()) return std::nullopt;

    const QChar primeiro = r.front();
    FPesoEstavel = primeiro == u'-' || (primeiro >= u'0' && primeiro <= u'9');
    if (primeiro == u'U') r.remove(0, 1); // "U" marks an unstable weight
    const auto valor = converter(r);
    if (!valor) return FPesoAnterior;
    const double x = *valor;

    // FPesoAnterior follows FPeso one reading late, so repeats count only after the weight was
    // handed out: starting from 0, the fifth 12.5 in a row is the first to raise this counter.
    contarRepeticao(QuantidadeVezesPesoVerificado, x == FPesoAnterior);
    if (FUtilizaEstabilizacaoBalanca == 0 && QuantidadeVezesPesoVerificado < FQuantidadeVerificacoesPeso)
        FPesoEstavel = false;
    if (FQuantidadeVerificacoesPeso == 0 && FUtilizaEstabilizacaoBalanca == 0) FPesoEstavel = false;
    FPesoAnterior = FPeso;
    return x;
}

void TBalanca::geraStringLeitura(const QString& recebido, QString& resultado) noexcept {
    try {
        const qsizetype n = FTamanhoBuffer != 0 ? FTamanhoBuffer : 25;
        FStringSerial += recebido;
        if (FStringSerial.size() < n) return;

        const QChar inicio(char16_t(FCaracterInicioString & 0xFFFF));
        const qsizetype a = FStringSerial.indexOf(inicio) + 1;
        if (a == 0) {
            resultado.clear();
        } else {
            // The start character is not part of the frame. With S as start and n = 5,
            // "xxSabcdefg" hands out "abcde" and leaves "fg" for the next call.
            QString quadro = copiar(FStringSerial, a + 1, n);
            if (quadro.size() < n) {
                apagar(FStringSerial, 1, a - 1); // the start character stays first
                resultado.clear();
            } else {
                resultado = quadro;
                apagar(FStringSerial, 1, a + n);
            }
        }
        // Text without a start character is not removed above, so the buffer is held to its newest
        // 200 characters here.
        if (FStringSerial.size() > 200) FStringSerial.remove(0, FStringSerial.size() - 200);
    } catch (...) {
        FStringSerial.clear();
        resultado.clear();
    }
}

} // namespace korva
