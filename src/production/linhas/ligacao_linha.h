#pragma once

#include <QString>

namespace korva {

// One of the line's links: its controller or PLC, its reader and scale, its printer, the plant database.
struct Ligacao {
    QString nome;    // as the links' panel names it ("PLC", "Balança")
    QString naFrase; // as the status line names it ("o PLC", "a balança")

    bool operator==(const Ligacao&) const = default;
};

// Ligado: up. Reconectando: down, and we are reaching it again. SemConexao: down, and only the other side
// (a controller that connects to us) or a person can bring it back.
enum class EstadoLigacao { Ligado, Reconectando, SemConexao };

namespace ligacoes {
extern const Ligacao PLC, ControladorTorfresma, ServerAplipack, Leitor, Balanca, Impressora, BancoDados;
} // namespace ligacoes

// "ligado", "reconectando", "sem conexão".
QString textoEstado(EstadoLigacao estado);
// The status line while the link is down: "Sem conexão com o PLC - Reconectando...", or without the
// reconnecting when only the other side can bring it back.
QString textoSemConexao(const Ligacao& ligacao, EstadoLigacao estado);

} // namespace korva
