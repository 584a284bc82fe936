#pragma once

#include "production/ciclo/contexto_linha.h"

#include <QObject>

#include <functional>
#include <vector>

class QPushButton;
class QTableView;
class QThread;
class QWidget;

namespace korva {

class ModeloMainTable;

// The operator's reprint of boxes in stock without their label: the selected one, or every one the
// grid shows. Runs off the UI thread (a label takes its confirmation pause, and the label job shows
// its messages here); tells the operator only what did not print.
class ReimpressaoEtiquetas : public QObject {
    Q_OBJECT
public:
    struct Ligacoes {
        QTableView* grade = nullptr;
        ModeloMainTable* modelo = nullptr;
        std::function<ContextoLinha()> contexto;              // the window's line, station and parameters
        std::function<void()> atualizarGrade;                 // the whole grid read again
        std::function<void(double idLoteEntrada)> reimpressa; // a box's label printed
    };
    ReimpressaoEtiquetas(QWidget* janela, Ligacoes ligacoes);
    ~ReimpressaoEtiquetas() override;

    QPushButton* btnReimprimirCaixa = nullptr;
    QPushButton* btnReimprimirTodas = nullptr;

    void reimprimirSelecionada();
    void reimprimirTodas();
    bool ocupada() const { return trabalho_ != nullptr; }
    // Waits for a reprint under way, with the events running (its label job needs this thread).
    void esperar();

private:
    void reimprimir(std::vector<double> entradas);
    void atualizarBotoes();

    QWidget* janela_;
    Ligacoes l_;
    QThread* trabalho_ = nullptr;
    bool encerrando_ = false;
};

} // namespace korva
