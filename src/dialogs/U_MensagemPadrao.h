#pragma once

#include <QDialog>

class QLabel;
class QPushButton;
class QFrame;

namespace korva {

// The large always-on-top message box of the line.
class TF_MensagemPadrao : public QDialog {
    Q_OBJECT
public:
    explicit TF_MensagemPadrao(QWidget* parent = nullptr);

    // The OK form: the text without surrounding blanks in the given font size, as plain text whose
    // carriage returns and line feeds break the line.
    void Preparar(const QString& texto, int tamanhoFonte, bool disparaSom);

    bool DisparaSomErro = false;
    QFrame* pnlMsg;
    QLabel* lblMsg;
    QPushButton* btnOk;
    QPushButton* btnSim;
    QPushButton* btnNao;

    // Where the error sound is read: an installation setting.
    static QString arquivoSomErro();

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void FormShow();
    void TocarSomErro();
};

// Shows the message modally and returns when it is closed.
void ExibirMensagemPadrao(const QString& texto, int tamanhoFonte, bool disparaSom);

} // namespace korva
