/*
 * Defines the names of the line's links and words a link's state for display.
 */
#include "ligacao_linha.h"

namespace korva {

namespace ligacoes {
// The article differs by noun, so each link carries its own phrase to follow "Sem conexão com".
const Ligacao PLC{QStringLiteral("PLC"), QStringLiteral("o PLC")};
const Ligacao ControladorTorfresma{QStringLiteral("Controlador Torfresma"),
                                   QStringLiteral("o controlador Torfresma")};
const Ligacao ServerAplipack{QStringLiteral("Server Aplipack"), QStringLiteral("o Server Aplipack")};
const Ligacao Leitor{QStringLiteral("Leitor"), QStringLiteral("o leitor")};
const Ligacao Balanca{QStringLiteral("Balança"), QStringLiteral("a balança")};
const Ligacao Impressora{QStringLiteral("Impressora"), QStringLiteral("a impressora")};
const Ligacao BancoDados{QStringLiteral("Banco de dados"), QStringLiteral("o banco de dados")};
} // namespace ligacoes

QString textoEstado(EstadoLigacao estado) {
    switch (estado) {
    case EstadoLigacao::Ligado:
        return QStringLiteral("ligado");
    case EstadoLigacao::Reconectando:
        return QStringLiteral("reconectando");
    case EstadoLigacao::SemConexao:
        // Goes on to the return after the switch, which also covers a value outside the
        // enumeration.
        break;
    }
    return QStringLiteral("sem conexão");
}

QString textoSemConexao(const Ligacao& ligacao, EstadoLigacao estado) {
    // Ligado would give the same sentence as SemConexao, so this is for a link that is down.
    // Leitor with Reconectando gives "Sem conexão com o leitor - Reconectando...".
    return QStringLiteral("Sem conexão com ") + ligacao.naFrase +
           (estado == EstadoLigacao::Reconectando ? QStringLiteral(" - Reconectando...") : QString());
}

} // namespace korva
