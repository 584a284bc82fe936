/*
 * Keeps a production line to one monitor at a time, with two barriers. A set shared by the process
 * refuses a second window here, and a PostgreSQL advisory lock refuses other sessions; a row
 * beside the lock says who holds it. tomar passes the barriers in that order and undoes what it
 * took if a later step fails, while liberar takes everything down again. A step registered on the
 * connection repeats the lock after a reset.
 */
#include "trava_linha.h"

#include "platform/db/database.h"
#include "platform/db/query.h"
#include "platform/logging.h"

#include <mutex>
#include <set>

namespace korva {

namespace {

// The lock's class in the two-key advisory form; the line's key is the second key.
constexpr int kClasseLinha = 4801;
// The name under which the row is written in travar and deleted in liberar; a difference between
// the two would leave rows behind.
const QString kNomeLinha = QStringLiteral("*KORVA*LINHA");

// The lines this process's monitors hold: one session takes an advisory lock as often as it asks.
std::mutex mutexLinhas;
std::set<QString> linhasDoProcesso;

QString chave(const QString& conexao, int linha) {
    return conexao.toLower() + QLatin1Char('/') + QString::number(linha);
}

QString textoRecusa(const QString& descricao, const QString& quem) {
    return QStringLiteral("ATENÇÃO! A linha \"%1\" já está em produção em outro monitor (%2). "
                          "Pare a linha nesse monitor antes de iniciá-la aqui.")
        .arg(descricao, quem.isEmpty() ? QStringLiteral("outra sessão") : quem);
}

// The lock and the row naming this station beside it; false when another session holds the line.
bool travar(const QString& conexao, int idLinha, const QString& estacao) {
    // The try form answers at once instead of waiting for the holder, so a refusal can be shown to
    // the operator straight away.
    db::Query q(conexao);
    q.setSql(QStringLiteral("select pg_try_advisory_lock(%1, cast(:linha as integer)) as tomada").arg(kClasseLinha));
    q.setParam(QStringLiteral("linha"), idLinha);
    q.open();
    if (!q.fieldByName(QStringLiteral("TOMADA")).asBoolean()) return false;
    db::Query nome(conexao);
    nome.setSql(QStringLiteral("insert into korva.korva_session (name, c_value, n_value) values (:nome, 'estação ' || "
                               "cast(:estacao as text) || ', usuário ' || session_user || ', desde ' || "
                               "to_char(korva.sysdate(), 'dd/mm/yyyy hh24:mi'), cast(:linha as integer))"));
    nome.setParam(QStringLiteral("nome"), kNomeLinha);
    nome.setParam(QStringLiteral("estacao"), estacao);
    nome.setParam(QStringLiteral("linha"), idLinha);
    try {
        nome.execSql();
    } catch (...) {
        // Without its row the lock would be held with nobody named, so it is given back and the
        // insert's error is passed on. A failure of the unlock itself is swallowed, so it doesn't
        // replace that first error.
        db::Query solta(conexao);
        solta.setSql(QStringLiteral("select pg_advisory_unlock(%1, cast(:linha as integer))").arg(kClasseLinha));
        solta.setParam(QStringLiteral("linha"), idLinha);
        try {
            solta.open();
        } catch (const std::exception&) {
            // A lost session let the lock go with it.
        }
        throw;
    }
    return true;
}

} // namespace

TravaLinha::TravaLinha(QString conexao) : conexao_(std::move(conexao)) {}

TravaLinha::~TravaLinha() {
    liberar();
}

// Asking again for the line already held changes nothing. Asking for another releases the present
// one first, so after a refusal this monitor holds no line at all.
QString TravaLinha::tomar(int idLinha, const QString& descricao, const QString& estacao) {
    if (linha_ == idLinha) return {};
    liberar();
    {
        // The process's own set comes first because the database would grant the lock again to the
        // same session; only the set can tell two windows here apart.
        std::lock_guard lock(mutexLinhas);
        if (!linhasDoProcesso.insert(chave(conexao_, idLinha)).second)
            return textoRecusa(descricao, QStringLiteral("outra janela desta estação"));
    }
    try {
        if (!travar(conexao_, idLinha, estacao)) {
            db::Query quem(conexao_);
            quem.setSql(QStringLiteral("select korva.sessao_da_linha(cast(:linha as integer)) as quem"));
            quem.setParam(QStringLiteral("linha"), idLinha);
            quem.open();
            std::lock_guard lock(mutexLinhas);
            linhasDoProcesso.erase(chave(conexao_, idLinha));
            return textoRecusa(descricao, quem.fieldByName(QStringLiteral("QUEM")).asString());
        }
        // Set before the reset step is registered, so that if the registration throws, liberar
        // below knows there is a lock to undo.
        linha_ = idLinha;
        // A reset connection is a new session, without the lock: it is taken again there.
        if (db::Database* base = db::Database::find(conexao_))
            passoReconexao_ = base->addResetStep([conexao = conexao_, idLinha, estacao](db::Database&) {
                if (!travar(conexao, idLinha, estacao))
                    qCWarning(lcCycle) << "line" << idLinha
                                       << "was started by another session while the connection was lost";
            });
        return {};
    } catch (...) {
        // Does nothing if the failure came before linha_ was set; the key inserted above is then
        // still in the set and is erased just below.
        liberar();
        if (linha_ < 0) {
            std::lock_guard lock(mutexLinhas);
            linhasDoProcesso.erase(chave(conexao_, idLinha));
        }
        throw;
    }
}

// linha_ is cleared first, which makes a second call harmless. The reset step is removed before
// the unlock, or a reconnection could take the released line again.
void TravaLinha::liberar() {
    if (linha_ < 0) return;
    const int linha = linha_;
    linha_ = -1;
    if (passoReconexao_ != 0) {
        if (db::Database* base = db::Database::find(conexao_)) base->removeResetStep(passoReconexao_);
        passoReconexao_ = 0;
    }
    {
        std::lock_guard lock(mutexLinhas);
        linhasDoProcesso.erase(chave(conexao_, linha));
    }
    // The row is deleted before the unlock, while the lock still keeps another station from taking
    // the line and writing its own row.
    try {
        db::Query q(conexao_);
        q.setSql(
            QStringLiteral("delete from korva.korva_session where name = :nome and n_value = cast(:linha as "
                           "integer)"));
        q.setParam(QStringLiteral("nome"), kNomeLinha);
        q.setParam(QStringLiteral("linha"), linha);
        q.execSql();
        q.setSql(QStringLiteral("select pg_advisory_unlock(%1, cast(:linha as integer)) as livre")
                     .arg(kClasseLinha));
        q.setParam(QStringLiteral("linha"), linha);
        q.open();
    } catch (const std::exception& e) {
        // A lost session has let the lock go with it.
        qCWarning(lcCycle) << "line lock not released:" << e.what();
    }
}

} // namespace korva
