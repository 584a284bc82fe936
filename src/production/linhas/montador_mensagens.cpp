#include "montador_mensagens.h"

#include "production/ciclo/texto_registro.h"

#include <QRegularExpression>

namespace korva {

namespace {

constexpr qsizetype kCamposFixos = 25;
// What a dropped burst keeps for its record.
constexpr qsizetype kTextoDescartado = 200;

qsizetype inicioUtil(const QString& s) {
    qsizetype i = 0;
    while (i < s.size() && s.at(i).isSpace())
        ++i;
    return i;
}

} // namespace

QList<MontadorMensagens::Pedaco> MontadorMensagens::receber(const QString& texto) {
    QList<Pedaco> saida;
    buffer_ += texto;
    extrair(saida);
    if (buffer_.size() > kLimite) descartar(buffer_.size(), saida);
    return saida;
}

QList<MontadorMensagens::Pedaco> MontadorMensagens::silencio() {
    QList<Pedaco> saida;
    extrair(saida);
    buffer_.remove(0, inicioUtil(buffer_));
    if (buffer_.isEmpty()) return saida;
    if (gramatica_ == Gramatica::Aplipack && buffer_.contains(QLatin1String("NO LEIDO")))
        emitir(buffer_.size(), saida);
    else if (gramatica_ == Gramatica::Aplipack)
        descartar(buffer_.size(), saida);
    return saida; // a Torfresma message in progress waits for its end
}

// Inside a dropped burst, where a Torfresma message may begin again: a record's 19 leading digits or
// an error code; -1 when none is in sight.
qsizetype MontadorMensagens::retomadaTorfresma() const {
    static const QRegularExpression inicio(QStringLiteral("[0-9]{19}|ERRO[1-4]"));
    const auto m = inicio.match(buffer_);
    return m.hasMatch() ? m.capturedStart() : -1;
}

void MontadorMensagens::extrair(QList<Pedaco>& saida) {
    for (;;) {
        buffer_.remove(0, inicioUtil(buffer_));
        if (buffer_.isEmpty()) return;
        if (descartando_ && gramatica_ == Gramatica::Torfresma) {
            // The rest of the burst is dropped with it; a possible beginning at the end is kept.
            const qsizetype r = retomadaTorfresma();
            const qsizetype ate = r >= 0 ? r : std::max<qsizetype>(0, buffer_.size() - 18);
            buffer_.remove(0, ate);
            if (r < 0) return;
        }
        const qsizetype fim = gramatica_ == Gramatica::Torfresma ? fimTorfresma() : fimAplipack();
        if (fim < 0) return;
        emitir(fim, saida);
    }
}

// The end of the first whole message (the length it takes), or -1 while it is incomplete.
qsizetype MontadorMensagens::fimTorfresma() const {
    const qsizetype g = buffer_.indexOf(QLatin1Char('g'), kCamposFixos);
    qsizetype erro = -1;
    for (qsizetype i = buffer_.indexOf(QLatin1String("ERRO")); i >= 0 && i + 4 < buffer_.size();
         i = buffer_.indexOf(QLatin1String("ERRO"), i + 1)) {
        const QChar d = buffer_.at(i + 4);
        if (d >= QLatin1Char('1') && d <= QLatin1Char('4')) {
            erro = i + 5;
            break;
        }
    }
    if (g >= 0 && (erro < 0 || g + 1 <= erro)) return g + 1;
    return erro;
}

qsizetype MontadorMensagens::fimAplipack() const {
    const qsizetype fimLinha = buffer_.indexOf(QRegularExpression(QStringLiteral("[\r\n]")));
    // A "NO LEIDO" has no fixed length: it ends at its line end or at a quiet gap.
    const qsizetype leido = buffer_.indexOf(QLatin1String("NO LEIDO"));
    if (leido >= 0 && leido < kTamanhoAplipack) return fimLinha;
    if (fimLinha >= 0 && fimLinha < kTamanhoAplipack) return fimLinha;
    return buffer_.size() >= kTamanhoAplipack ? kTamanhoAplipack : -1;
}

void MontadorMensagens::emitir(qsizetype n, QList<Pedaco>& saida) {
    const QString m = buffer_.left(n);
    buffer_.remove(0, n);
    // A line-ended Aplipack fragment too short to hold a box and not a "NO LEIDO" is no message.
    if (gramatica_ == Gramatica::Aplipack && m.size() < kTamanhoAplipack &&
        !m.contains(QLatin1String("NO LEIDO"))) {
        if (!descartando_) saida.push_back({textoCortado(m, kTextoDescartado), true});
        descartando_ = true;
        return;
    }
    descartando_ = false;
    saida.push_back({m, false});
}

void MontadorMensagens::descartar(qsizetype n, QList<Pedaco>& saida) {
    if (!descartando_) saida.push_back({textoCortado(buffer_.left(n), kTextoDescartado), true});
    descartando_ = true;
    buffer_.remove(0, n);
}

} // namespace korva
