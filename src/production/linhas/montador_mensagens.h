#pragma once

#include <QList>
#include <QString>
#include <QStringView>

#include <chrono>

namespace korva {

// Reassembles what a controller's TCP connection delivers, in whatever pieces the reads cut it, into
// whole messages recognised by their shape:
// - Torfresma: a box record (19 digits, "R", 4 item characters, "%", up to 9 weight digits and "g")
//   or an error report ("ERRO1" to "ERRO4");
// - Aplipack: a box message (2 characters, a 7-character alphanumeric identifier, 1, 6 product digits,
//   3 piece characters, 1, a 5-character weight) or a "NO LEIDO" (with what precedes it on its line).
//   It is taken at its 25th character (or at "NO LEIDO"); what follows up to its line end, the next
//   message or a quiet gap is not read.
// Blanks, line ends and NULs between messages are skipped. Bytes before a message that are no part of
// one, and a fragment still waiting when the line goes quiet for kSilencio, come out as one entry per
// burst, flagged descartado: they get one record and are never joined to what follows the gap.
class MontadorMensagens {
public:
    enum class Gramatica { Torfresma, Aplipack };
    using Relogio = std::chrono::steady_clock;
    struct Pedaco {
        QString texto;
        bool descartado = false;
    };
    // As the reader's packets: a sender a byte every 50 ms is still one message.
    static constexpr std::chrono::milliseconds kSilencio{200};
    static constexpr qsizetype kTamanhoAplipack = 25;

    explicit MontadorMensagens(Gramatica g) : gramatica_(g) {}

    // Adds received text; returns what it completed, in order. A gap of kSilencio since the last text
    // ends what was waiting first.
    QList<Pedaco> receber(const QString& texto, Relogio::time_point agora = Relogio::now());
    // The line has gone quiet (or its connection ended): a waiting fragment is thrown away.
    QList<Pedaco> silencio();
    // silencio() once kSilencio has passed since the last text.
    QList<Pedaco> expirar(Relogio::time_point agora = Relogio::now());
    // Holds something a quiet gap would end; when not, it may be dropped and made again.
    bool aguardando() const { return !buffer_.isEmpty() || descartando_ || cauda_; }
    Relogio::time_point ultimaChegada() const { return ultima_; }

private:
    void extrair(QList<Pedaco>& saida);
    qsizetype extrairTorfresma(QStringView b, QList<Pedaco>& saida);
    qsizetype extrairAplipack(QStringView b, QList<Pedaco>& saida);
    void descartar(QStringView lixo, QList<Pedaco>& saida);
    void emitir(QStringView m, QList<Pedaco>& saida);

    Gramatica gramatica_;
    QString buffer_;
    bool descartando_ = false; // inside a burst already recorded
    bool cauda_ = false;       // past an Aplipack message's 25th character, before its end
    Relogio::time_point ultima_{};
};

} // namespace korva
