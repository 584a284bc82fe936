/*
 * Tests the standard message window, the routine that asks for it through the dialog service, and
 * the service's warning box. A modal call blocks its test, so timers are queued beforehand; they
 * run inside the modal event loop, inspect the window and press the key or accept the box that
 * lets the call return. Sounds and dialog requests are caught by recorders.
 */
#include "dialogs/U_MensagemPadrao.h"
#include "platform/dialog_service.h"
#include "platform/sound.h"
#include "printers.h"

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryFile>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <gtest/gtest.h>

using namespace korva;

namespace {

// Shows the window modally and answers with a key once it is up.
int execAndPress(TF_MensagemPadrao& w, Qt::Key key) {
    // Has to be queued before exec, which does not return until the window closes. With the window
    // as context, the timer is dropped if the window is destroyed first.
    QTimer::singleShot(100, &w, [&w, key] { QTest::keyClick(&w, key); });
    return w.exec();
}

} // namespace

TEST(MensagemPadrao, ShowsTheTrimmedTextInTheGivenSizeWithOnlyOk) {
    TF_MensagemPadrao w;
    w.Preparar(QStringLiteral("   Etiqueta sem layout \n "), 20, false);
    EXPECT_EQ(w.lblMsg->text(), QStringLiteral("Etiqueta sem layout"));
    EXPECT_EQ(w.lblMsg->font().pointSize(), 20);
    EXPECT_EQ(w.windowTitle(), QStringLiteral("Mensagem"));
    EXPECT_TRUE(w.windowFlags() & Qt::WindowStaysOnTopHint);
    SoundRecorder sound;
    // Fires at 50 ms, ahead of the key press at 100 ms, because that key closes the window and the
    // checks need it on screen.
    QTimer::singleShot(50, &w, [&w] {
        // No title-bar buttons under any window manager: no frame, a caption of its own.
        EXPECT_TRUE(w.windowHandle()->flags() & Qt::FramelessWindowHint);
        for (auto hint : {Qt::WindowCloseButtonHint, Qt::WindowSystemMenuHint, Qt::WindowMinimizeButtonHint,
                          Qt::WindowMaximizeButtonHint, Qt::WindowContextHelpButtonHint})
            EXPECT_FALSE(w.windowHandle()->flags() & hint) << hint;
        auto* titulo = w.findChild<QLabel*>(QStringLiteral("lblTitulo"));
        // A failure leaves just this lambda; the key timer still fires and ends exec.
        ASSERT_NE(titulo, nullptr);
        EXPECT_EQ(titulo->text(), QStringLiteral("Mensagem"));
        EXPECT_TRUE(titulo->isVisible());
        EXPECT_EQ(w.size(), QSize(710, 295));
        EXPECT_EQ(w.lblMsg->width(), 682);
        // The button's geometry is relative to its panel, so it is moved by the panel's position
        // before the comparison with the window. The rectangle must lie wholly inside.
        EXPECT_TRUE(w.rect().contains(w.btnOk->geometry().translated(w.pnlMsg->pos())));
        // An unset and an empty variable both skip the picture.
        if (const QString pasta = qEnvironmentVariable("KORVA_TEST_SHOTS"); !pasta.isEmpty())
            w.grab().save(pasta + QStringLiteral("/mensagem-padrao.png"));
    });
    EXPECT_EQ(execAndPress(w, Qt::Key_Return), DialogButton::Ok);
    EXPECT_FALSE(w.btnSim->isVisible());
    EXPECT_FALSE(w.btnNao->isVisible());
    // The third argument of Preparar was false, so neither a beep nor a sound file may be
    // recorded.
    EXPECT_EQ(sound.beeps, 0);
    EXPECT_TRUE(sound.played.isEmpty());
}

TEST(MensagemPadrao, ErrorSoundPlaysTheFileOrBeepsOnceWithoutIt) {
    QTemporaryFile wav;
    ASSERT_TRUE(wav.open());
    struct Case {
        QString file;
        int beeps;
        int played;
    };
    // A missing file gives one beep and nothing played; an existing one is played without a beep.
    // The temporary file has no content, so being there is enough to count as played.
    const Case cases[] = {{QStringLiteral("/nonexistent/Erro.wav"), 1, 0}, {wav.fileName(), 0, 1}};
    for (const Case& c : cases) {
        // Set before the window is prepared and shown, so the sound uses this case's path. It
        // lasts for the whole process, hence the unset after the loop.
        qputenv("KORVA_SOUND_FILE", c.file.toUtf8());
        SoundRecorder sound;
        TF_MensagemPadrao w;
        w.Preparar(QStringLiteral("x"), 12, true);
        execAndPress(w, Qt::Key_Enter);
        EXPECT_EQ(sound.beeps, c.beeps) << c.file.toStdString();
        EXPECT_EQ(sound.played.size(), c.played) << c.file.toStdString();
    }
    qunsetenv("KORVA_SOUND_FILE");
}

TEST(MensagemPadrao, RoutineGoesThroughTheDialogService) {
    DialogRecorder dialogs;
    // No key timer is needed, as the recorder takes the request and the call returns without a
    // window to answer.
    ExibirMensagemPadrao(QStringLiteral(" Falha na impressora "), 18, true);
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0].kind, QStringLiteral("standard"));
    EXPECT_EQ(dialogs.shown[0].fontSize, 18);
    EXPECT_TRUE(dialogs.shown[0].sound);
}

// The label subsystem breaks lines with a lone carriage return, and texts from the database may hold
// "<": shown as plain text, every break a line break.
TEST(MensagemPadrao, PlainTextWithEveryKindOfLineBreak) {
    // A carriage return with a line feed counts as one break, two lone carriage returns as two.
    // Turning each \r into a break first would make "a\r\nb" show an empty line.
    const std::pair<QString, QString> cases[] = {
        {QStringLiteral("Layout não encontrado\rVerifique o cadastro"),
         QStringLiteral("Layout não encontrado\nVerifique o cadastro")},
        {QStringLiteral("a\r\nb\nc\r\rd"), QStringLiteral("a\nb\nc\n\nd")},
        {QStringLiteral("<b>Campo</b> <<NOME>> sem valor"),
         QStringLiteral("<b>Campo</b> <<NOME>> sem valor")},
    };
    for (const auto& [texto, esperado] : cases) {
        TF_MensagemPadrao w;
        w.Preparar(texto, 12, false);
        EXPECT_EQ(w.lblMsg->text(), esperado);
        // A QLabel left on automatic detection could treat "<b>" as markup and hide it.
        EXPECT_EQ(w.lblMsg->textFormat(), Qt::PlainText);
    }
}

TEST(MensagemPadrao, EscapeDoesNotCloseEnterDoes) {
    TF_MensagemPadrao w;
    w.Preparar(QStringLiteral("Impressora desligada"), 12, false);
    bool visivelAposEscape = false;
    QTimer::singleShot(100, &w, [&w, &visivelAposEscape] {
        QTest::keyClick(&w, Qt::Key_Escape);
        // The second delay gives Escape time to close the window if it were going to. Visibility
        // has to be read before Return, which ends exec.
        QTimer::singleShot(100, &w, [&w, &visivelAposEscape] {
            visivelAposEscape = w.isVisible();
            QTest::keyClick(&w, Qt::Key_Return);
        });
    });
    EXPECT_EQ(w.exec(), DialogButton::Ok);
    EXPECT_TRUE(visivelAposEscape);
}

TEST(DialogService, MessageBoxesShowPlainTextLines) {
    QString texto;
    // Starts with a value the final check rejects, so a timer that found no box fails the test.
    Qt::TextFormat formato = Qt::AutoText;
    QTimer::singleShot(100, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        // Text and format are copied out here because the box is gone once showWarning returns.
        texto = box->text();
        formato = box->textFormat();
        box->accept();
    });
    showWarning(QStringLiteral(".:: Advertência ::."),
                QStringLiteral("Dispositivo desconhecido.\r<b>x</b> <<NOME>>"));
    EXPECT_EQ(texto, QStringLiteral("Dispositivo desconhecido.\n<b>x</b> <<NOME>>"));
    EXPECT_EQ(formato, Qt::PlainText);
}
