#pragma once

#include "registro.h"

#include <QString>

namespace korva {

// The line's conveyor maker, decided once at set-up.
enum class Fornecedor { Asuan, Aplipack, Torfresma, Serial };

// "Asuan", "Aplipack", "Torfresma"; anything else (empty and null included) is a serial line.
Fornecedor fornecedorDe(const QString& vEsteira);

// What the reading thread copies from the window when it is built: it never reads the window's
// queries or controls afterwards.
struct ContextoLinha {
    Fornecedor fornecedor = Fornecedor::Serial;
    QString vEsteira;            // the maker's text as set up
    int idLinhaSelecionada = 0;  // the window's current line (0 for "TODAS")
    Registro linhaSelecionada;   // Q_Empresa's current row
    Registro parametros;         // Q_Parametros
    Registro parametrosProducao; // Q_ParametrosProducao
    Registro processo;           // Q_Processo's current row (empty when the line has none)
    QString estacao;             // the workstation name shown in the window
    bool reiniciaThread = false; // cbReiniciaThread
    // For "TODAS": the first of the user's Aplipack and Torfresma lines (empty when none).
    Registro todasAplipack, todasTorfresma;
};

} // namespace korva
