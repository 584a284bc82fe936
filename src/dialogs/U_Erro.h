#pragma once

#include "platform/errors.h"

#include <QDialog>
#include <QStringList>

class QAction;
class QLabel;
class QMenu;
class QPlainTextEdit;
class QToolButton;

namespace korva {

// Handler of the errors nobody caught: shows the operator's wording of the raw error, which the plant
// database gives, keeping the raw text one copy away. Errors of the online accounting check open the
// list of accounting inconsistencies instead.
class TF_Erro : public QDialog {
    Q_OBJECT
public:
    explicit TF_Erro(QWidget* parent = nullptr);

    // The application-wide handler. An error that arrives while the window is up waits for it.
    void Translate(const QString& mensagem);
    // A database error: the operator's wording, with the server's text under "Detalhes".
    void Translate(const UnhandledError& erro);

    QString sMensagemTecnica;

    QLabel* Image1;
    QLabel* Image2;
    QPlainTextEdit* Memo1;
    QToolButton* SpeedButton1;
    QMenu* PopupMenu1;
    QAction* Copiarinformaestcnicas1;
    QAction* Fechar1;

    void SpeedButton1Click();
    void Copiarinformaestcnicas1Click();

private:
    void tratar(const UnhandledError& erro);
    void exibirMensagem(const QString& mensagem, const QString& sqlState = {});
    void caminhoContabil(const QString& mensagem);

    bool FExibindo = false;
    QList<UnhandledError> FPendentes;
};

} // namespace korva
