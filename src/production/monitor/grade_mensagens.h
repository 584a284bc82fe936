#pragma once

#include <QObject>

class QTableView;
class QTimer;

namespace korva {

class GradeProducao;

// The grid's messages read whole on a small screen: the message column wraps and each row is as tall
// as its message needs (measured as rows come and when the column's width changes, never per paint);
// the record's time shows without its date, which the date editor gives. A double click on a row
// opens the box's detail.
class GradeMensagens : public QObject {
    Q_OBJECT
public:
    GradeMensagens(QTableView* grade, GradeProducao* leitura, QObject* parent);

    // Opens the detail of a row, modally through the dialog service.
    void abrirDetalhe(int linha);

    static constexpr int kColunaRegistro = 0;

private:
    void ajustarAlturas(int primeira, int ultima);
    int colunaMensagem() const;

    QTableView* grade_;
    GradeProducao* leitura_;
    QTimer* larguraMudou_;
};

} // namespace korva
