#pragma once

#include "C_Global_Form5.h"

class QAction;
class QMenu;
class QToolButton;

namespace korva {

// The base of the suite's single-record windows: Enter walks the controls, Esc closes.
class TF_Single_Form5 : public TF_Global_Form5 {
    Q_OBJECT
public:
    explicit TF_Single_Form5(QWidget* parent = nullptr);
    ~TF_Single_Form5() override;

    QToolButton* B_Sair;
    QMenu* PopupMenu3;
    QAction* Sair1;

protected:
    bool eventFilter(QObject* o, QEvent* e) override;
    void showEvent(QShowEvent* e) override;

    virtual void FormCreate();
    virtual void FormShow();
    void FormDestroy();
    // True when the key was taken.
    bool FormKeyPress(QWidget* focado, QKeyEvent* e);
    void B_SairClick();
    void Sair1Click();
};

} // namespace korva
