#pragma once

#include <QDialog>

class QFrame;
class QToolBar;
class QVBoxLayout;

namespace korva {

// The suite's base record window: a white tool area with the tool bar at the top, the window's own
// controls below it.
class TF_Global_Form5 : public QDialog {
    Q_OBJECT
public:
    explicit TF_Global_Form5(QWidget* parent = nullptr);

    QFrame* Panel_ToolBar;
    QFrame* Panel_TopToolBar;
    QToolBar* ToolBar1;
    QFrame* Panel_Separator_1;
    QFrame* Bevel_Panel;
    // Where derived windows put their controls.
    QVBoxLayout* areaCliente;
};

} // namespace korva
