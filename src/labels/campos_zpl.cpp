/*
 * Walks the template once from left to right, copying it to the output and replacing the
 * placeholders it knows. Data after ^FD or ^FV is held back in pieces marked as template text or
 * value, because only at the next command is it known whether a value needs hex escapes, and so
 * whether ^FH must go before the field. Values are appended and never read again as template text,
 * so a "<<" or "^" inside one neither starts a placeholder nor ends the field.
 */
#include "labels/campos_zpl.h"

#include <optional>

namespace korva {

namespace {

const QChar escapePadrao = QLatin1Char('_');

bool ehPrefixo(QChar c) {
    return c == QLatin1Char('^') || c == QLatin1Char('~');
}

QString hex(QChar c) {
    // The width is a minimum of two digits: "^" gives "5E" and "_" gives "5F".
    return QStringLiteral("%1").arg(c.unicode(), 2, 16, QLatin1Char('0')).toUpper();
}

QString escapar(const QString& texto, QChar escape, bool prefixos) {
    QString saida;
    saida.reserve(texto.size() + 8);
    for (const QChar c : texto) {
        // The escape character is replaced even when prefixos is false, since the printer would
        // read the two characters after a literal one as a hex code. With "_" and prefixos, "A_B^"
        // becomes "A_5FB_5E".
        if (c == escape || (prefixos && ehPrefixo(c)))
            saida += escape + hex(c);
        else
            saida += c;
    }
    return saida;
}

// A piece of one field's data: the template's own text or a filled value.
struct Trecho {
    QString texto;
    bool valor;
};

} // namespace

QString PreencherModeloZpl(const QString& modelo, const std::vector<ValorCampoZpl>& valores) {
    // Keys written in their exact case, looked up in upper case; the first among equals wins.
    std::vector<std::pair<QString, const QString*>> ativos;
    for (const auto& [chave, valor] : valores) {
        if (!modelo.contains(QStringLiteral("<<") + chave + QStringLiteral(">>"), Qt::CaseSensitive))
            continue;
        const QString upper = chave.toUpper();
        bool repetido = false;
        for (const auto& a : ativos) repetido = repetido || a.first == upper;
        if (!repetido) ativos.emplace_back(upper, &valor);
    }
    const auto valorDe = [&](const QString& chave) -> const QString* {
        const QString upper = chave.toUpper();
        for (const auto& a : ativos)
            if (a.first == upper) return a.second;
        return nullptr;
    };

    QString saida;
    saida.reserve(modelo.size() + 256);
    // The field being built: where its ^FD starts in saida, its ^FH escape character if any, and the
    // pieces of its data so far.
    std::optional<QChar> fh;
    qsizetype inicioFd = -1;
    std::vector<Trecho> dados;

    const auto fecharDados = [&]() {
        if (inicioFd < 0) return;
        bool perigoso = false;
        for (const Trecho& t : dados)
            perigoso = perigoso || (t.valor && (t.texto.contains(QLatin1Char('^')) ||
                                                t.texto.contains(QLatin1Char('~'))));
        if (fh) {
            // The template's text was written for the field's own ^FH and may hold hex escapes
            // already, so only the values are escaped.
            for (const Trecho& t : dados) saida += t.valor ? escapar(t.texto, *fh, true) : t.texto;
        } else if (perigoso) {
            // The held data is not in saida yet, so the insertion moves only the ^FD itself: a
            // value "A^B" ends up as "^FH^FDA_5EB".
            saida.insert(inicioFd, QStringLiteral("^FH"));
            for (const Trecho& t : dados) saida += escapar(t.texto, escapePadrao, t.valor);
        } else {
            for (const Trecho& t : dados) saida += t.texto;
        }
        dados.clear();
        inicioFd = -1;
    };
    const auto acrescentar = [&](const QString& texto, bool valor) {
        if (inicioFd >= 0 && !valor && !dados.empty() && !dados.back().valor)
            dados.back().texto += texto;
        else if (inicioFd >= 0)
            dados.push_back({texto, valor});
        else
            saida += texto;
    };

    const qsizetype n = modelo.size();
    qsizetype i = 0;
    while (i < n) {
        const QChar c = modelo.at(i);
        if (c == QLatin1Char('<') && i + 1 < n && modelo.at(i + 1) == QLatin1Char('<')) {
            const qsizetype fim = modelo.indexOf(QStringLiteral(">>"), i + 2);
            if (fim >= 0) {
                if (const QString* valor = valorDe(modelo.mid(i + 2, fim - i - 2))) {
                    acrescentar(*valor, true);
                    i = fim + 2;
                    continue;
                }
            }
            // Copies one "<" only, so that in "<<<KEY>>" the next round still finds the key at the
            // second one.
            acrescentar(c, false);
            ++i;
            continue;
        }
        if (!ehPrefixo(c)) {
            acrescentar(c, false);
            ++i;
            continue;
        }
        // A command of the template ends any field data before it.
        fecharDados();
        const QString comando = modelo.mid(i + 1, 2).toUpper();
        const bool caret = c == QLatin1Char('^');
        if (caret && (comando == QLatin1String("FS") || comando == QLatin1String("XA") ||
                      comando == QLatin1String("XZ"))) {
            fh.reset();
        } else if (caret && comando == QLatin1String("FH")) {
            // The character after ^FH is its escape character unless another command follows:
            // "^FH^FD" keeps "_", while "^FH#^FD" sets "#".
            const QChar proximo = i + 3 < n ? modelo.at(i + 3) : QChar();
            fh = proximo.isNull() || ehPrefixo(proximo) || proximo.isSpace() ? escapePadrao : proximo;
        }
        if (caret && (comando == QLatin1String("FD") || comando == QLatin1String("FV"))) {
            inicioFd = saida.size();
            saida += modelo.mid(i, 3);
            i += 3;
            continue;
        }
        saida += c;
        ++i;
    }
    // A template that ends inside a field has no later command to write out the data still held.
    fecharDados();
    return saida;
}

} // namespace korva
