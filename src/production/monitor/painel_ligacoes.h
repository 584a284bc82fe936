#pragma once

#include "production/linhas/ligacao_linha.h"

#include <QFrame>
#include <QList>
#include <QString>

class QHBoxLayout;
class QLabel;

namespace korva {

// The running line's links, each by name with its state, and the status line while one is down. Lives
// on the UI thread; the reading thread's reports reach it queued through the window.
class PainelLigacoes : public QFrame {
    Q_OBJECT
public:
    explicit PainelLigacoes(QWidget* parent = nullptr);

    // A run of the named line begins (a renewal's successor keeps what its predecessor showed); the
    // database is a link of every line.
    void iniciar(const QString& linha);
    // The run is over: no links, and later reports of its devices are ignored.
    void limpar();
    bool ativo() const { return ativo_; }

    // A report; false when it changed nothing (same state, or no run).
    bool definir(const Ligacao& ligacao, EstadoLigacao estado);
    EstadoLigacao estado(const QString& nome) const;
    bool algumaFora() const;

    // What the status line shows for the line's own status: the first link down says so, else the
    // line's status. Without an argument, the line's last status.
    QString status(const QString& statusLinha);
    QString status() const;

    // The texts of the panel, "PLC: ligado", in order (for the tests and the log).
    QStringList textos() const;

signals:
    // A link that was up went down.
    void ligacaoPerdida(const Ligacao& ligacao);

private:
    struct Item {
        Ligacao ligacao;
        EstadoLigacao estado;
        QLabel* rotulo;
    };
    void pintar(Item& item);

    QHBoxLayout* faixa_ = nullptr;
    QList<Item> itens_;
    QString linha_;
    QString statusLinha_;
    bool ativo_ = false;
};

} // namespace korva
