#pragma once

#include <QList>
#include <QString>

namespace korva {

// Reassembles what a controller's TCP connection delivers, in whatever pieces the reads cut it, into
// whole messages by their grammar:
// - Torfresma: a box record ends at the first "g" after its 25 fixed characters; an error report
//   ends at its code ("ERRO1" to "ERRO4");
// - Aplipack: a box message is 25 characters; a message that says "NO LEIDO" ends at a line end or
//   at a quiet gap (the owner calls silencio()).
// Blanks and line ends between messages are skipped. Bytes that can never become a message (more
// than kLimite without an end, an Aplipack fragment too short to be a box) come out as one entry per
// burst, flagged descartado, so they get one record and the next message is taken whole.
class MontadorMensagens {
public:
    enum class Gramatica { Torfresma, Aplipack };
    struct Pedaco {
        QString texto;
        bool descartado = false;
    };
    static constexpr qsizetype kLimite = 16 * 1024;
    static constexpr qsizetype kTamanhoAplipack = 25;

    explicit MontadorMensagens(Gramatica g) : gramatica_(g) {}

    // Adds received text; returns the messages it completed, in order.
    QList<Pedaco> receber(const QString& texto);
    // The line has been quiet: what is buffered ends here (Aplipack).
    QList<Pedaco> silencio();
    bool pendente() const { return !buffer_.isEmpty(); }
    // Holds nothing and is in no burst: it may be dropped and made again.
    bool ocioso() const { return buffer_.isEmpty() && !descartando_; }

private:
    void extrair(QList<Pedaco>& saida);
    void descartar(qsizetype n, QList<Pedaco>& saida);
    void emitir(qsizetype n, QList<Pedaco>& saida);
    qsizetype fimTorfresma() const;
    qsizetype retomadaTorfresma() const;
    qsizetype fimAplipack() const;

    Gramatica gramatica_;
    QString buffer_;
    bool descartando_ = false; // inside a burst already recorded
};

} // namespace korva
