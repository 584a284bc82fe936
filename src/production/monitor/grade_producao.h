#pragma once

#include "platform/variant.h"

#include <QDate>
#include <QObject>
#include <QThreadPool>

#include <functional>
#include <memory>

class QTimer;

namespace korva {

class EditorData;
class ModeloMainTable;

// The monitor grid's reads, off the UI thread: a database that is away (a dead network, or the line's
// connection reconnecting under its lock) holds a read, never the screen. One read at a time; a refresh
// asked meanwhile runs after it, and a whole-day one makes the read in flight moot.
// While the line runs the grid follows the plant's production day: once the day changes the grid and the
// date show the new one, also when no box comes (a timer at the day's start).
class GradeProducao : public QObject {
    Q_OBJECT
public:
    GradeProducao(ModeloMainTable* modelo, EditorData* data, QObject* parent);
    ~GradeProducao() override;

    std::function<Variant()> linhaAtual;   // the line whose records are shown; 0: every line
    std::function<Variant()> empresaAtual; // whose day start counts

    // Reads the whole day shown, or only what the last read did not see.
    void atualizar(bool soNovos);
    // Running, the next production day is awaited from the start: by the station's clock until a read
    // gives the plant's.
    void definirRodando(bool rodando, const QString& horaInicioDia = {});
    // The plant's production day as last known (the window's opening reads it).
    void definirDiaAtual(QDate dia) { diaAtual_ = dia; }
    bool lendo() const { return emCurso_; }

    // A production record's text as the line sent it and its line's name, read in the grid's turn;
    // `entregar` runs on this thread while `alvo` still exists (lido false: the database failed).
    struct RegistroCaixa {
        bool lido = false;
        QString texto, linha;
    };
    void lerRegistro(double chave, QObject* alvo, std::function<void(const RegistroCaixa&)> entregar);
    // Waits for the read in flight; its rows are dropped.
    void esperar();

private:
    struct Leitura;
    void iniciar(bool soNovos);
    void concluir(const std::shared_ptr<Leitura>& l);
    static void ler(Leitura& l);

    ModeloMainTable* modelo_;
    EditorData* data_;
    QTimer* virada_; // the next production day's start, while running
    QThreadPool leitor_;
    bool rodando_ = false;
    bool emCurso_ = false;
    int pendente_ = 0; // 0 none, 1 the new rows, 2 the whole day
    QDate diaAtual_;
};

} // namespace korva
