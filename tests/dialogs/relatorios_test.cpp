/*
 * Checks the header, title and total of the inconsistency report against the plant database, with
 * and without a chosen company and with the plant's clock moved.
 */
#include "dialogs_support.h"

#include "dialogs/U_ProcessarContabilizacaoInconsistencia.h"

#include <QLabel>

using namespace korva;

namespace {

class Relatorios : public PlantaDialogos {
protected:
    // The choice outlasts this query: a report created afterwards shows the company's name.
    void empresa(int codigo) {
        korva::db::Query q;
        q.setSql(QStringLiteral("select pkg_korva.set_empresa(:e)"));
        q.setParam(QStringLiteral("e"), codigo);
        q.open();
    }
};

} // namespace

TEST_F(Relatorios, InconsistencyReportHeaderUnderThePlantsClock) {
    // Three days back, so a report that took its date from the machine's clock would not match the
    // day read from the database below.
    plant.setClockOffsetSeconds(-3 * 86400);
    const QString dia = QString::fromStdString(plant.scalar("select to_char(korva.sysdate(), 'DD/MM/YYYY')"));
    struct Caso {
        int empresa; // 0: none chosen
        QString nome;
    };
    // The case without a company has to come first, as nothing in the loop takes a choice back.
    const Caso casos[] = {{0, QStringLiteral("<Todas>")}, {1, QStringLiteral("FRIGORÍFICO KORVA DEMONSTRAÇÃO LTDA")}};
    for (const Caso& c : casos) {
        if (c.empresa) empresa(c.empresa);
        TF_ProcessarContabilizacaoInconsistencia lista;
        lista.Relatorio.render();
        EXPECT_EQ(lista.Relatorio.headerLines,
                  (QStringList{QStringLiteral("Empresa: ") + c.nome, QStringLiteral("Período: ") + dia +
                                                                        QStringLiteral(" a ") + dia}));
        EXPECT_EQ(lista.Relatorio.title, QStringLiteral("Relação Inconsistências Contabilização"));
        EXPECT_EQ(lista.cxGrid1Rodape->text(), QStringLiteral("Total:0"));
    }
}
