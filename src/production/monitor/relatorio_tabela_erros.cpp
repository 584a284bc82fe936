/*
 * Builds the error code table as a printable report and shows it in a modal preview. The texts are
 * constants in the code, but they travel through the database: the constructor turns them into one
 * select with bound parameters, and reabrir runs it and copies the result into the report's rows.
 * The logo is fetched just before the first printing and then kept. The button's function ties
 * this together: it finds or creates the window's table, refills it, and runs a preview that is
 * destroyed on the way out.
 */
#include "relatorio_tabela_erros.h"

#include "dialogs/U_Preview.h"
#include "platform/installation_settings.h"
#include "plugin/rotinas_banco.h"

#include <QWidget>

namespace korva {

namespace {

// The reading and the sample that several rows below share; changing one of them changes each of
// those rows.
const char* const leitura0003 = "CB1_Balanza = CCCCCCCCCSSSSSSSSSSTPP Peso = 12345g";
const char* const amostra0003 = "CCCCCCCCCSSSSSSSSSSTPP%12345g";

} // namespace

// Built on the first call and kept for the whole process, so the returned reference stays valid.
// The order of the rows here is the order of the printed table, since the constructor numbers them
// by position.
const std::vector<LinhaTabelaErros>& linhasTabelaErros() {
    static const std::vector<LinhaTabelaErros> linhas = {
        {"ERROR_0001", "Não leitura de pré-etiqueta na balança",
         "CB1_Balanza = 0000000000000000000000 Peso = 12345g", "0000000000000000000000%12345g"},
        {"ERROR_0002", "Não leitura de peso na balança", "CB1_Balanza = CCCCCCCCCSSSSSSSSSSTPP Peso = 00000g",
         "CCCCCCCCCSSSSSSSSSSTPP%00000g"},
        {"ERROR_0003", "Peso fora do range ou diferente com o primário", leitura0003, amostra0003},
        {"ERROR_0004", "Código não gerado no encaixotamento (Caixa não existe)", leitura0003, amostra0003},
        {"ERROR_0005", "Código com etiqueta de caixa gerada (Caixa já utilizada)", leitura0003, amostra0003},
        {"ERROR_0006", "Código sem ordem de produção", leitura0003, "CCCCCCCCCSSSSSSSSSSTPP"},
        {"ERROR_0007", "Peso médio não coincide com pesagem", leitura0003, amostra0003},
        {"ERROR_0008", "Peso abaixo do permitido", leitura0003, amostra0003},
        {"ERROR_0009", "Peso acima do permitido", leitura0003, amostra0003},
        {"ERROR_0010", "ERROR_0010: Não leitura de quantidade de peças", leitura0003,
         "CCCCCCCCCSSSSSSSSSST00%12345g"},
        {"ERROR_0011", "Quantidade de peças abaixo do permitido", "", ""},
        {"ERROR_0012", "Quantidade de peças acima do permitido", "", ""},
        {"ERROR_0013", "Quantidade de OP acima do permitido", "", ""},
        {"ERROR_0014", "Linha de produção não está ativa ou não pertence a linha automática", "", ""},
        {"ERROR_0015", "Utilização de peso padrão fora do limite mínimo e máximo permitidos", "", ""},
        {"ERROR_0016", "Item já concluído!", "", ""},
        {"ERROR_0017",
         "Quantidade de peça informada ultrapassou a quantidade restante possível em relação a matéria prima "
         "que entrou na produção!",
         "", ""},
        {"ERROR_0018", "Coleta de amostra não realizada!", "", ""},
        {"ERROR_0019", "Layout de etiqueta com diferença no tamanho de caracteres permitidos.", "", ""},
        {"ERROR_0020", "Caixa selecionada para Coleta de Amostra.", "", ""},
        {"ERROR_0021", "O.P já atingiu a quantidade de peso programada para este produto.", "", ""},
        {"ERROR_0022", "Falta pesar o restante da O.P", "", ""},
        {"ERROR_9992", "Erro na impressão da etiqueta testeira", "", ""},
        {"ERROR_9993", "Erro ao montar estrutura de leitura: Quantidade de tag's divergente", "", ""},
        {"ERROR_9994", "Erro ao buscar nomes da tag's na tabela de parâmetros", "", ""},
        {"ERROR_9995", "Tag referente ao servidor divergente ou não parametrizada", "", ""},
        {"ERROR_9996", "Tag referente ao identificador de leitura divergente ou não parametrizada", "", ""},
        {"ERROR_9997", "Tag referente aos dados da balança divergente ou não parametrizada", "", ""},
        {"ERROR_9998", "Tag referente a confirmação de leitura divergente ou não parametrizada", "", ""},
        {"ERROR_9999", "Erro geral", "", ""},
    };
    return linhas;
}

// The object name is more than a label: doMonitor finds the existing table by it, and with another
// name each call would create a new one.
TRelatorioTabelaErros::TRelatorioTabelaErros(QObject* parent) : QObject(parent) {
    setObjectName(QStringLiteral("ppRListError"));
    // A constant list from dual, its texts bound so that no quoting is needed.
    QStringList partes;
    // One select per row, with the row's index in its parameter names. Row 0 becomes "select 0 as
    // ordem, cast(:c0 as varchar) as codigo, ..." and row 1 uses :c1, :d1, :a1 and :b1. The 30
    // rows therefore give 30 selects and 120 parameters.
    const auto& linhas = linhasTabelaErros();
    for (int i = 0; i < int(linhas.size()); ++i)
        partes << QStringLiteral("select %1 as ordem, cast(:c%1 as varchar) as codigo, "
                                 "cast(:d%1 as varchar) as descricao, cast(:a%1 as varchar) as label1, "
                                 "cast(:b%1 as varchar) as label2 from dual")
                      .arg(i);
    // A union all promises no order of its own, so ordem restores the order of the constant list;
    // the outer select then leaves it out of the result.
    Q_ListError.setSql(QStringLiteral("select codigo, descricao, label1, label2 from (") +
                       partes.join(QStringLiteral(" union all ")) + QStringLiteral(") lista order by ordem"));
    for (int i = 0; i < int(linhas.size()); ++i) {
        // The names must match those placed in the selects above: c for the code, d for the
        // description, a and b for the two samples. The texts hold accented letters, so they are
        // decoded explicitly as UTF-8.
        Q_ListError.setParam(QStringLiteral("c%1").arg(i), QString::fromUtf8(linhas[i].codigo));
        Q_ListError.setParam(QStringLiteral("d%1").arg(i), QString::fromUtf8(linhas[i].descricao));
        Q_ListError.setParam(QStringLiteral("a%1").arg(i), QString::fromUtf8(linhas[i].label1));
        Q_ListError.setParam(QStringLiteral("b%1").arg(i), QString::fromUtf8(linhas[i].label2));
    }

    ppRListError.title = QStringLiteral("Tabela de Erros do PLC / ERP");
    ppRListError.logoVisible = true;
    // The columns pair by position with the three values that reabrir puts in each row; the third
    // one has no title and holds both samples.
    ppRListError.columns = {{QStringLiteral("Código DataMatrix"), 80, Qt::AlignHCenter},
                            {QStringLiteral("Descrição do Erro"), 0, Qt::AlignLeft},
                            {QString(), 220, Qt::AlignHCenter}};
    ppRListError.footerText = InstallationSettings::load().reportMaker;
    ppRListError.pageFormat = QStringLiteral("Página %1 de %2");
    // The logo is fetched through this hook rather than here, so building the table doesn't wait
    // for it.
    ppRListError.beforePrint = [this] { ppRListErrorBeforePrint(); };
}

// Only direct children of the window are searched, so a table belonging to a window nested inside
// this one is not taken by mistake. A new table becomes a child of the window, which deletes it.
TRelatorioTabelaErros& TRelatorioTabelaErros::doMonitor(QWidget* monitor) {
    auto* tabela = monitor ? monitor->findChild<TRelatorioTabelaErros*>(QStringLiteral("ppRListError"),
                                                                      Qt::FindDirectChildrenOnly)
                           : nullptr;
    if (!tabela) tabela = new TRelatorioTabelaErros(monitor);
    return *tabela;
}

// The list is closed before it is opened, so the statement runs again on each call, and the old
// rows are cleared so that a second call doesn't double the table. When both samples are empty, as
// for ERROR_0011, the third cell stays empty; otherwise the two go on separate lines of one cell.
void TRelatorioTabelaErros::reabrir() {
    Q_ListError.close();
    Q_ListError.open();
    ppRListError.rows.clear();
    for (Q_ListError.first(); !Q_ListError.eof(); Q_ListError.next()) {
        const QString label1 = Q_ListError.fieldByName(QStringLiteral("LABEL1")).asString();
        const QString label2 = Q_ListError.fieldByName(QStringLiteral("LABEL2")).asString();
        ppRListError.rows.push_back({Q_ListError.fieldByName(QStringLiteral("CODIGO")).asString(),
                                     Q_ListError.fieldByName(QStringLiteral("DESCRICAO")).asString(),
                                     label1.isEmpty() && label2.isEmpty() ? QString() : label1 + '\n' + label2});
    }
    Q_ListError.first();
}

// The mark is set before the attempt, so a logo that fails to load, or a company without one, is
// not asked for again at the next printing. With logoVisible off the mark stays 0 and a later
// printing may still try.
void TRelatorioTabelaErros::ppRListErrorBeforePrint() {
    if (!ppRListError.logoVisible || ppImage2Tag != 0) return;
    ppImage2Tag = 1;
    try {
        if (const auto logo = LogotipoEmpresa()) ppRListError.logo = *logo;
    } catch (...) {
        // The table is still worth printing without the logo.
    }
}

void btnTabelaErrosExecutar(QWidget* parent) {
    TRelatorioTabelaErros& tabela = TRelatorioTabelaErros::doMonitor(parent);
    tabela.reabrir();
    TF_Preview* preview = new TF_Preview(parent);
    F_Preview = preview;
    // Destroys the preview however Execute ends, an exception included. The global pointer is
    // cleared first, and only if it still names this window, so a preview that replaced it
    // meanwhile keeps its pointer.
    struct Liberar {
        TF_Preview* janela;
        ~Liberar() {
            if (F_Preview == janela) F_Preview = nullptr;
            delete janela;
        }
    } liberar{preview};
    preview->Execute(tabela.ppRListError);
}

} // namespace korva
