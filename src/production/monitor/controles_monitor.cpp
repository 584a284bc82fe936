/*
 * Two small widgets: a label that shortens its text only when painting, and a date editor that
 * uses its minimum date as "no date" and remembers the last real one, to restore it on a click, a
 * digit or an arrow key.
 */
#include "controles_monitor.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QStyle>

namespace korva {

RotuloElidido::RotuloElidido(QWidget* parent) : QLabel(parent) {
    // The ignored width and the zero-wide minimum hint together keep a long text from stretching
    // the layout.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
}

QSize RotuloElidido::minimumSizeHint() const {
    return {0, QLabel::minimumSizeHint().height()};
}

void RotuloElidido::paintEvent(QPaintEvent*) {
    QPainter p(this);
    drawFrame(&p);
    const QRect r = contentsRect().adjusted(margin(), margin(), -margin(), -margin());
    const QString texto = fontMetrics().elidedText(text(), Qt::ElideRight, r.width());
    style()->drawItemText(&p, r, int(alignment()), palette(), isEnabled(), texto, foregroundRole());
}

EditorData::EditorData(QWidget* parent) : QDateEdit(parent) {
    // The minimum date stands for "no date" and shows as a blank (an empty special text is ignored).
    setMinimumDate(QDate(1900, 1, 1));
    setSpecialValueText(QStringLiteral(" "));
    connect(this, &QDateEdit::dateChanged, this, [this](QDate d) {
        // Clearing also changes the date, so the minimum must not overwrite the one to return to.
        if (d != minimumDate()) ultima_ = d;
    });
}

void EditorData::retomar() {
    if (vazia()) setDate(ultima_.isValid() ? ultima_ : QDate::currentDate());
}

void EditorData::keyPressEvent(QKeyEvent* e) {
    const bool tudo = lineEdit()->selectedText() == lineEdit()->text();
    if (e->key() == Qt::Key_Delete || (e->key() == Qt::Key_Backspace && (tudo || vazia()))) {
        limpar();
        e->accept();
        return;
    }
    const bool digito = e->text().size() == 1 && e->text().at(0).isDigit();
    // The date is restored before the base class handles the key, which then acts on a real date.
    if (vazia() && (digito || e->key() == Qt::Key_Up || e->key() == Qt::Key_Down)) {
        retomar();
        selectAll();
    }
    QDateEdit::keyPressEvent(e);
}

void EditorData::mousePressEvent(QMouseEvent* e) {
    retomar();
    QDateEdit::mousePressEvent(e);
}

} // namespace korva
