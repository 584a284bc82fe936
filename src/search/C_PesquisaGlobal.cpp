/*
 * Runs the query the caller prepared, shows its rows in a modal dialog and returns one value of
 * the row chosen there. Open keeps the statement and its parameter values and puts both back on
 * every exit. A search changes only the WordSearch parameter, while a title click replaces the
 * statement text, so the two combine: a search reruns whichever statement is current, sorted or
 * not. FOrdemTitulo carries the ordering from one click to the next.
 */
#include "C_PesquisaGlobal.h"

#include "platform/dialog_service.h"
#include "platform/errors.h"

#include <QAction>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QRadioButton>
#include <QTableView>

namespace korva {

namespace {

// The caller's parameter values, kept across a change of the statement text.
class ParametrosGuardados {
public:
    explicit ParametrosGuardados(const db::Query& q) {
        for (const QString& nome : q.paramNames())
            valores_.emplace_back(nome, q.paramValue(nome));
    }
    // Names the current statement does not have are skipped, so one saved set fits both the
    // caller's text and a sorted one.
    void restaurar(db::Query& q) const {
        for (const auto& [nome, valor] : valores_)
            if (q.hasParam(nome)) q.setParam(nome, valor);
    }

private:
    std::vector<std::pair<QString, Variant>> valores_;
};

} // namespace

TF_PesquisaGlobal::TF_PesquisaGlobal(QWidget* parent)
    : TF_PesquisaBase(QStringLiteral("F_PesquisaGlobal"), QStringLiteral("B_Localiza"),
                      QStringLiteral("&Localizar"), {}, parent) {
    pnCondicao->hide();
    // The three buttons get a parent of their own because Qt makes radio buttons exclusive among
    // siblings.
    auto* modos = new QWidget(pnPesquisa);
    modos->setObjectName(QStringLiteral("pnModo"));
    RadioConteudo = new QRadioButton(QStringLiteral("Conteúdo"), modos);
    RadioConteudo->setObjectName(QStringLiteral("RadioConteudo"));
    RadioConteudo->setChecked(true);
    RadioIniciado = new QRadioButton(QStringLiteral("Iniciado por"), modos);
    RadioIniciado->setObjectName(QStringLiteral("RadioIniciado"));
    RadioFinalizado = new QRadioButton(QStringLiteral("Finalizado por"), modos);
    RadioFinalizado->setObjectName(QStringLiteral("RadioFinalizado"));
    auto* linha = new QHBoxLayout(modos);
    linha->setContentsMargins(0, 0, 0, 0);
    linha->addWidget(RadioConteudo);
    linha->addWidget(RadioIniciado);
    linha->addWidget(RadioFinalizado);
    linha->addStretch();
    pnPesquisa->layout()->addWidget(modos);
}

// Typing " ana " gives "%ANA%", "ANA%" or "%ANA" according to the mode; an empty text leaves only
// the wildcards, "%%" or "%".
QString TF_PesquisaGlobal::PadraoPesquisa() const {
    const QString texto = Word_Search->text().trimmed().toUpper();
    const QString pct = QStringLiteral("%");
    if (RadioIniciado->isChecked()) return texto + pct;
    if (RadioFinalizado->isChecked()) return pct + texto;
    return pct + texto + pct;
}

Variant TF_PesquisaGlobal::Open() {
    FSqlOriginal = Query.sql();
    FOrdemTitulo.reset();
    // Emptied first, so that after a Cancel GetResults has no values from an earlier call.
    Results.clear();
    const ParametrosGuardados doChamador(Query);
    // Restores from its destructor, so Cancel, a normal return and an exception all pass through
    // it. It is declared after doChamador and therefore destroyed before it, which keeps the
    // reference p valid.
    struct Restaurar {
        TF_PesquisaGlobal* f;
        const ParametrosGuardados& p;
        ~Restaurar() {
            // The caller's statement as it gave it, not the sorted one.
            f->Modelo->substituir([this] {
                f->Query.setSql(f->FSqlOriginal);
                p.restaurar(f->Query);
            });
        }
    } restaurar{this, doChamador};

    Word_Search->clear();
    acPesquisar->setEnabled(WordSearch);
    pnPesquisa->setVisible(WordSearch);
    Modelo->substituir([this] {
        // The text box was just cleared, so the first opening runs with wildcards alone.
        if (WordSearch) Query.setParam(QStringLiteral("WordSearch"), PadraoPesquisa());
        Query.close();
        Query.open();
    });
    FColunas = colunasDaConsulta(Query);
    AjustarGrade();

    if (exec() != QDialog::Accepted) return Variant::null();
    if (LinhaAtual() >= 0)
        for (int i = 0; i < Query.fieldCount(); ++i)
            Results.push_back(Query.field(i).value());
    else
        Results.assign(size_t(Query.fieldCount()), Variant::null());
    if (ResultField < 1 || ResultField > int(Results.size()))
        throw Error(QStringLiteral("Campo de resultado %1 inexistente na pesquisa").arg(ResultField));
    return Results[size_t(ResultField - 1)];
}

Variant TF_PesquisaGlobal::GetResults(int index) const {
    if (index < 1 || index > int(Results.size())) return Variant();
    return Results[size_t(index - 1)];
}

void TF_PesquisaGlobal::ExecutarPesquisa() {
    Modelo->substituir([this] {
        Query.setParam(QStringLiteral("WordSearch"), PadraoPesquisa());
        Query.close();
        Query.open();
    });
    AjustarGrade();
}

void TF_PesquisaGlobal::TituloClicado(int coluna) {
    OrdenarGridPorTitulo(DBGrid1, coluna);
}

void TF_PesquisaGlobal::OrdenarGridPorTitulo(QTableView* grid, int coluna) {
    if (grid != DBGrid1 || !Query.active() || coluna < 0 || coluna >= int(FColunas.size())) return;
    const ColunaPesquisa& c = colunaPorNome(FColunas, FColunas[size_t(coluna)].nome);
    // Descending only when the column is already sorted ascending: clicks on one title go
    // ascending, descending, ascending, and another title starts ascending again.
    const bool descendente = FOrdemTitulo && FOrdemTitulo->nomeReal == c.nomeReal && !FOrdemTitulo->descendente;
    const OrdemPesquisa ordem{c.nomeReal, descendente};
    // The values in force now, including the last WordSearch pattern, not those saved when Open
    // began.
    const ParametrosGuardados parametros(Query);
    const QString anterior = Query.sql();
    try {
        // The caller's statement as a derived table: its own conditions and ordering stay inside it.
        Modelo->substituir([&] {
            // Built from FSqlOriginal and not from the current text, so repeated clicks do not
            // nest one sort inside another.
            Query.setSql(comandoPesquisa(FSqlOriginal, {}, ordem));
            parametros.restaurar(Query);
            Query.open();
        });
    } catch (const std::exception&) {
        DialogRequest r;
        r.kind = QStringLiteral("dialog");
        r.text = QStringLiteral("Erro no filtro!");
        r.icon = DialogIcon::Error;
        showDialog(r);
        Modelo->substituir([&] {
            Query.setSql(anterior);
            parametros.restaurar(Query);
            Query.open();
        });
        AjustarGrade();
        // The dialog's button names hide the silent-abort type's name here.
        class Abort silencio;
        throw silencio;
    }
    // Set only after the sorted statement has opened; a failed sort leaves the previous ordering
    // here, matching the statement put back above.
    FOrdemTitulo = ordem;
    AjustarGrade();
}

} // namespace korva
