#pragma once

#include <QLineEdit>

#include <functional>

namespace korva {

// A single-line edit for numbers with a fixed number of decimals. With the focus it shows the plain
// number for typing; without it, it paints the number itself, grouped when asked.
class TNumEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit TNumEdit(QWidget* parent = nullptr);

    double Value() const;
    void setValue(double v);

    Qt::Alignment Alignment() const { return FAlignment; }
    void setAlignment_(Qt::Alignment a);
    int Decimals() const { return FDecimals; }
    void setDecimals(int d);
    double MaxValue() const { return FMaxValue; }
    void setMaxValue(double v) { FMaxValue = v; }
    double MinValue() const { return FMinValue; }
    void setMinValue(double v) { FMinValue = v; }
    bool ShowSeparator() const { return FShowSeparator; }
    void setShowSeparator(bool s);

    // Called instead of the beep when the value leaves the range on exit.
    std::function<void(TNumEdit*)> OnOutOfRange;

    // The text painted without the focus.
    QString textoExibido() const;
    // Value within MinValue..MaxValue, or no limits (both 0).
    bool dentroDosLimites() const;

signals:
    void entrou(); // the box received the focus
    void saiu();   // the box was left (the range check passed)

protected:
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void paintEvent(QPaintEvent* e) override;

private:
    QString textoFixo(double v) const;
    bool tudoSelecionado() const;
    void recusar();

    Qt::Alignment FAlignment = Qt::AlignRight;
    int FDecimals = 2;
    double FMaxValue = 0;
    double FMinValue = 0;
    bool FShowSeparator = true;
    bool FSelecionarNoClique = false;
};

} // namespace korva
