/*
 * Prints a station check as text rows in one of three languages and turns the result into an exit
 * code. The check function passed in calls printRow back for its rows, and a Count on
 * runStationCheck's stack carries the language in and the tallies out. printDatabaseUnreachable
 * prints a failure row of the same shape without running a check.
 */
#include "station_check.h"

#include <cstdio>
#include <string>

namespace korva::host {

namespace {

// Any language other than 2 or 3 falls back to Portuguese.
const char* pick(int language, const char* pt, const char* es, const char* en) {
    return language == 2 ? es : language == 3 ? en : pt;
}

struct Count {
    int language;
    int rows = 0;
    int failed = 0;
};

void printRow(void* context, int ok, const char* item, const char* text) {
    auto* c = static_cast<Count*>(context);
    ++c->rows;
    // A warning (2) is nonzero, so it adds to the rows but not to the failures.
    if (!ok) ++c->failed;
    const char* status = ok == 2 ? pick(c->language, "AVISO", "AVISO", "WARN")
                         : ok    ? "OK"
                                 : pick(c->language, "FALHA", "FALLA", "FAIL");
    std::printf("%-6s %s — %s\n", status, item, text);
    std::fflush(stdout);
}

} // namespace

int runStationCheck(VerificarEstacaoFn verificar, int line, bool printTest, int language) {
    Count c{language};
    const int failed = verificar(line, printTest ? 1 : 0, printRow, &c);
    if (failed < 0) {
        std::fprintf(stderr, "korva-host: the library could not run the check\n");
        return kCheckFailed;
    }
    // Each translation is a format string and must keep both %d, rows first.
    std::printf(pick(language, "%d verificações, %d com falha\n", "%d verificaciones, %d con falla\n",
                     "%d checks, %d failed\n"),
                c.rows, c.failed);
    std::fflush(stdout);
    // Success needs both the rows counted here and the function's own result to be zero.
    return c.failed == 0 && failed == 0 ? 0 : kCheckFailed;
}

void printDatabaseUnreachable(int language, const char* reason) {
    // libpq's message spans lines; a row is one.
    std::string text;
    // Runs of blanks become one space and leading ones vanish: "a\n\tb\n" becomes "a b ", then the
    // loop below trims the end.
    for (const char* c = reason ? reason : ""; *c; ++c) {
        const bool blank = *c == '\n' || *c == '\r' || *c == '\t' || *c == ' ';
        if (!blank)
            text += *c;
        else if (!text.empty() && text.back() != ' ')
            text += ' ';
    }
    while (!text.empty() && text.back() == ' ')
        text.pop_back();
    std::printf("%-6s %s — %s %s\n", pick(language, "FALHA", "FALLA", "FAIL"),
                pick(language, "Banco de dados", "Base de datos", "Database"), text.c_str(),
                pick(language, "O que fazer: confira --db (ou KORVA_DB), o servidor e a rede.",
                     "Qué hacer: revise --db (o KORVA_DB), el servidor y la red.",
                     "What to do: check --db (or KORVA_DB), the server and the network."));
    std::fflush(stdout);
}

} // namespace korva::host
