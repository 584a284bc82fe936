#include "montador_mensagens.h"

#include "production/ciclo/texto_registro.h"

#include <algorithm>

namespace korva {

namespace {

// What a dropped burst keeps for its record.
constexpr qsizetype kTextoDescartado = 200;
// Grams fit in 9 digits; a longer run of digits is no weight.
constexpr qsizetype kDigitosPeso = 9;

const QLatin1StringView kNoLeido("NO LEIDO");
// What a "NO LEIDO" message may carry before those words.
constexpr qsizetype kAntesDeNoLeido = 16;

// How text at a position fits a message: not at all, as its beginning so far, or whole (its length).
enum class Casa { Nao, Parcial, Completa };
struct Encaixe {
    Casa casa = Casa::Nao;
    qsizetype tamanho = 0;
};

bool digito(QChar c) {
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}
bool alfanumerico(QChar c) {
    return digito(c) || (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) ||
           (c >= QLatin1Char('a') && c <= QLatin1Char('z'));
}
bool fimDeLinha(QChar c) {
    return c == QLatin1Char('\r') || c == QLatin1Char('\n');
}
bool branco(QChar c) {
    return c.isSpace() || c.isNull();
}

qsizetype pularBrancos(QStringView b, qsizetype p) {
    while (p < b.size() && branco(b[p]))
        ++p;
    return p;
}

Encaixe registroTorfresma(QStringView s) {
    const qsizetype n = s.size();
    qsizetype i = 0;
    for (; i < 19; ++i) {
        if (i >= n) return {Casa::Parcial};
        if (!digito(s[i])) return {};
    }
    if (i >= n) return {Casa::Parcial};
    if (s[i++] != QLatin1Char('R')) return {};
    for (; i < 24; ++i) {
        if (i >= n) return {Casa::Parcial};
        if (fimDeLinha(s[i]) || s[i] == QLatin1Char('%')) return {};
    }
    if (i >= n) return {Casa::Parcial};
    if (s[i++] != QLatin1Char('%')) return {};
    for (qsizetype digitos = 0;; ++digitos, ++i) {
        if (i >= n) return {Casa::Parcial};
        if (s[i] == QLatin1Char('g')) return {Casa::Completa, i + 1};
        if (!digito(s[i]) || digitos == kDigitosPeso) return {};
    }
}

// Whether s begins with `texto` (then `extra` more characters that `aceita`).
template <class F> Encaixe prefixo(QStringView s, QLatin1StringView texto, qsizetype extra, F aceita) {
    const qsizetype total = texto.size() + extra;
    for (qsizetype i = 0; i < total; ++i) {
        if (i >= s.size()) return {Casa::Parcial};
        if (i < texto.size() ? s[i] != QLatin1Char(texto[i]) : !aceita(s[i])) return {};
    }
    return {Casa::Completa, total};
}

Encaixe mensagemTorfresma(QStringView s) {
    if (!s.isEmpty() && s[0] == QLatin1Char('E'))
        return prefixo(s, QLatin1StringView("ERRO"), 1,
                       [](QChar c) { return c >= QLatin1Char('1') && c <= QLatin1Char('4'); });
    return registroTorfresma(s);
}

Encaixe caixaAplipack(QStringView s) {
    const qsizetype n = s.size();
    int pontos = 0, algarismos = 0;
    for (qsizetype i = 0; i < MontadorMensagens::kTamanhoAplipack; ++i) {
        if (i >= n) return {Casa::Parcial};
        const QChar c = s[i];
        bool cabe = false;
        if (i < 2)
            cabe = !branco(c); // not read; the message is trimmed
        else if (i == 9 || i == 19)
            cabe = !fimDeLinha(c); // not read
        else if (i < 9)
            cabe = alfanumerico(c); // the pre-label identifier
        else if (i < 16)
            cabe = digito(c); // the product
        else if (i < 19)
            cabe = digito(c) || c == QLatin1Char(' '); // the pieces
        else {                                         // kilograms, "12.50"
            pontos += c == QLatin1Char('.');
            algarismos += digito(c);
            cabe = (digito(c) || c == QLatin1Char('.')) && pontos <= 1;
        }
        if (!cabe) return {};
    }
    if (algarismos == 0) return {};
    return {Casa::Completa, MontadorMensagens::kTamanhoAplipack};
}

Encaixe noLeido(QStringView s) {
    return prefixo(s, kNoLeido, 0, [](QChar) { return true; });
}

} // namespace

QList<MontadorMensagens::Pedaco> MontadorMensagens::receber(const QString& texto, Relogio::time_point agora) {
    QList<Pedaco> saida;
    if (aguardando() && agora - ultima_ >= kSilencio) saida = silencio();
    ultima_ = agora;
    buffer_ += texto;
    extrair(saida);
    return saida;
}

QList<MontadorMensagens::Pedaco> MontadorMensagens::expirar(Relogio::time_point agora) {
    if (!aguardando() || agora - ultima_ < kSilencio) return {};
    return silencio();
}

QList<MontadorMensagens::Pedaco> MontadorMensagens::silencio() {
    QList<Pedaco> saida;
    // The rest of a message's line is not read; a fragment is thrown away, not joined to what follows.
    if (!cauda_ && !buffer_.isEmpty()) descartar(buffer_, saida);
    buffer_.clear();
    descartando_ = false;
    cauda_ = false;
    return saida;
}

void MontadorMensagens::extrair(QList<Pedaco>& saida) {
    const qsizetype usados = gramatica_ == Gramatica::Torfresma ? extrairTorfresma(buffer_, saida)
                                                                : extrairAplipack(buffer_, saida);
    buffer_.remove(0, usados);
}

// Returns how much of b is done with; the rest is a message's beginning that waits for more.
qsizetype MontadorMensagens::extrairTorfresma(QStringView b, QList<Pedaco>& saida) {
    qsizetype p = 0;
    for (;;) {
        p = pularBrancos(b, p);
        if (p == b.size()) return p;
        Encaixe e;
        qsizetype q = p;
        for (; q < b.size(); ++q) {
            e = mensagemTorfresma(b.sliced(q));
            if (e.casa != Casa::Nao) break;
        }
        if (q > p) descartar(b.sliced(p, q - p), saida);
        p = q;
        if (e.casa != Casa::Completa) return p;
        emitir(b.sliced(p, e.tamanho), saida);
        p += e.tamanho;
    }
}

qsizetype MontadorMensagens::extrairAplipack(QStringView b, QList<Pedaco>& saida) {
    qsizetype p = 0;
    for (;;) {
        if (!cauda_) p = pularBrancos(b, p);
        if (p == b.size()) return p;
        Encaixe caixa, leido;
        bool fimLinha = false;
        qsizetype q = p;
        for (; q < b.size(); ++q) {
            if (fimDeLinha(b[q])) {
                fimLinha = true;
                break;
            }
            caixa = caixaAplipack(b.sliced(q));
            if (caixa.casa != Casa::Nao) break;
            leido = noLeido(b.sliced(q));
            if (leido.casa != Casa::Nao) break;
        }
        // A "NO LEIDO" message begins with what came before it on its line (within reason), or with
        // the two characters before it after another message.
        const qsizetype inicio =
            leido.casa != Casa::Nao ? std::max(p, q - (cauda_ ? 2 : kAntesDeNoLeido)) : q;
        // Before a message: the unread rest of the previous one's line, or bytes that are no message.
        if (inicio > p && !cauda_) descartar(b.sliced(p, inicio - p), saida);
        p = inicio;
        if (fimLinha) {
            cauda_ = false;
            continue;
        }
        if (caixa.casa == Casa::Completa || leido.casa == Casa::Completa) {
            const qsizetype fim = caixa.casa == Casa::Completa ? q + caixa.tamanho : q + leido.tamanho;
            emitir(b.sliced(p, fim - p), saida);
            p = fim;
            cauda_ = true;
            continue;
        }
        return p;
    }
}

void MontadorMensagens::emitir(QStringView m, QList<Pedaco>& saida) {
    descartando_ = false;
    saida.push_back({m.toString(), false});
}

void MontadorMensagens::descartar(QStringView lixo, QList<Pedaco>& saida) {
    if (!descartando_)
        saida.push_back({textoCortado(lixo.left(kTextoDescartado + 1).toString(), kTextoDescartado), true});
    descartando_ = true;
}

} // namespace korva
