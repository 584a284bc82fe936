#pragma once

#include <QString>

namespace korva {

// The plant database's schema version this library is built for: the last step in plantdb/steps. A
// new step raises it in the same commit.
inline constexpr int kVersaoEsquemaBanco = 4;

// The version the plant database holds: the last step plantdb/migrate applied; 0 when it records none.
int VersaoEsquemaBanco();

// Why the database's version does not serve this library, and what to do about it, in a language of
// the library (1 Portuguese, 2 Spanish, 3 English).
struct TextoVersaoEsquema {
    QString problema;
    QString acao;
};
TextoVersaoEsquema textoVersaoEsquema(int encontrada, int idioma);
// The same as one message for the operator's box.
QString mensagemVersaoEsquema(int encontrada, int idioma);

// The language the data module applied (it sets the default locale): 1 Portuguese, 2 Spanish, 3 English.
int idiomaAplicado();

} // namespace korva
