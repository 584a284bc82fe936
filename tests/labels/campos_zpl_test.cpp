/*
 * Runs a table of label templates through PreencherModeloZpl and compares the filled text. A value
 * with ^ or ~ inside field data must come out as hexadecimal escapes, with ^FH added when the
 * field lacks it, so that it cannot act as a printer command. The cases share no state.
 */
#include "labels/campos_zpl.h"
#include "printers.h"

#include <gtest/gtest.h>

namespace korva {
namespace {

TEST(CamposZpl, ValoresNuncaViramComandos) {
    // Adding ^FH makes every underscore of that field an escape character, so the template's own
    // are escaped too: "LOTE_" becomes "LOTE_5F". Where ^FH was already there, the template's
    // "_41" is an escape and stays.
    const struct {
        const char* caso;
        const char* modelo;
        // Order counts: between names that differ only in case, the first wins.
        std::vector<ValorCampoZpl> valores;
        const char* esperado;
    } casos[] = {
        {"valor comum mantém os bytes", "^FO1,1^FD<<A>>_x^FS", {{"A", "a_b"}}, "^FO1,1^FDa_b_x^FS"},
        {"til e circunflexo com ^FH", "^FO1,1^FD<<A>>^FS", {{"A", "COXA~SOBRECOXA^x_y"}},
         "^FO1,1^FH^FDCOXA_7ESOBRECOXA_5Ex_5Fy^FS"},
        {"texto próprio do campo escapado", "^FDLOTE_<<A>> <<B>>^FS", {{"A", "~JA"}, {"B", "1_2"}},
         "^FH^FDLOTE_5F_7EJA 1_5F2^FS"},
        {"^FH já presente", "^FO5,5^FH^FD<<A>>_41^FS", {{"A", "_^"}}, "^FO5,5^FH^FD_5F_5E_41^FS"},
        {"^FH com outro escape", "^FH\\^FD<<A>>\\7E^FS", {{"A", "a\\b~_"}}, "^FH\\^FDa\\5Cb\\7E_\\7E^FS"},
        {"^FH de outro campo não vale", "^FH^FDx^FS^FD<<A>>^FS", {{"A", "_"}}, "^FH^FDx^FS^FD_^FS"},
        {"^FV e comando minúsculo", "^FV<<A>>^FS^fd<<A>>^FS", {{"A", "~"}}, "^FH^FV_7E^FS^FH^fd_7E^FS"},
        {"só um campo muda", "^FD<<A>>^FS^FD<<B>>^FS", {{"A", "^"}, {"B", "_"}}, "^FH^FD_5E^FS^FD_^FS"},
        {"fora dos dados vai como está", "^FO<<X>>,10^FD<<A>>^FS", {{"X", "5"}, {"A", "ok"}}, "^FO5,10^FDok^FS"},
        {"valor não é lido de novo", "<<A>>|<<B>>", {{"A", "<<B>>"}, {"B", "zz"}}, "<<B>>|zz"},
        {"caixa exata ativa todas", "<<NUM>>/<<num>>", {{"NUM", "7"}}, "7/7"},
        {"só caixa diferente não preenche", "<<num>>", {{"NUM", "7"}}, "<<num>>"},
        {"primeiro entre iguais", "<<A>>", {{"A", "1"}, {"a", "2"}}, "1"},
        {"marcador dentro de <<<", "<<<A>>>", {{"A", "1"}}, "<1>"},
    };
    for (const auto& c : casos) {
        EXPECT_EQ(PreencherModeloZpl(QString::fromUtf8(c.modelo), c.valores), QString::fromUtf8(c.esperado))
            << c.caso;
    }
}

} // namespace
} // namespace korva
