/*
 * Runs shell commands for tests and handles their text: aspas quotes a word for the command line,
 * roda collects output and exit code, and ultimaLinha picks the closing line.
 */
#include "comandos.h"

#include <cstdio>
#include <sys/wait.h>

namespace korva::test {

Saida roda(const std::string& comando) {
    Saida s;
    FILE* p = popen((comando + " 2>&1").c_str(), "r");
    if (!p) return s;
    char buf[4096];
    while (size_t n = fread(buf, 1, sizeof buf, p))
        s.texto.append(buf, n);
    const int estado = pclose(p);
    // A command ended by a signal has no exit status and gives -1, like a failed popen.
    s.codigo = WIFEXITED(estado) ? WEXITSTATUS(estado) : -1;
    return s;
}

std::string ultimaLinha(const std::string& texto) {
    const auto fim = texto.find_last_not_of('\n');
    if (fim == std::string::npos) return "";
    const auto inicio = texto.rfind('\n', fim);
    const auto de = inicio == std::string::npos ? 0 : inicio + 1;
    return texto.substr(de, fim - de + 1);
}

std::string aspas(const std::string& texto) {
    std::string s = "'";
    // A quote closes the string, adds an escaped quote and reopens it.
    for (const char c : texto)
        s += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return s + "'";
}

} // namespace korva::test
