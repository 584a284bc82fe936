#pragma once

#include <filesystem>
#include <string>

namespace korva::test {

// What a shell command printed (stdout and stderr together) and its exit code.
struct Saida {
    int codigo = -1;
    std::string texto;
};

// Runs a command through the shell; the exit code is the command's own (WEXITSTATUS).
Saida roda(const std::string& comando);
// The last line of a command's output, without its newline.
std::string ultimaLinha(const std::string& texto);
// One word for the shell, whatever it holds (blanks, quotes).
std::string aspas(const std::string& texto);
inline std::string aspas(const std::filesystem::path& p) {
    return aspas(p.string());
}

} // namespace korva::test
