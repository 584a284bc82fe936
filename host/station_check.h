#pragma once

// The host's --check: the library's station check, printed one row per check.

namespace korva::host {

// Exit code of a check with at least one row that failed.
inline constexpr int kCheckFailed = 7;

using VerificarEstacaoFn = int (*)(int, int, void (*)(void*, int, const char*, const char*), void*);

// Runs the check of one line (or every line when 0) and prints its rows and a summary on standard
// output, in the language given (1 Portuguese, 2 Spanish, 3 English). A row's state is 1 passed, 2
// passed with a warning, 0 failed. Returns 0 when no row failed, kCheckFailed otherwise.
int runStationCheck(VerificarEstacaoFn verificar, int line, bool printTest, int language);

// The first row of a check that could not reach the plant database.
void printDatabaseUnreachable(int language, const char* reason);

} // namespace korva::host
