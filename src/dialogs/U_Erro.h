#pragma once

#include <QDialog>

namespace korva {

// Handler of the errors nobody caught: shows the operator's wording of the raw error, which the plant
// database gives.
class TF_Erro : public QDialog {
    Q_OBJECT
public:
    explicit TF_Erro(QWidget* parent = nullptr);

    void Translate(const QString& mensagem);
    QString sMensagemTecnica;
};

} // namespace korva
