/*
 * Shows errors to the operator one at a time in a small modal window. Translate is the way in: it
 * serialises errors through FExibindo and FPendentes and hands them to tratar, which picks a route
 * by the text. The ordinary route, exibirMensagem, asks the database for a wording and fills
 * Memo1. The accounting route, caminhoContabil, records the inconsistencies, shows them in a
 * window of their own and falls back on exibirMensagem when a step fails. sMensagemTecnica keeps
 * the raw text of the last message for the copy command.
 */
#include "U_Erro.h"

#include "U_ProcessarContabilizacaoInconsistencia.h"
#include "janela_modal.h"

#include "platform/db/query.h"
#include "platform/errors.h"
#include "platform/system_text.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDebug>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QScreen>
#include <QStyle>
#include <QToolButton>

namespace korva {

namespace {

// Runs a server routine that returns no value.
void executar(const QString& sql) {
    db::Query q;
    q.setSql(sql);
    // The statements given to this helper are selects that call a function, so they are opened as
    // queries. An exception goes on to the caller.
    q.open();
}

} // namespace

TF_Erro::TF_Erro(QWidget* parent) : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint) {
    setObjectName(QStringLiteral("F_Erro"));
    setWindowTitle(QStringLiteral("Mensagem"));
    // The positions below are absolute and count on this size: the memo (80 + 383) and the button
    // (380 + 83) both end at 463, 16 pixels short of the right edge.
    setFixedSize(479, 208);
    setAutoFillBackground(true);
    QPalette fundo = palette();
    fundo.setColor(QPalette::Window, Qt::white);
    fundo.setColor(QPalette::Base, Qt::white);
    setPalette(fundo);

    Image1 = new QLabel(this);
    Image1->setObjectName(QStringLiteral("Image1"));
    // Created first, this label lies under the widgets made after it and gives the frameless
    // window its border.
    Image1->setGeometry(rect());
    Image1->setStyleSheet(QStringLiteral("background: white; border: 1px solid navy;"));

    Image2 = new QLabel(this);
    Image2->setObjectName(QStringLiteral("Image2"));
    Image2->setGeometry(16, 16, 53, 57);
    Image2->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxCritical).pixmap(48, 48));
    Image2->setAlignment(Qt::AlignCenter);

    Memo1 = new QPlainTextEdit(this);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setReadOnly(true);
    Memo1->setFrameShape(QFrame::NoFrame);
    Memo1->setGeometry(80, 16, 383, 132);
    QPalette marinho = Memo1->palette();
    marinho.setColor(QPalette::Text, QColor(0, 0, 128));
    marinho.setColor(QPalette::Base, Qt::white);
    Memo1->setPalette(marinho);

    SpeedButton1 = new QToolButton(this);
    SpeedButton1->setObjectName(QStringLiteral("SpeedButton1"));
    SpeedButton1->setText(QStringLiteral("&OK"));
    SpeedButton1->setAutoRaise(true);
    SpeedButton1->setCursor(Qt::PointingHandCursor);
    SpeedButton1->setGeometry(380, 160, 83, 32);
    SpeedButton1->setStyleSheet(QStringLiteral("color: navy; font-weight: bold;"));

    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    Copiarinformaestcnicas1 = PopupMenu1->addAction(QStringLiteral("Copiar informações técnicas"));
    Copiarinformaestcnicas1->setObjectName(QStringLiteral("Copiarinformaestcnicas1"));
    Fechar1 = PopupMenu1->addAction(QStringLiteral("Fechar"));
    Fechar1->setObjectName(QStringLiteral("Fechar1"));
    Fechar1->setShortcuts({QKeySequence(Qt::Key_Return), QKeySequence(Qt::Key_Enter)});
    Fechar1->setShortcutContext(Qt::WindowShortcut);
    // The window holds the action as well as the menu, so Enter closes the message while the menu
    // is shut.
    addAction(Fechar1);
    Memo1->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(Memo1, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& p) { PopupMenu1->popup(Memo1->viewport()->mapToGlobal(p)); });

    connect(SpeedButton1, &QToolButton::clicked, this, [this] { guarded([this] { SpeedButton1Click(); }); });
    connect(Fechar1, &QAction::triggered, this, [this] { guarded([this] { SpeedButton1Click(); }); });
    connect(Copiarinformaestcnicas1, &QAction::triggered, this,
            [this] { guarded([this] { Copiarinformaestcnicas1Click(); }); });
}

void TF_Erro::SpeedButton1Click() {
    done(QDialog::Accepted);
}

void TF_Erro::Copiarinformaestcnicas1Click() {
    const QStringList linhas{QStringLiteral("****** Mensagem Exibida ******"), Memo1->toPlainText(),
                             QString(), QStringLiteral("****** Mensagem Técnica ******"), sMensagemTecnica};
    QApplication::clipboard()->setText(linhas.join(QLatin1Char('\n')) + QLatin1Char('\n'));
}

void TF_Erro::Translate(const QString& mensagem) {
    Translate(UnhandledError{mensagem});
}

void TF_Erro::Translate(const UnhandledError& erro) {
    // The window is modal and reused: a second error is shown once the first is closed.
    if (FExibindo) {
        FPendentes << erro;
        return;
    }
    FExibindo = true;
    // The flag is cleared even when tratar throws. Left set, it would send later errors to the
    // queue with no loop running to show them.
    struct Fim {
        bool& exibindo;
        ~Fim() { exibindo = false; }
    } fim{FExibindo};
    UnhandledError atual = erro;
    for (;;) {
        tratar(atual);
        // Errors that arrive while tratar runs are appended meanwhile, so the queue is tested
        // after each one; they come out in order of arrival.
        if (FPendentes.isEmpty()) break;
        atual = FPendentes.takeFirst();
    }
}

// The marker is matched in capitals only. The SQLSTATE goes along for database errors alone, and
// the accounting route receives just the message.
void TF_Erro::tratar(const UnhandledError& erro) {
    if (erro.message.contains(QLatin1String("CTB_ONLINE"), Qt::CaseSensitive))
        caminhoContabil(erro.message);
    else
        exibirMensagem(erro.message, erro.database ? erro.sqlState : QString());
}

void TF_Erro::exibirMensagem(const QString& mensagem, const QString& sqlState) {
    // Set before the lookup, so the copy command has the raw text whatever wording is shown.
    // "duplicate key" with state 23505 becomes "duplicate key (SQLSTATE 23505)".
    sMensagemTecnica =
        sqlState.isEmpty() ? mensagem : mensagem + QStringLiteral(" (SQLSTATE %1)").arg(sqlState);
    QString redacao = mensagem;
    try {
        db::Query q;
        q.setSql(QStringLiteral("select pkg_erro.mensagem_erro(:1) as mensagem from dual"));
        q.setParam(QStringLiteral("1"), mensagem);
        q.open();
        redacao = q.fieldByName(QStringLiteral("MENSAGEM")).asString();
    } catch (const std::exception& e) {
        // Without the database the operator still learns what went wrong.
        qWarning().noquote() << "error wording unavailable:" << e.what();
    }
    // The server words its errors in its own language: the operator reads ours (the plant's wording
    // when it has one), with the server's text under it.
    if (const QString nossa = databaseErrorText(sqlState); !nossa.isEmpty()) {
        // Equal texts mean that the lookup failed or gave back the same message, so our wording
        // takes its place; a different wording is kept.
        if (redacao == mensagem) redacao = nossa;
        redacao += QStringLiteral("\n\n") + databaseDetailsHeading() + QLatin1Char('\n') + mensagem;
    }
    Memo1->setPlainText(redacao);
    // rect().center() is half the window, (239, 103), so on a 1920 x 1080 screen at the origin the
    // corner goes to (720, 436).
    if (const QScreen* tela = QGuiApplication::primaryScreen())
        move(tela->geometry().center() - rect().center());
    DialogRequest pedido;
    pedido.kind = QStringLiteral("erro");
    pedido.caption = windowTitle();
    pedido.text = Memo1->toPlainText();
    pedido.icon = DialogIcon::Error;
    exibirJanelaModal(*this, pedido);
}

// Works in three steps: record, list, clean up. If recording fails, the original message is shown
// and nothing else runs; a later failure is held in falha and shown after the clean-up.
void TF_Erro::caminhoContabil(const QString& mensagem) {
    try {
        executar(QStringLiteral("select pkg_inconsistencia_contabil.grava_inconsistencia()"));
    } catch (const std::exception& e) {
        qWarning().noquote() << "accounting inconsistencies not recorded:" << e.what();
        exibirMensagem(mensagem);
        return;
    }

    // Null means no failure so far, which the clean-up tests. An empty messageOf gives way to
    // mensagem, which holds at least the marker that led here, so a failure is never shown blank.
    QString falha;
    try {
        TF_ProcessarContabilizacaoInconsistencia lista;
        lista.reabrirLista();
        // With nothing to list no window opens, and the clean-up below still takes the branch for
        // success.
        if (!lista.Q_Inconsistencia.isEmpty()) {
            DialogRequest pedido;
            pedido.kind = QStringLiteral("inconsistencia");
            pedido.text = lista.cxGrid1Rodape->text();
            exibirJanelaModal(lista, pedido);
        }
    } catch (const std::exception& e) {
        falha = messageOf(e);
        if (falha.isEmpty()) falha = mensagem;
    } catch (...) {
        falha = mensagem;
    }

    try {
        if (falha.isNull()) {
            executar(QStringLiteral("select korva_fis.zerar_inconsistencias_contabilizacao()"));
        } else {
            // Nobody saw them: they stay pending, and only this session's copy goes.
            db::Query q;
            q.setSql(QStringLiteral("delete from korva_fis.inconsistencia_contabilizacao"));
            q.execSql();
        }
    } catch (const std::exception& e) {
        // The first failure wins: one in the clean-up is reported only when listing went well.
        if (falha.isNull()) falha = messageOf(e);
    }
    if (!falha.isNull()) exibirMensagem(falha);
}

} // namespace korva
