#pragma once

#include <QDate>
#include <QDateEdit>
#include <QLabel>

namespace korva {

// A label that never widens its window: it takes the width its layout gives and shows the start of a
// longer text, ending in "…".
class RotuloElidido : public QLabel {
    Q_OBJECT
public:
    explicit RotuloElidido(QWidget* parent = nullptr);
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* e) override;
};

// The production date editor: a date, or none. Delete (or Backspace over the whole text) clears it; a
// cleared editor shows nothing, and typing or opening the calendar starts again from the last date.
class EditorData : public QDateEdit {
    Q_OBJECT
public:
    explicit EditorData(QWidget* parent = nullptr);
    bool vazia() const { return date() == minimumDate(); }
    void limpar() { setDate(minimumDate()); }

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;

private:
    void retomar();
    QDate ultima_;
};

} // namespace korva
