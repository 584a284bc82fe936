/*
 * Shows a large message box that stays on top and is closed with Ok, optionally with an error
 * sound. ExibirMensagemPadrao packs the text, font size and sound flag into a request of kind
 * "standard" for the dialog service, with which mostrarJanela is registered as the handler. The
 * handler builds a new window, fills it through Preparar and runs it modally. Preparar has to come
 * before the window is shown, because showEvent leads to FormShow, which reads DisparaSomErro.
 */
#include "U_MensagemPadrao.h"

#include "platform/dialog_service.h"
#include "platform/errors.h"
#include "platform/installation_settings.h"
#include "platform/sound.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

namespace korva {

TF_MensagemPadrao::TF_MensagemPadrao(QWidget* parent)
    // Window managers differ in how far they honour a title bar without buttons (most keep a close
    // button on a dialog): the window draws its own caption, so only "Ok" answers it.
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
    setObjectName(QStringLiteral("F_MensagemPadrao"));
    setWindowTitle(QStringLiteral("Mensagem"));
    setFixedSize(710, 295);

    auto* titulo = new QLabel(windowTitle(), this);
    titulo->setObjectName(QStringLiteral("lblTitulo"));
    titulo->setAutoFillBackground(true);
    titulo->setContentsMargins(8, 4, 8, 4);
    QPalette cores = titulo->palette();
    cores.setColor(QPalette::Window, palette().color(QPalette::Highlight));
    cores.setColor(QPalette::WindowText, palette().color(QPalette::HighlightedText));
    titulo->setPalette(cores);
    QFont negrito = titulo->font();
    negrito.setBold(true);
    titulo->setFont(negrito);

    pnlMsg = new QFrame(this);
    pnlMsg->setObjectName(QStringLiteral("pnlMsg"));
    pnlMsg->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    pnlMsg->setLineWidth(3);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    outer->addWidget(titulo);
    outer->addWidget(pnlMsg, 1);

    lblMsg = new QLabel(pnlMsg);
    lblMsg->setObjectName(QStringLiteral("lblMsg"));
    lblMsg->setAlignment(Qt::AlignCenter);
    lblMsg->setWordWrap(true);
    lblMsg->setTextFormat(Qt::PlainText);
    // The window keeps its 710 x 295: the caption drawn inside takes its height from the text's.
    lblMsg->setFixedWidth(682);
    lblMsg->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);

    btnOk = new QPushButton(QStringLiteral("Ok"), pnlMsg);
    btnOk->setObjectName(QStringLiteral("btnOk"));
    // As the default button, Ok is pressed by Enter wherever the focus is not on another button.
    btnOk->setDefault(true);
    btnOk->setAutoDefault(true);
    btnSim = new QPushButton(QStringLiteral("&Sim"), pnlMsg);
    btnSim->setObjectName(QStringLiteral("btnSim"));
    btnNao = new QPushButton(QStringLiteral("&Não"), pnlMsg);
    btnNao->setObjectName(QStringLiteral("btnNao"));
    // The code given to done becomes the result of exec, which mostrarJanela returns.
    connect(btnOk, &QPushButton::clicked, this, [this] { done(DialogButton::Ok); });
    connect(btnSim, &QPushButton::clicked, this, [this] { done(DialogButton::Yes); });
    connect(btnNao, &QPushButton::clicked, this, [this] { done(DialogButton::No); });

    auto* inner = new QVBoxLayout(pnlMsg);
    inner->addWidget(lblMsg, 1, Qt::AlignHCenter);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnSim);
    buttons->addWidget(btnNao);
    buttons->addWidget(btnOk);
    buttons->addStretch();
    inner->addLayout(buttons);
}

QString TF_MensagemPadrao::arquivoSomErro() {
    return InstallationSettings::load().errorSoundFile;
}

void TF_MensagemPadrao::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    guarded([this] { FormShow(); });
}

void TF_MensagemPadrao::keyPressEvent(QKeyEvent* event) {
    // An operator at the line acknowledges with Enter; Escape must not dismiss a message unread.
    if (event->key() == Qt::Key_Escape) {
        // Accepted and ended here, because QDialog's own handling of Escape would reject the
        // dialog.
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void TF_MensagemPadrao::FormShow() {
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->geometry().center() - rect().center());
    if (DisparaSomErro) TocarSomErro();
    // Events already queued, such as paint requests, are handled before this returns, so handlers
    // can run inside the show event.
    QCoreApplication::processEvents();
}

// Any failure to read the setting or play the file ends here, so the message is shown without its
// sound.
void TF_MensagemPadrao::TocarSomErro() {
    try {
        playErrorSound(arquivoSomErro());
    } catch (...) {
    }
}

void TF_MensagemPadrao::Preparar(const QString& texto, int tamanhoFonte, bool disparaSom) {
    QFont fonte = lblMsg->font();
    // Zero or a negative size leaves the label's present font size as it is.
    if (tamanhoFonte > 0) fonte.setPointSize(tamanhoFonte);
    lblMsg->setFont(fonte);
    lblMsg->setText(plainTextLines(texto.trimmed()));
    DisparaSomErro = disparaSom;
    btnSim->hide();
    btnNao->hide();
    btnOk->show();
}

namespace {

// The request's caption is not used: the window takes its title from its constructor, so changing
// the caption alone leaves the drawn title as it was.
int mostrarJanela(const DialogRequest& r) {
    TF_MensagemPadrao janela;
    janela.Preparar(r.text, r.fontSize, r.sound);
    return janela.exec();
}

} // namespace

void ExibirMensagemPadrao(const QString& texto, int tamanhoFonte, bool disparaSom) {
    // A static local is initialised once, so the handler is registered on the first call only; the
    // comma expression just supplies a value to store.
    static const bool registered = (registerDialogKind(QStringLiteral("standard"), mostrarJanela), true);
    (void)registered;
    DialogRequest r;
    r.kind = QStringLiteral("standard");
    r.caption = QStringLiteral("Mensagem");
    r.text = texto;
    r.fontSize = tamanhoFonte;
    r.sound = disparaSom;
    showDialog(r);
}

} // namespace korva
