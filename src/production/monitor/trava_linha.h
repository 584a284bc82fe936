#pragma once

#include <QString>

namespace korva {

// One monitor per line. The session that runs a line holds a session-level advisory lock on it in the
// plant database, so a monitor on another station (or another host process) cannot start it; the lock
// goes when the line stops or the session ends or dies. Beside it the session writes a row naming its
// station, which the refusal shows. Within one process (one session) the lines held are known here.
// The lock lives with the database session: a reset connection takes it again.
class TravaLinha {
public:
    explicit TravaLinha(QString conexao = QStringLiteral("Data_Base"));
    ~TravaLinha();
    TravaLinha(const TravaLinha&) = delete;
    TravaLinha& operator=(const TravaLinha&) = delete;

    // Takes the line for this monitor. Empty when it is held (or was already held by this monitor);
    // otherwise the operator's text naming who runs it.
    QString tomar(int idLinha, const QString& descricao, const QString& estacao);
    // Lets the line go; nothing when none is held. Never throws.
    void liberar();
    int linha() const { return linha_; }

private:
    QString conexao_;
    int linha_ = -1;
    int passoReconexao_ = 0; // the connection's reset step that takes the line again
};

} // namespace korva
