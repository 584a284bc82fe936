/*
 * Implements a numeric box whose text is the only store of its number: setValue writes it with
 * fixed decimals, and Value parses it again at each call. With the focus, keyPressEvent decides
 * what a typed character does to the text; without it, paintEvent draws textoExibido instead and
 * leaves the text alone. Gaining the focus rewrites and selects the text, and losing it checks the
 * limits before saiu is emitted.
 */
#include "NumEdit.h"

#include "platform/format.h"
#include "platform/sound.h"

#include <QFocusEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QStyleOptionFrame>
#include <QTimer>

namespace korva {

namespace {

QChar separadorDecimal() {
    return FormatSettings::global().decimalSeparator;
}

} // namespace

TNumEdit::TNumEdit(QWidget* parent) : QLineEdit(parent) {
    QLineEdit::setAlignment(FAlignment);
    setValue(0);
}

double TNumEdit::Value() const {
    const QChar sep = separadorDecimal();
    // Starting from "0" lets empty text read as 0 and, with a comma as separator, ",5" as 0.5.
    QString numero = QStringLiteral("0");
    bool temSeparador = false;
    for (QChar c : text()) {
        if (c.isDigit()) {
            numero += c;
        } else if (c == sep && !temSeparador) {
            numero += QLatin1Char('.');
            temSeparador = true;
        }
    }
    double v = numero.toDouble();
    // A lone "-" leaves numero at "0" and gives 0 rather than minus zero.
    if (numero != QLatin1String("0") && text().startsWith(QLatin1Char('-'))) v = -v;
    return v;
}

QString TNumEdit::textoFixo(double v) const {
    QString t = QString::number(v, 'f', FDecimals);
    return t.replace(QLatin1Char('.'), separadorDecimal());
}

void TNumEdit::setValue(double v) {
    // The number is rounded here for good: with 2 decimals, 1.239 becomes 1.24 and Value() returns
    // that.
    setText(textoFixo(v));
    if (hasFocus()) selectAll();
    update();
}

void TNumEdit::setAlignment_(Qt::Alignment a) {
    // Kept here too because paintEvent aligns the unfocused text by it; QLineEdit::setAlignment
    // alone would change just the focused look.
    FAlignment = a;
    QLineEdit::setAlignment(a);
    update();
}

void TNumEdit::setDecimals(int d) {
    const double v = Value();
    FDecimals = std::max(0, d);
    setValue(v);
}

void TNumEdit::setShowSeparator(bool s) {
    FShowSeparator = s;
    update();
}

bool TNumEdit::dentroDosLimites() const {
    // Once either limit is nonzero both apply, so a minimum of 5 with the maximum left at 0
    // rejects every value.
    if (FMaxValue == 0 && FMinValue == 0) return true;
    const double v = Value();
    return !(v > FMaxValue) && !(v < FMinValue);
}

QString TNumEdit::textoExibido() const {
    if (!FShowSeparator) return textoFixo(Value());
    QString picture = QStringLiteral("#,##0");
    if (FDecimals > 0) picture += QLatin1Char('.') + QString(FDecimals, QLatin1Char('0'));
    return formatFloat(picture, Value());
}

bool TNumEdit::tudoSelecionado() const {
    return hasSelectedText() && selectedText().size() == text().size();
}

void TNumEdit::recusar() {
    beep();
}

void TNumEdit::focusInEvent(QFocusEvent* e) {
    QLineEdit::focusInEvent(e);
    setText(textoFixo(Value()));
    selectAll();
    // A click that brings the focus would otherwise place the caret and drop the selection.
    FSelecionarNoClique = e->reason() == Qt::MouseFocusReason;
    emit entrou();
}

void TNumEdit::mousePressEvent(QMouseEvent* e) {
    QLineEdit::mousePressEvent(e);
    // Good for one press: later clicks place the caret as usual.
    if (FSelecionarNoClique) {
        FSelecionarNoClique = false;
        selectAll();
    }
}

void TNumEdit::focusOutEvent(QFocusEvent* e) {
    QLineEdit::focusOutEvent(e);
    FSelecionarNoClique = false;
    if (!dentroDosLimites()) {
        if (OnOutOfRange) {
            // With a handler set the focus is not taken back here, and saiu still follows.
            OnOutOfRange(this);
        } else {
            beep();
            selectAll();
            // The focus stays: take it back once the change that took it is over.
            QTimer::singleShot(0, this, [this] {
                setFocus(Qt::OtherFocusReason);
                selectAll();
            });
            // The box does not count as left, so saiu is not emitted.
            return;
        }
    }
    emit saiu();
}

void TNumEdit::keyPressEvent(QKeyEvent* e) {
    const bool ctrl = e->modifiers() & Qt::ControlModifier;
    if (ctrl && (e->key() == Qt::Key_C || e->key() == Qt::Key_V || e->key() == Qt::Key_X)) {
        QLineEdit::keyPressEvent(e);
        return;
    }
    QChar key;
    if (e->key() == Qt::Key_Backspace) {
        key = QLatin1Char('\b');
    } else if (e->text().size() == 1 && e->text().at(0).isPrint() && !ctrl) {
        key = e->text().at(0);
    } else {
        // Caret movement, Delete, Enter, Tab...: the edit's own handling.
        QLineEdit::keyPressEvent(e);
        return;
    }
    e->accept();

    const QChar sep = separadorDecimal();
    // Either key stands for the separator in force.
    if (key == QLatin1Char('.') || key == QLatin1Char(',')) key = sep;
    const bool separadorValido = key == sep && (sep == QLatin1Char('.') || sep == QLatin1Char(','));
    const bool passa = key.isDigit() || key == QLatin1Char('-') || separadorValido || key == QLatin1Char('\b');
    const bool tudo = tudoSelecionado();
    // The last test guards the sign: with "-5" and the caret at 0, a digit would otherwise land
    // before the minus.
    if (!passa || (key == sep && FDecimals == 0) ||
        (Value() < 0 && cursorPosition() == 0 && !hasSelectedText() && key != QLatin1Char('-'))) {
        recusar();
        return;
    }

    QString t = text();
    int pos = cursorPosition();
    if (key == QLatin1Char('-')) {
        if (!tudo) {
            // The minus flips the sign wherever the caret is: "12,50" becomes "-12,50" and back,
            // the caret keeping its place among the digits. At zero or on empty text nothing
            // happens.
            const double v = Value();
            if (v < 0 && t.startsWith(QLatin1Char('-'))) {
                setText(t.mid(1));
                setCursorPosition(std::max(0, pos - 1));
            } else if (v > 0) {
                setText(QLatin1Char('-') + t);
                setCursorPosition(pos + 1);
            }
            return;
        }
        // Typed over a full selection, the minus replaces it and starts a negative number.
        insert(QStringLiteral("-"));
        return;
    }

    if (key == sep) {
        const int existente = t.indexOf(sep);
        if (existente >= 0 && !tudo) {
            deselect();
            setCursorPosition(existente + 1);
            return;
        }
        // A separator typed inside a whole number keeps at most FDecimals digits after it: with 2
        // decimals, "12345" and the caret at 2 is cut to "1234" and becomes "12,34".
        if (!tudo && pos + FDecimals < t.size()) {
            setText(t.left(pos + FDecimals));
            setCursorPosition(pos);
        }
        insert(QString(sep));
        return;
    }

    // A digit or Backspace: the decimals are full behind the caret.
    const int s = t.indexOf(sep);
    if (s >= 0 && pos > s && t.size() - s - 1 >= FDecimals && !hasSelectedText() && key != QLatin1Char('\b')) {
        // Typing inside full decimals pushes out the last digit: "12,34" with the caret at 3 and a
        // 9 typed becomes "12,3", then "12,93". At the end of the text the key is refused.
        if (pos < t.size()) {
            setText(t.left(t.size() - 1));
            setCursorPosition(pos);
        } else {
            recusar();
            return;
        }
    }
    if (key == QLatin1Char('\b'))
        backspace();
    else
        insert(QString(key));
}

void TNumEdit::paintEvent(QPaintEvent* e) {
    if (hasFocus()) {
        QLineEdit::paintEvent(e);
        return;
    }
    QPainter p(this);
    QStyleOptionFrame option;
    initStyleOption(&option);
    p.fillRect(rect(), palette().color(isEnabled() ? QPalette::Base : QPalette::Window));
    if (hasFrame()) style()->drawPrimitive(QStyle::PE_PanelLineEdit, &option, &p, this);
    const QRect area = style()->subElementRect(QStyle::SE_LineEditContents, &option, this).adjusted(2, 0, -2, 0);
    p.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::Text));
    if (!isEnabled()) p.setPen(Qt::gray);
    Qt::Alignment h = FAlignment & Qt::AlignHorizontal_Mask;
    // FAlignment may hold just a vertical flag, which leaves no horizontal one to draw by.
    if (!h) h = Qt::AlignLeft;
    p.drawText(area, int(h | Qt::AlignVCenter), textoExibido());
}

} // namespace korva
