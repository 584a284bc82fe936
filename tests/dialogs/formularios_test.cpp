/*
 * Drives a form and a numeric edit with simulated keys, then checks focus, text and beeps. The
 * first fixture puts two line edits, a memo and a grid into one form and waits until its window is
 * active, because focus checks mean nothing in an inactive window. The second fixture fixes comma
 * decimals and dot thousands in the process-wide format settings and restores the old ones
 * afterwards. Tests that count beeps open a recorder in a narrow scope, so each count starts at
 * zero.
 */
#include "dialogs_support.h"

#include "dialogs/C_Form5.h"
#include "dialogs/NumEdit.h"
#include "platform/format.h"
#include "platform/sound.h"

#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QStandardItemModel>
#include <QTableView>
#include <QVBoxLayout>

using namespace korva;

namespace {

class Formulario : public ::testing::Test {
protected:
    void SetUp() override {
        form.areaCliente->addWidget(edit1);
        form.areaCliente->addWidget(edit2);
        form.areaCliente->addWidget(memo);
        form.areaCliente->addWidget(grade);
        // Three columns and two rows let the grid test start at row 1, column 1 with one step left
        // before the edge.
        modelo->setColumnCount(3);
        modelo->setRowCount(2);
        grade->setModel(modelo);
        form.show();
        form.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    }
    // The wait is needed because a focus change may arrive after setFocus returns. A failed ASSERT
    // leaves this helper alone, not the calling test.
    void focar(QWidget* w) {
        w->setFocus();
        ASSERT_TRUE(esperar([&] { return w->hasFocus(); }));
    }

    // Must stay declared before modelo, whose initializer takes the address of this form as its
    // parent.
    TF_Single_Form5 form;
    QLineEdit* edit1 = new QLineEdit;
    QLineEdit* edit2 = new QLineEdit;
    QPlainTextEdit* memo = new QPlainTextEdit;
    QTableView* grade = new QTableView;
    QStandardItemModel* modelo = new QStandardItemModel(&form);
};

} // namespace

TEST_F(Formulario, EnterMovesToTheNextControlButNotInAMemo) {
    focar(edit1);
    QTest::keyClick(edit1, Qt::Key_Return);
    // Checked without a wait, so the move has to happen while the key press is being handled.
    EXPECT_TRUE(edit2->hasFocus());
    focar(memo);
    QTest::keyClicks(memo, QStringLiteral("a"));
    QTest::keyClick(memo, Qt::Key_Return);
    // The letter typed after Return shows where the caret went: "a", a break, then "b" in the same
    // memo.
    QTest::keyClicks(memo, QStringLiteral("b"));
    EXPECT_TRUE(memo->hasFocus());
    EXPECT_EQ(memo->toPlainText(), QStringLiteral("a\nb"));
}

TEST_F(Formulario, EnterInAGridWalksItsColumnsAndWraps) {
    focar(grade);
    grade->setCurrentIndex(modelo->index(1, 1));
    QTest::keyClick(grade, Qt::Key_Return);
    EXPECT_EQ(grade->currentIndex(), modelo->index(1, 2));
    // Column 2 is the last one, so the keypad Enter wraps to column 0 of the same row. Together
    // with the Return above, this covers both enter keys.
    QTest::keyClick(grade, Qt::Key_Enter);
    EXPECT_EQ(grade->currentIndex(), modelo->index(1, 0));
    EXPECT_TRUE(grade->hasFocus());
}

TEST_F(Formulario, EscClosesTheWindow) {
    // The fixture sets no title, so this is the caption the form brings along by itself.
    EXPECT_EQ(form.windowTitle(), QStringLiteral("<Inserir um Título>"));
    focar(edit1);
    QTest::keyClick(edit1, Qt::Key_Escape);
    EXPECT_TRUE(esperar([&] { return !form.isVisible(); }));
}

namespace {

class NumEditTest : public ::testing::Test {
protected:
    void SetUp() override {
        // This is a copy, so the two assignments below leave it unchanged and TearDown can put the
        // old values back.
        antes = FormatSettings::global();
        FormatSettings::global().decimalSeparator = QLatin1Char(',');
        FormatSettings::global().thousandSeparator = QLatin1Char('.');
    }
    void TearDown() override { FormatSettings::global() = antes; }
    FormatSettings antes;
};

} // namespace

TEST_F(NumEditTest, KeySequences) {
    struct Caso {
        const char* nome;
        int decimais;
        QString texto;
        int cursor; // -1: whole text selected
        QString teclas;
        QString resultado;
        int bipes;
    };
    // Carets count characters from 0. In "1,55" with the caret at 2, a 7 gives "1,755" and the
    // last digit falls off: "1,75". At 4 there is no digit behind the caret to drop, so the key is
    // refused with a beep. In "12,00" with the caret at 1, the minus pushes the caret to 2, and
    // the 3 then lands between 1 and 2: "-132,00". In "12345" a comma at 1 would leave four
    // decimals, so the text is cut to "1,23".
    const Caso casos[] = {
        {"full stop becomes the comma", 2, QString(), 0, QStringLiteral("1.5"), QStringLiteral("1,5"), 0},
        {"a digit behind full decimals drops the last", 2, QStringLiteral("1,55"), 2, QStringLiteral("7"),
         QStringLiteral("1,75"), 0},
        {"at the end with full decimals: refused", 2, QStringLiteral("1,55"), 4, QStringLiteral("7"),
         QStringLiteral("1,55"), 1},
        {"minus on zero changes nothing", 2, QStringLiteral("0,00"), 1, QStringLiteral("-"), QStringLiteral("0,00"),
         0},
        {"minus on a positive value", 2, QStringLiteral("12,00"), 2, QStringLiteral("-"), QStringLiteral("-12,00"),
         0},
        {"minus on a negative value", 2, QStringLiteral("-12,00"), 3, QStringLiteral("-"), QStringLiteral("12,00"),
         0},
        {"minus keeps the caret by the digits", 2, QStringLiteral("12,00"), 1, QStringLiteral("-3"),
         QStringLiteral("-132,00"), 0},
        {"a second separator moves the caret behind the first", 2, QStringLiteral("12,5"), 4, QStringLiteral(",3"),
         QStringLiteral("12,35"), 0},
        {"no separator without decimals", 0, QStringLiteral("12"), 2, QStringLiteral(","), QStringLiteral("12"), 1},
        {"letters are refused", 2, QStringLiteral("12"), 2, QStringLiteral("a"), QStringLiteral("12"), 1},
        {"nothing before the minus of a negative value", 2, QStringLiteral("-5"), 0, QStringLiteral("7"),
         QStringLiteral("-5"), 1},
        {"the separator cuts what would be too many decimals", 2, QStringLiteral("12345"), 1, QStringLiteral(","),
         QStringLiteral("1,23"), 0},
        {"a selected text is replaced", 2, QStringLiteral("99,00"), -1, QStringLiteral("4"), QStringLiteral("4"), 0},
    };
    // Recorder and edit are new in each round, so neither beeps nor text carry over from the case
    // before.
    for (const Caso& c : casos) {
        SoundRecorder som;
        TNumEdit edit;
        edit.setDecimals(c.decimais);
        edit.setText(c.texto);
        if (c.cursor < 0)
            edit.selectAll();
        else
            edit.setCursorPosition(c.cursor);
        QTest::keyClicks(&edit, c.teclas);
        EXPECT_EQ(edit.text(), c.resultado) << c.nome;
        EXPECT_EQ(som.beeps, c.bipes) << c.nome;
    }
}

TEST_F(NumEditTest, ReadsTheNumberFromItsText) {
    struct Caso {
        QString texto;
        double valor;
    };
    // The texts are set by code and may hold what the key filter would refuse. Thousand dots and
    // letters are skipped, and a second comma is ignored while its digits still count: "1,2,3"
    // reads as 1.23. An empty text reads as 0.
    const Caso casos[] = {{QStringLiteral("1.234,56"), 1234.56}, {QStringLiteral("-7,5"), -7.5},
                          {QStringLiteral("-0"), 0},                {QStringLiteral("1,2,3"), 1.23},
                          {QString(), 0},                          {QStringLiteral("ab12"), 12}};
    for (const Caso& c : casos) {
        TNumEdit edit;
        edit.setText(c.texto);
        EXPECT_DOUBLE_EQ(edit.Value(), c.valor) << c.texto.toStdString();
    }
}

TEST_F(NumEditTest, LeavingOutOfRangeBeepsAndKeepsTheFocus) {
    QWidget janela;
    auto* layout = new QVBoxLayout(&janela);
    auto* edit = new TNumEdit;
    auto* outro = new QLineEdit;
    layout->addWidget(edit);
    layout->addWidget(outro);
    edit->setDecimals(0);
    edit->setMinValue(1);
    edit->setMaxValue(10);
    janela.show();
    janela.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&janela));
    edit->setFocus();
    ASSERT_TRUE(esperar([&] { return edit->hasFocus(); }));
    // One above the maximum of 10. Nothing changes this text later, so both blocks below leave the
    // edit with the same bad value.
    edit->setText(QStringLiteral("11"));
    {
        SoundRecorder som;
        outro->setFocus();
        // With no handler set, the edit takes the focus back, beeps once and selects its text, so
        // that typing replaces the bad value.
        EXPECT_TRUE(esperar([&] { return edit->hasFocus(); }));
        EXPECT_EQ(som.beeps, 1);
        EXPECT_EQ(edit->selectedText(), QStringLiteral("11"));
    }
    {
        SoundRecorder som;
        int chamadas = 0;
        // A handler takes over the reaction: it is called once, no beep sounds and the focus may
        // move on although 11 is still out of range.
        edit->OnOutOfRange = [&](TNumEdit*) { ++chamadas; };
        outro->setFocus();
        ASSERT_TRUE(esperar([&] { return outro->hasFocus(); }));
        EXPECT_EQ(chamadas, 1);
        EXPECT_EQ(som.beeps, 0);
    }
}

TEST_F(NumEditTest, PaintsGroupedWithoutTheFocusAndPlainWithIt) {
    QWidget janela;
    auto* layout = new QVBoxLayout(&janela);
    auto* edit = new TNumEdit;
    auto* outro = new QLineEdit;
    layout->addWidget(edit);
    layout->addWidget(outro);
    // No decimals are set here, so the two places seen below, "1234567,50", are the edit's own
    // default.
    edit->setValue(1234567.5);
    janela.show();
    janela.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&janela));
    outro->setFocus();
    ASSERT_TRUE(esperar([&] { return outro->hasFocus(); }));
    EXPECT_EQ(edit->textoExibido(), QStringLiteral("1.234.567,50"));
    edit->setShowSeparator(false);
    EXPECT_EQ(edit->textoExibido(), QStringLiteral("1234567,50"));
    // Grouping has to be on again before the snapshot, or the image would hold the plain form.
    edit->setShowSeparator(true);
    const QImage semFoco = edit->grab().toImage();
    edit->setFocus();
    ASSERT_TRUE(esperar([&] { return edit->hasFocus(); }));
    EXPECT_EQ(edit->text(), QStringLiteral("1234567,50"));
    EXPECT_EQ(edit->selectedText(), edit->text());
    // Compares pixels as well as strings, since text() has no thousand dots and cannot show what
    // is painted.
    EXPECT_NE(edit->grab().toImage(), semFoco);
}
