/*
 * Builds the window that single-record screens derive from, adding a close button, a popup menu
 * and Enter-key navigation to the tool area of TF_Global_Form5. Button, menu entry and Esc all end
 * in close(). Keys take another path: the constructor installs the window as an event filter on
 * the application, eventFilter picks out presses for the focused control, FormKeyPress decides on
 * Enter, and the destructor takes the filter off.
 */
#include "C_Form5.h"

#include "platform/errors.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QToolBar>
#include <QToolButton>

namespace korva {

TF_Single_Form5::TF_Single_Form5(QWidget* parent) : TF_Global_Form5(parent) {
    setObjectName(QStringLiteral("F_Single_Form5"));
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint);
    setSizeGripEnabled(true);

    B_Sair = new QToolButton(ToolBar1);
    B_Sair->setObjectName(QStringLiteral("B_Sair"));
    B_Sair->setText(QStringLiteral("&Sair"));
    B_Sair->setToolTip(QStringLiteral("Fechar a tela"));
    B_Sair->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    B_Sair->setFixedSize(70, 26);
    // Clicking the button leaves the focus where it was, and the Enter walk passes over it.
    B_Sair->setFocusPolicy(Qt::NoFocus);
    ToolBar1->addWidget(B_Sair);

    PopupMenu3 = new QMenu(this);
    PopupMenu3->setObjectName(QStringLiteral("PopupMenu3"));
    Sair1 = new QAction(QStringLiteral("&Sair"), this);
    Sair1->setObjectName(QStringLiteral("Sair1"));
    Sair1->setShortcut(QKeySequence(Qt::Key_Escape));
    Sair1->setShortcutContext(Qt::WindowShortcut);
    PopupMenu3->addAction(Sair1);
    // The popup menu alone would not make Esc work in the window; the shortcut needs the action
    // added to the window itself.
    addAction(Sair1);
    setContextMenuPolicy(Qt::CustomContextMenu);
    connect(this, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& p) { PopupMenu3->popup(mapToGlobal(p)); });

    connect(B_Sair, &QToolButton::clicked, this, [this] { guarded([this] { B_SairClick(); }); });
    connect(Sair1, &QAction::triggered, this, [this] { guarded([this] { Sair1Click(); }); });

    // The window sees keys before its controls.
    qApp->installEventFilter(this);
    // Qualified because derived parts do not exist yet: an override of FormCreate is not reached
    // from here.
    guarded([this] { TF_Single_Form5::FormCreate(); });
}

TF_Single_Form5::~TF_Single_Form5() {
    guarded([this] { FormDestroy(); });
}

void TF_Single_Form5::FormCreate() {
    QCoreApplication::processEvents();
}

void TF_Single_Form5::FormShow() {}

void TF_Single_Form5::FormDestroy() {
    qApp->removeEventFilter(this);
}

void TF_Single_Form5::showEvent(QShowEvent* e) {
    TF_Global_Form5::showEvent(e);
    guarded([this] { FormShow(); });
}

bool TF_Single_Form5::eventFilter(QObject* o, QEvent* e) {
    if (e->type() == QEvent::KeyPress && o->isWidgetType()) {
        auto* w = static_cast<QWidget*>(o);
        // Once, for the control that has the focus in this window.
        if (w == QApplication::focusWidget() && w->window() == this) {
            bool tomada = false;
            guarded([&] { tomada = FormKeyPress(w, static_cast<QKeyEvent*>(e)); });
            if (tomada) return true;
        }
    }
    return TF_Global_Form5::eventFilter(o, e);
}

bool TF_Single_Form5::FormKeyPress(QWidget* focado, QKeyEvent* e) {
    if (e->key() != Qt::Key_Return && e->key() != Qt::Key_Enter) return false;
    // Multi-line editors keep Enter for their line breaks.
    if (qobject_cast<QPlainTextEdit*>(focado) || qobject_cast<QTextEdit*>(focado)) return false;
    if (auto* grade = qobject_cast<QAbstractItemView*>(focado)) {
        const QAbstractItemModel* modelo = grade->model();
        const QModelIndex atual = grade->currentIndex();
        // With no current cell Enter is still taken, so the focus stays in the grid.
        if (!modelo || !atual.isValid() || modelo->columnCount(atual.parent()) == 0) return true;
        // Enter moves right and wraps within the row: with 4 columns, column 3 gives (3 + 1) % 4 =
        // 0.
        const int proxima = (atual.column() + 1) % modelo->columnCount(atual.parent());
        grade->setCurrentIndex(modelo->index(atual.row(), proxima, atual.parent()));
        return true;
    }
    focusNextChild();
    return true;
}

void TF_Single_Form5::B_SairClick() {
    close();
}

void TF_Single_Form5::Sair1Click() {
    // Goes through the button rather than close(), so Esc does nothing while B_Sair is disabled.
    B_Sair->click();
}

} // namespace korva
