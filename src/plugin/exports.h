#pragma once

#include <libpq-fe.h>

// The library's whole contract with the host. The first and third arguments of DBSync and the first
// of Ex_F_ProducaoAutomatizada are the host's and are not read.
#define KORVA_EXPORT __attribute__((visibility("default")))

extern "C" {
KORVA_EXPORT void DBSync(void* reservado1, PGconn* hostHandle, void* reservado2);
KORVA_EXPORT void Ex_F_ProducaoAutomatizada(void* reservado, unsigned char modal);
KORVA_EXPORT void LibExit();

// For unattended runs (the host's --line): the open monitor picks a line by its key (1 selected, 0 no
// monitor or no such line of the user); its state (0 when no monitor is open); the statements run on
// the shared connection, their time and the round trips they took, optionally set back to zero.
KORVA_EXPORT int KorvaSelecionarLinha(int idLinha);
KORVA_EXPORT int KorvaEstadoMonitor(int* rodando, int* threadsAtivas, int* erroThread);
KORVA_EXPORT void KorvaEstatisticasComandos(unsigned long long* comandos, long long* nanos,
                                            unsigned long long* idasEVoltas, int zerar);

// The station check (the host's --check), after DBSync: the line with this key, or every line of the
// user when 0; each row goes to `linha` as it is known (ok 1, 2 passed with a warning, 0 failed; the
// item and its text, UTF-8), in the session's language. Sends one test label per printer when imprimirTeste
// is not 0. Returns the number of rows that failed.
typedef void (*KorvaLinhaVerificacao)(void* contexto, int ok, const char* item, const char* texto);
KORVA_EXPORT int KorvaVerificarEstacao(int idLinha, int imprimirTeste, KorvaLinhaVerificacao linha,
                                       void* contexto);
}
