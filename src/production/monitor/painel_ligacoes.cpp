/*
 * Shows a band with one coloured label per link of the running line and decides which status text
 * the line shows. iniciar opens the band, definir then adds or updates links as their states are
 * reported, and limpar empties it; reports outside that span are ignored. The items' order is the
 * order in which links were first seen, and status() follows it when several are down.
 */
#include "painel_ligacoes.h"

#include "platform/logging.h"

#include <QHBoxLayout>
#include <QLabel>

namespace korva {

namespace {

constexpr int kAltura = 30;
constexpr int kFonte = 16;

} // namespace

PainelLigacoes::PainelLigacoes(QWidget* parent) : QFrame(parent) {
    setObjectName(QStringLiteral("pnLigacoes"));
    setFixedHeight(kAltura);
    faixa_ = new QHBoxLayout(this);
    faixa_->setContentsMargins(4, 2, 4, 2);
    faixa_->setSpacing(6);
    auto* titulo = new QLabel(QStringLiteral("Ligações:"), this);
    QFont f = titulo->font();
    f.setPixelSize(kFonte);
    f.setBold(true);
    titulo->setFont(f);
    faixa_->addWidget(titulo);
    // The stretch stays last and keeps the labels to the left: definir inserts at count() - 1,
    // just before it.
    faixa_->addStretch();
    setVisible(false);
}

// A second call while active changes nothing, not even the line's name; limpar has to come first.
// The active flag is set before definir, which would otherwise refuse the database's link.
void PainelLigacoes::iniciar(const QString& linha) {
    if (ativo_) return;
    ativo_ = true;
    linha_ = linha;
    statusLinha_.clear();
    definir(ligacoes::BancoDados, EstadoLigacao::Ligado);
    setVisible(true);
}

void PainelLigacoes::limpar() {
    ativo_ = false;
    // Deleting a label also takes it out of the layout, so the title and the stretch remain for
    // the next start.
    for (Item& i : itens_)
        delete i.rotulo;
    itens_.clear();
    statusLinha_.clear();
    setVisible(false);
}

// Returns whether the band changed. A link first reported down is added and logged without a
// signal; up to Reconectando emits ligacaoPerdida; going on from there to SemConexao repaints and
// logs but does not emit again.
bool PainelLigacoes::definir(const Ligacao& ligacao, EstadoLigacao estado) {
    if (!ativo_) return false;
    auto it = std::find_if(itens_.begin(), itens_.end(), [&](const Item& i) { return i.ligacao == ligacao; });
    if (it == itens_.end()) {
        auto* rotulo = new QLabel(this);
        rotulo->setObjectName(QStringLiteral("lbLigacao"));
        rotulo->setAutoFillBackground(true);
        rotulo->setContentsMargins(8, 0, 8, 0);
        QFont f = rotulo->font();
        f.setPixelSize(kFonte);
        f.setBold(true);
        rotulo->setFont(f);
        // The band never widens the window past a 1024 px screen: a state is cut only when every link of
        // a serial line is down at once with long words.
        rotulo->setMinimumWidth(1);
        faixa_->insertWidget(faixa_->count() - 1, rotulo);
        itens_.append({ligacao, estado, rotulo});
        pintar(itens_.last());
        // A link first seen down was never up: the status line says so, yet nothing was lost.
        if (estado != EstadoLigacao::Ligado)
            qCWarning(lcCycle).noquote()
                << "line" << linha_ << "link" << ligacao.nome << "down:" << textoEstado(estado);
        return true;
    }
    if (it->estado == estado) return false;
    // Taken before the state is overwritten, as it is the old state that tells a loss from a
    // change between two down states.
    const bool perdida = it->estado == EstadoLigacao::Ligado;
    it->estado = estado;
    pintar(*it);
    if (estado == EstadoLigacao::Ligado)
        qCWarning(lcCycle).noquote() << "line" << linha_ << "link" << ligacao.nome << "back";
    else
        qCWarning(lcCycle).noquote() << "line" << linha_ << "link" << ligacao.nome
                                     << "lost:" << textoEstado(estado);
    // Emitted last, so a slot finds the new state and label in place; `it` is not used afterwards,
    // since a slot may change the items.
    if (perdida) emit ligacaoPerdida(ligacao);
    return true;
}

// A link not yet seen counts as down here, whereas algumaFora() and status() look at known links
// alone.
EstadoLigacao PainelLigacoes::estado(const QString& nome) const {
    for (const Item& i : itens_)
        if (i.ligacao.nome == nome) return i.estado;
    return EstadoLigacao::SemConexao;
}

bool PainelLigacoes::algumaFora() const {
    return std::any_of(itens_.begin(), itens_.end(),
                       [](const Item& i) { return i.estado != EstadoLigacao::Ligado; });
}

QString PainelLigacoes::status(const QString& statusLinha) {
    statusLinha_ = statusLinha;
    return status();
}

// The first link down hides the line's own status, which is kept and shows again once every link
// is up. The database, added by iniciar, comes first.
QString PainelLigacoes::status() const {
    for (const Item& i : itens_)
        if (i.estado != EstadoLigacao::Ligado) return textoSemConexao(i.ligacao, i.estado);
    return statusLinha_;
}

QStringList PainelLigacoes::textos() const {
    QStringList r;
    for (const Item& i : itens_)
        r << i.rotulo->text();
    return r;
}

void PainelLigacoes::pintar(Item& item) {
    // Told apart from a few metres by colour as well as by word.
    QColor fundo, letra(Qt::white);
    switch (item.estado) {
    case EstadoLigacao::Ligado:
        fundo = QColor(Qt::green).darker(130);
        break;
    case EstadoLigacao::Reconectando:
        fundo = QColor(255, 165, 0);
        letra = Qt::black;
        break;
    case EstadoLigacao::SemConexao:
        fundo = QColor(204, 0, 0);
        break;
    }
    item.rotulo->setText(item.ligacao.nome + QStringLiteral(": ") + textoEstado(item.estado));
    QPalette p = item.rotulo->palette();
    p.setColor(QPalette::Window, fundo);
    p.setColor(QPalette::WindowText, letra);
    // The Window colour fills the label because definir turned on autoFillBackground.
    item.rotulo->setPalette(p);
    // Laid out at once, so the new word is whole on the next paint.
    faixa_->activate();
}

} // namespace korva
