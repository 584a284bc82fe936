#pragma once

#include <QDialog>

class QAbstractItemModel;
class QLabel;

namespace korva {

// One grid row in full, opened by a double click: the whole message on the row's colour, what to do
// about its code, the error table's description and sample reading, every column's value, and the
// record text the line sent, which arrives when read (the window opens at once).
class TF_DetalheCaixa : public QDialog {
    Q_OBJECT
public:
    TF_DetalheCaixa(const QAbstractItemModel& modelo, int linha, QWidget* parent = nullptr);

    // The record text and the line's name once read; lido false: the database did not answer.
    void mostrarRegistro(bool lido, const QString& texto, const QString& linha);
    // What the window says, as plain text (for the dialog service).
    QString resumo() const;

    QLabel* lblMensagem;
    QLabel* lblOrientacao;
    QLabel* lblTabelaErros;
    QLabel* lblRegistro;
    QLabel* lblLinha;

private:
    QStringList campos_; // "Title: value" of every column
};

} // namespace korva
