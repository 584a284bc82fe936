/*
 * Lays out the frame shared by the record windows, with no behaviour of its own. The constructor
 * stacks a fixed-height white tool panel over areaCliente, an empty layout that derived
 * constructors can fill once this one has run. The widgets hang on Qt parents, which delete them.
 */
#include "C_Global_Form5.h"

#include <QFrame>
#include <QToolBar>
#include <QVBoxLayout>

namespace korva {

TF_Global_Form5::TF_Global_Form5(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("F_Global_Form5"));
    setWindowTitle(QStringLiteral("<Inserir um Título>"));
    // setWindowFlags replaces the whole set, so a derived window that calls it, as TF_Single_Form5
    // does, drops the fixed-size hint.
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);

    Panel_ToolBar = new QFrame(this);
    Panel_ToolBar->setObjectName(QStringLiteral("Panel_ToolBar"));
    // 5 for the top strip and 30 for the tool bar leave 2 for the line below, which holds while
    // margins and spacing are 0.
    Panel_ToolBar->setFixedHeight(37);
    // Without this the frame would not paint the white set in its palette.
    Panel_ToolBar->setAutoFillBackground(true);
    QPalette branco = Panel_ToolBar->palette();
    branco.setColor(QPalette::Window, Qt::white);
    Panel_ToolBar->setPalette(branco);

    Panel_TopToolBar = new QFrame(Panel_ToolBar);
    Panel_TopToolBar->setObjectName(QStringLiteral("Panel_TopToolBar"));
    Panel_TopToolBar->setFixedHeight(5);

    ToolBar1 = new QToolBar(Panel_ToolBar);
    ToolBar1->setObjectName(QStringLiteral("ToolBar1"));
    ToolBar1->setFixedHeight(30);
    ToolBar1->setIconSize(QSize(16, 16));

    Panel_Separator_1 = new QFrame(ToolBar1);
    Panel_Separator_1->setObjectName(QStringLiteral("Panel_Separator_1"));
    Panel_Separator_1->setFixedWidth(1);
    ToolBar1->addWidget(Panel_Separator_1);

    Bevel_Panel = new QFrame(Panel_ToolBar);
    Bevel_Panel->setObjectName(QStringLiteral("Bevel_Panel"));
    Bevel_Panel->setFrameShape(QFrame::HLine);
    Bevel_Panel->setFrameShadow(QFrame::Sunken);

    auto* ferramentas = new QVBoxLayout(Panel_ToolBar);
    ferramentas->setContentsMargins(0, 0, 0, 0);
    ferramentas->setSpacing(0);
    ferramentas->addWidget(Panel_TopToolBar);
    ferramentas->addWidget(ToolBar1);
    ferramentas->addWidget(Bevel_Panel);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(Panel_ToolBar);
    areaCliente = new QVBoxLayout;
    areaCliente->setContentsMargins(0, 0, 0, 0);
    // Stretch 1 gives extra window height to the client area.
    layout->addLayout(areaCliente, 1);
}

} // namespace korva
