/*
 * Turns typed or received text into a double in two passes: a strict scan checks the grammar and
 * copies it into a plain C number, then from_chars converts that copy. With ',' as separator, "
 * +1,5e3 " becomes "1.5e3" and gives 1500.
 */
#include "number_text.h"

#include <charconv>
#include <cmath>
#include <string>

namespace korva {

std::optional<double> parseNumber(QStringView texto, QChar separadorDecimal) {
    qsizetype i = 0;
    qsizetype fim = texto.size();
    while (i < fim && texto[i] == u' ')
        ++i;
    while (fim > i && texto[fim - 1] == u' ')
        --fim;
    if (i == fim) return std::nullopt;

    // Rebuilt in the C form that from_chars reads, so the result never depends on the process locale.
    std::string c;
    c.reserve(fim - i + 2);
    auto digito = [&](qsizetype k) { return texto[k] >= u'0' && texto[k] <= u'9'; };
    if (texto[i] == u'-' || texto[i] == u'+') {
        if (texto[i] == u'-') c.push_back('-'); // from_chars takes no '+'
        ++i;
    }
    int digitosMantissa = 0;
    while (i < fim && digito(i)) {
        c.push_back(char(texto[i].unicode()));
        ++digitosMantissa;
        ++i;
    }
    if (i < fim && texto[i] == separadorDecimal) {
        c.push_back('.');
        ++i;
        while (i < fim && digito(i)) {
            c.push_back(char(texto[i].unicode()));
            ++digitosMantissa;
            ++i;
        }
    }
    // Digits on either side of the separator are enough: ",5" and "5," pass, while "-", "," and
    // "e5" stop here.
    if (digitosMantissa == 0) return std::nullopt;
    if (i < fim && (texto[i] == u'e' || texto[i] == u'E')) {
        c.push_back('e');
        ++i;
        if (i < fim && (texto[i] == u'-' || texto[i] == u'+')) {
            c.push_back(char(texto[i].unicode()));
            ++i;
        }
        // An exponent mark needs at least one digit, so "1e" and "1e+" are no numbers.
        if (i == fim || !digito(i)) return std::nullopt;
        while (i < fim && digito(i)) {
            c.push_back(char(texto[i].unicode()));
            ++i;
        }
    }
    // Whatever the scan did not consume refuses the whole text: an inner blank, a second
    // separator, or the '.' of "1.234,5" when ',' is the separator.
    if (i != fim) return std::nullopt;

    double valor = 0;
    auto [fimLido, erro] = std::from_chars(c.data(), c.data() + c.size(), valor);
    // An overflow such as "1e999" is reported by from_chars as out of range.
    if (erro != std::errc() || fimLido != c.data() + c.size() || !std::isfinite(valor)) return std::nullopt;
    return valor;
}

} // namespace korva
