/*
 * Waits for a lost database by probing it with growing pauses until a writable server answers, the
 * time bound passes or a stop is asked. comReconexao runs the step, passes a waitable error to
 * aguardar and repeats the step when that returns true. inicio_ is set at the first loss and not
 * cleared, so several losses within one step share a single time bound.
 */
#include "reconexao.h"

#include "ciclo.h"

#include "platform/db/database.h"
#include "platform/installation_settings.h"
#include "platform/logging.h"
#include "production/linhas/tipo_linha.h"

#include <algorithm>
#include <thread>

namespace korva {

using namespace std::chrono_literals;

const QString kSemConexaoBanco = QStringLiteral("Sem conexão com o banco de dados - Reconectando...");

namespace {

// The pause doubles after each failed probe: 250, 500, 1000, 2000, then 4000 ms from there on.
constexpr auto kPrimeiraEspera = 250ms;
constexpr auto kEsperaMaxima = 4000ms;

db::Database& banco() {
    db::Database* d = db::Database::find(QStringLiteral("Data_Base"));
    if (!d) throw Error(QStringLiteral("Conexão Data_Base não encontrada"));
    return *d;
}

// A server that answers and takes writes: a reset that landed on a standby is made again, so a
// connection string naming both servers (target_session_attrs=read-write) finds the new primary.
bool bancoDeVolta(db::Database& d) {
    try {
        const db::Result r = d.execute(QStringLiteral("select pg_is_in_recovery()"), {});
        // PostgreSQL sends a boolean as the text "t" or "f"; a missing row or a null counts as not
        // back.
        if (!r.rows.empty() && r.rows[0][0] && *r.rows[0][0] == "f") return true;
        d.reset();
    } catch (const DatabaseError& e) {
        qCDebug(lcCycle) << "database not back yet:" << e.what();
    }
    return false;
}

} // namespace

bool Reconexao::aguardavel(const DatabaseError& e) {
    // SQLSTATE 25006 is PostgreSQL's refusal of a write in a read-only transaction. The connection
    // is still up then, so connectionLost() alone would not cover it.
    return e.connectionLost() || e.sqlState() == QLatin1String("25006");
}

bool Reconexao::aguardar(const DatabaseError& perda) {
    const auto agora = std::chrono::steady_clock::now();
    if (!inicio_) inicio_ = agora;
    const auto limite = *inicio_ + std::chrono::seconds(InstallationSettings::load().reconnectSeconds);
    // Checked before the bound, so a stop ends the wait as a stop even when the time has also run
    // out.
    if (c_.parar()) throw ParadaNaEspera{};
    if (agora >= limite) return false;
    qCWarning(lcCycle) << "database lost, reconnecting:" << perda.what();
    c_.log(kSemConexaoBanco);
    c_.janela.definirStatus(kSemConexaoBanco);
    c_.janela.estadoLigacao(ligacoes::BancoDados, EstadoLigacao::Reconectando);
    db::Database& d = banco();
    if (perda.sqlState() == QLatin1String("25006")) {
        try {
            d.reset();
        } catch (const DatabaseError&) {
            // waited out below
        }
    }
    auto espera = std::chrono::duration_cast<std::chrono::milliseconds>(kPrimeiraEspera);
    for (;;) {
        if (bancoDeVolta(d)) {
            qCInfo(lcCycle) << "database back after"
                            << std::chrono::duration_cast<std::chrono::milliseconds>(
                                   std::chrono::steady_clock::now() - *inicio_)
                                   .count()
                            << "ms";
            c_.janela.definirStatus(c_.tipoLinha().processando());
            c_.janela.estadoLigacao(ligacoes::BancoDados, EstadoLigacao::Ligado);
            return true;
        }
        // The last pause is cut at the bound: with 1 s left, a 4 s pause lasts 1 s. Sleeping in
        // slices of at most 50 ms lets a stop be noticed quickly.
        const auto fim = std::min(std::chrono::steady_clock::now() + espera, limite);
        while (!c_.parar() && std::chrono::steady_clock::now() < fim)
            std::this_thread::sleep_for(
                std::min<std::chrono::steady_clock::duration>(50ms, fim - std::chrono::steady_clock::now()));
        if (c_.parar()) throw ParadaNaEspera{};
        if (std::chrono::steady_clock::now() >= limite) return false;
        espera = std::min(espera * 2, std::chrono::duration_cast<std::chrono::milliseconds>(kEsperaMaxima));
    }
}

} // namespace korva
