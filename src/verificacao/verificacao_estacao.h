#pragma once

#include <QString>

#include <functional>

namespace korva {

// The station check an engineer runs when commissioning a line (the host's --check): each thing a
// line needs, looked at with the set-up's own routines (parameters, ports, PLC link, CUPS queues,
// layouts), before any box is taken. It takes no box and writes no production record; ports, sockets
// and the PLC link it opens are closed again.
struct OpcoesVerificacao {
    int idLinha = 0;            // 0: every line the monitor lists for this user
    bool imprimirTeste = false; // also send one test label to each printer
    int idioma = 1;             // 1 Portuguese, 2 Spanish, 3 English
    QString pastaBiblioteca;    // the tag client library's folder (the host's when empty)
};

// One row of the check: what was looked at, whether it is ready, and the text for the engineer (with
// what to do when it is not).
struct LinhaVerificacao {
    QString item;
    bool ok = false;
    QString texto;
    bool aviso = false; // ready, but with a risk the engineer should know of (ok stays true)
};

// Runs every check on the shared connection (after DBSync) and on the UI thread, handing each row to
// `saida` as it is known; returns the number of rows that failed. Operator messages the set-up routines
// raise are collected into the rows, never shown.
int VerificarEstacao(const OpcoesVerificacao& opcoes,
                     const std::function<void(const LinhaVerificacao&)>& saida);

} // namespace korva
