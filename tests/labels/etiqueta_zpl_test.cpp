/*
 * Exercises ImprimirEtiquetaZPL against a private database: it loads a layout by its id, runs the
 * layout's statement with the list's parameters, fills the template of the chosen resolution for
 * each row and sends the result to a port or a CUPS queue. Most tests give a plain file as the
 * port and read it back; the others capture real print jobs. Failures arrive as the message of an
 * Error, and a trigger counts how often the layout is marked as used.
 */
#include "banco_adotado.h"
#include "labels/etiqueta_zpl.h"
#include "platform/cups_printer.h"
#include "platform/db/database.h"
#include "platform/db/pq_handles.h"
#include "platform/errors.h"
#include "print_capture.h"
#include "printers.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace korva {
namespace {

using test::PrintCapture;

// The id of the layout that SetUp inserts, and the default of imprimir().
constexpr double idTeste = 900;

// A private plant with one template layout of its own, the workstation ESTACAO01 of company 1, and a
// count of the layout uses the routine records.
class EtiquetaZpl : public test::BancoAdotado {
protected:
    // The printer choice and ClientName belong to the whole process, so both are set here for
    // every test instead of trusting what an earlier one left.
    void SetUp() override {
        ASSERT_TRUE(PrintCapture::available()) << "the CUPS rig is not running (tests/rig/start-cups.sh)";
        cups::setCurrentPrinter(QString());
        qputenv("ClientName", "ESTACAO01");
        BancoAdotado::SetUp();
        pq::exec(handle.get(), "select pkg_korva.set_empresa(1)");
        // The statement returns LINHAS rows, numbered in the box number: with 123 and 2 they are
        // "123-1" and "123-2". Each template starts with its own resolution, so the output tells
        // which one was used. The trigger fires only for updates that set data_utilizacao, so the
        // helpers below can change the layout without being counted.
        plant.exec(R"(
            create table uso_layout (id_layout_exp numeric);
            create function conta_uso() returns trigger language plpgsql as
                $f$ begin insert into uso_layout values (new.id_layout_exp); return new; end $f$;
            create trigger conta_uso after update of data_utilizacao on korva_ven.layout_exp
                for each row execute function conta_uso();
            insert into korva_ven.layout_exp (id_layout_exp, descricao, ativo, novo_layout, sql,
                                              layout_etiqueta, layout_etiqueta_300dpi, layout_etiqueta_600dpi)
            values (900, 'Teste', 1, 1,
                    $s$select concat(cast(:NUMERO_CAIXA as text), '-', n) numero_caixa, '4100' texto_hex
                         from generate_series(1, cast(:LINHAS as integer)) n$s$,
                    '203 <<NUMERO_CAIXA>>', '300 <<NUMERO_CAIXA>>', '600 <<NUMERO_CAIXA>>');)");
        // These defaults give one row, "123-1"; tests that need another count change LINHAS.
        parametros.Add(QStringLiteral("NUMERO_CAIXA"), QStringLiteral("123"), tipo_dados::texto);
        parametros.Add(QStringLiteral("LINHAS"), 1, tipo_dados::inteiro);
    }
    void TearDown() override {
        BancoAdotado::TearDown();
        qunsetenv("ClientName");
    }

    // Replaces the three templates of layout 900. The word "null" is written as an SQL null; other
    // text goes between $t$ marks, so quotes in a template need no escaping.
    void modelos(const std::string& zpl203, const std::string& zpl300, const std::string& zpl600) {
        const auto texto = [](const std::string& s) { return s == "null" ? s : "$t$" + s + "$t$"; };
        plant.exec("update korva_ven.layout_exp set layout_etiqueta = " + texto(zpl203) +
                   ", layout_etiqueta_300dpi = " + texto(zpl300) +
                   ", layout_etiqueta_600dpi = " + texto(zpl600) + " where id_layout_exp = 900");
    }
    // The value goes into the statement as it is, so callers pass SQL: "'3'" with its quotes, or
    // "null".
    void resolucaoDaEstacao(const std::string& valor) {
        plant.exec("update korva_pcp.parametro_balanca set resolucao_impressora_zebra = " + valor +
                   " where estacao = 'ESTACAO01'");
    }
    int usos() { return std::stoi(plant.scalar("select count(*) from uso_layout")); }

    // The file does not exist until something is sent, which is how enviado() tells "nothing sent"
    // from an empty label. A later print replaces the content, so loops can compare one label at a
    // time.
    QString porta() const { return dir.filePath(QStringLiteral("porta")); }
    QByteArray enviado() const {
        QFile f(porta());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<nada enviado>");
    }
    // The message the routine raises, or "" when it returns true.
    QString imprimir(const QString& resolucao, const QString& sqlFixa = QString(), double id = idTeste) {
        // A false result becomes the text "false", so comparing with an empty string fails both
        // when the routine raises an Error and when it returns false.
        try {
            return parametros.ImprimirEtiquetaZPL(porta(), sqlFixa, resolucao, id) ? QString()
                                                                                   : QStringLiteral("false");
        } catch (const Error& e) {
            return e.message();
        }
    }

    QTemporaryDir dir;
    TParametrosEtiquetaList parametros;
};

// Add returns the position of the new item, and GetParam the stored item itself, not a copy. The
// whole name must match: "PESO_BRUTO" does not find "Peso" and gives null.
TEST(ParametrosEtiquetaList, GetParamIgnoraCaixaEGuardaOsItens) {
    TParametrosEtiquetaList lista;
    EXPECT_EQ(lista.Add(std::make_unique<TParametrosEtiqueta>(TParametrosEtiqueta{
                  QStringLiteral("NUMERO_CAIXA"), QStringLiteral("77"), tipo_dados::texto})),
              0);
    EXPECT_EQ(lista.Add(QStringLiteral("Peso"), 1.5, tipo_dados::real), 1);
    ASSERT_NE(lista.GetParam(QStringLiteral("numero_caixa")), nullptr);
    EXPECT_EQ(lista.GetParam(QStringLiteral("numero_caixa"))->valor.toString(), QStringLiteral("77"));
    EXPECT_EQ(lista.GetParam(QStringLiteral("PESO")), lista[1]);
    EXPECT_EQ(lista.GetParam(QStringLiteral("PESO_BRUTO")), nullptr);
    EXPECT_EQ(lista.Get(0)->tipoDados, tipo_dados::texto);
    EXPECT_EQ(lista.Count(), 2);
}

TEST_F(EtiquetaZpl, SemLinhasNaoImprimeNemRegistraUso) {
    // GetParam points into the list, so the assignment changes what is bound. With 0 the series
    // from 1 to 0 has no rows; the routine still returns true.
    parametros.GetParam(QStringLiteral("LINHAS"))->valor = 0;
    EXPECT_EQ(imprimir(QStringLiteral("1")), QString());
    EXPECT_EQ(enviado(), "<nada enviado>");
    EXPECT_EQ(usos(), 0);
}

TEST_F(EtiquetaZpl, UmaEtiquetaPorLinhaComUsoRegistradoEmCada) {
    parametros.GetParam(QStringLiteral("LINHAS"))->valor = 2;
    PrintCapture capture;
    EXPECT_TRUE(
        parametros.ImprimirEtiquetaZPL(QStringLiteral("GENERIC"), QString(), QStringLiteral("1"), idTeste));
    // The rig's capture files may land out of order; one label per line is what this checks.
    std::vector<std::optional<QByteArray>> impressas{capture.nextJob(), capture.nextJob()};
    // A job that did not arrive is an empty optional, which sorts first and makes the comparison
    // fail without being dereferenced.
    std::sort(impressas.begin(), impressas.end());
    // Jobs sent to a queue carry the template's bytes alone; the "\r\n" seen in the other tests is
    // added when writing to a port.
    const std::vector<std::optional<QByteArray>> esperadas{QByteArray("203 123-1"), QByteArray("203 123-2")};
    EXPECT_EQ(impressas, esperadas);
    EXPECT_EQ(usos(), 2);
}

// A placeholder is filled only when written in the column's exact case; then every case of it is.
TEST_F(EtiquetaZpl, MarcadoresNaCaixaExataDaColuna) {
    // The statement names its columns in lower case, yet the upper-case marker is the one that
    // counts. With UNICODE in front, the value is read as hexadecimal UTF-16, low byte first: 4100
    // is the bytes 41 00, which is U+0041, "A". Without it the digits are printed as they are.
    const struct {
        const char* modelo;
        const char* esperado;
    } casos[] = {
        {"A<<numero_caixa>>B", "A<<numero_caixa>>B"},
        {"<<NUMERO_CAIXA>>/<<numero_caixa>>/<<Numero_Caixa>>", "123-1/123-1/123-1"},
        {"<<UNICODE TEXTO_HEX>>/<<TEXTO_HEX>>", "A/4100"},
        {"<<TEXTO_HEX>> <<unicode texto_hex>>", "4100 <<unicode texto_hex>>"},
        {"<<UNICODE TEXTO_HEX>> <<unicode texto_hex>>", "A A"},
    };
    for (const auto& c : casos) {
        // The other two templates can stay empty, since only the one of the resolution asked for
        // is checked.
        modelos(c.modelo, "", "");
        EXPECT_EQ(imprimir(QStringLiteral("1")), QString());
        EXPECT_EQ(enviado(), QByteArray(c.esperado) + "\r\n") << c.modelo;
    }
}

// Resolution "1" takes the 203 dpi template, "2" the 300 dpi one and "3" the 600 dpi one.
TEST_F(EtiquetaZpl, ModeloDaResolucaoInformada) {
    const struct {
        const char* resolucao;
        const char* esperado; // sent, or the message raised
    } casos[] = {
        {"1", "203 123-1\r\n"},
        {"2", "300 123-1\r\n"},
        {"3", "600 123-1\r\n"},
    };
    for (const auto& c : casos) {
        EXPECT_EQ(imprimir(QString::fromLatin1(c.resolucao)), QString());
        EXPECT_EQ(enviado(), QByteArray(c.esperado)) << c.resolucao;
    }
}

// Blanks and null count as empty alike. In each case the other two templates hold text, so the
// message must come from the resolution asked for and no other template may step in.
TEST_F(EtiquetaZpl, ModeloVazioDaResolucao) {
    const struct {
        const char* zpl203;
        const char* zpl300;
        const char* zpl600;
        const char* resolucao;
        const char* mensagem;
    } casos[] = {
        {" ", "x", "x", "1",
         "O campo Código ZPL 203 dpi do Layout Etiqueta (900) está vazio. Por favor verifique."},
        {"x", "  ", "x", "2",
         "O campo Código ZPL 300 dpi do Layout Etiqueta (900) está vazio. Por favor verifique."},
        {"x", "x", "null", "3",
         "O campo Código ZPL 600 dpi do Layout Etiqueta (900) está vazio. Por favor verifique."},
    };
    for (const auto& c : casos) {
        modelos(c.zpl203, c.zpl300, c.zpl600);
        EXPECT_EQ(imprimir(QString::fromLatin1(c.resolucao)), QString::fromUtf8(c.mensagem));
    }
    // Checked once after the loop: the file was never created, so no case sent anything.
    EXPECT_EQ(enviado(), "<nada enviado>");
    EXPECT_EQ(usos(), 0);
}

// A code outside 1 to 3 selects no template. That is no error: nothing reaches the port, the
// routine returns true, and the row still counts as a use.
TEST_F(EtiquetaZpl, ResolucaoOutraDaModeloVazioQueNaoEnviaNada) {
    EXPECT_EQ(imprimir(QStringLiteral("4")), QString());
    EXPECT_EQ(enviado(), "<nada enviado>");
    EXPECT_EQ(usos(), 1);
}

// An empty resolution makes the routine take the one stored for the workstation. A stored null
// behaves like an unknown code and sends nothing.
TEST_F(EtiquetaZpl, ResolucaoDaEstacao) {
    const struct {
        const char* valor;
        const char* esperado;
    } casos[] = {{"'3'", "600 123-1\r\n"}, {"'2'", "300 123-1\r\n"}, {"null", "<nada enviado>"}};
    for (const auto& c : casos) {
        // The last case expects no file, and the label of the case before it would otherwise still
        // be there.
        QFile::remove(porta());
        resolucaoDaEstacao(c.valor);
        EXPECT_EQ(imprimir(QString()), QString()) << c.valor;
        EXPECT_EQ(enviado(), QByteArray(c.esperado)) << c.valor;
    }
}

// ESTACAO01 is set to 600 dpi so that using its row by mistake would show. A workstation without a
// row falls back to 203 dpi, unlike one whose row holds null.
TEST_F(EtiquetaZpl, EstacaoSemParametrosUsa203) {
    resolucaoDaEstacao("'3'");
    qputenv("ClientName", "OUTRA_ESTACAO");
    EXPECT_EQ(imprimir(QString()), QString());
    EXPECT_EQ(enviado(), "203 123-1\r\n");
}

TEST_F(EtiquetaZpl, LayoutInexistenteOuDeCampos) {
    EXPECT_EQ(imprimir(QStringLiteral("1"), QString(), 12345),
              QStringLiteral("Layout Etiqueta (12345) não localizado. Por favor verifique."));
    EXPECT_EQ(imprimir(QStringLiteral("1"), QString(), 2),
              QStringLiteral("Layout Etiqueta (2) não localizado. Por favor verifique."));
}

// The layout's own command is checked even when a fixed statement would replace it, and blanks
// alone count as empty.
TEST_F(EtiquetaZpl, ComandoDoLayoutVazioMesmoComSqlFixa) {
    plant.exec("update korva_ven.layout_exp set sql = '  ' where id_layout_exp = 900");
    EXPECT_EQ(
        imprimir(QStringLiteral("1"), QStringLiteral("select '1' numero_caixa")),
        QStringLiteral("O campo Comando SQL do Layout Etiqueta (900) está vazio. Por favor verifique."));
}

// Parameter names match whatever their case: ":Sufixo" finds "sufixo", and 'F' with 'Z' gives
// "FZ". NUMERO_CAIXA and LINHAS stay in the list unused, which is no error.
TEST_F(EtiquetaZpl, SqlFixaSubstituiOComando) {
    parametros.Add(QStringLiteral("sufixo"), QStringLiteral("Z"), tipo_dados::texto);
    EXPECT_EQ(imprimir(QStringLiteral("1"),
                       QStringLiteral("select concat('F', cast(:Sufixo as text)) numero_caixa")),
              QString());
    EXPECT_EQ(enviado(), "203 FZ\r\n");
}

// The reverse of an unused parameter: a name in the statement that the list lacks stops the
// routine before anything is sent. ":numero_caixa" is found, so the message names PESO.
TEST_F(EtiquetaZpl, ParametroNaoPrevisto) {
    EXPECT_EQ(
        imprimir(QStringLiteral("1"), QStringLiteral("select :numero_caixa numero_caixa where :PESO > 0")),
        QStringLiteral("Parâmetro (PESO) informado no SQL do Layout de Etiqueta (900) não previsto na "
                       "Rotina de Impressão"));
    EXPECT_EQ(enviado(), "<nada enviado>");
}

// The text "duas" cannot become an integer. The message quotes the parameter, its value and the
// number of its type, 3 for inteiro.
TEST_F(EtiquetaZpl, ValorQueNaoServeAoTipo) {
    parametros.GetParam(QStringLiteral("LINHAS"))->valor = QStringLiteral("duas");
    EXPECT_EQ(imprimir(QStringLiteral("1")),
              QStringLiteral("Atenção Problemas no parâmetro LINHAS com valor duas e tipo de dados 3"));
}

TEST_F(EtiquetaZpl, ValoresConvertidosAoTipoDoParametro) {
    // A list of its own, so every value bound here comes from the lines below.
    TParametrosEtiquetaList lista;
    lista.Add(QStringLiteral("QTD"), QStringLiteral("2,4"), tipo_dados::inteiro);
    lista.Add(QStringLiteral("PESO"), QStringLiteral("1,5"), tipo_dados::real);
    lista.Add(QStringLiteral("DATA"), QStringLiteral("02/01/2026 10:30"), tipo_dados::dataHora);
    lista.Add(QStringLiteral("CAIXA"), 42, tipo_dados::texto);
    lista.Add(QStringLiteral("NADA"), Variant::null(), tipo_dados::real);
    // Traced: "2,4" becomes the integer 2, and plus 1 gives 3; "1,5" is read with a decimal comma,
    // and doubled gives 3, printed without decimals. The date is read day first, so 02/01/2026 is
    // 2 January. The number 42 is bound as text, and the null value reaches SQL as null, which
    // coalesce turns into "nulo".
    modelos("<<QTD>>|<<PESO>>|<<DATA>>|<<CAIXA>>|<<NADA>>", "", "");
    EXPECT_TRUE(lista.ImprimirEtiquetaZPL(
        porta(),
        QStringLiteral("select cast(:QTD as integer) + 1 qtd, cast(:PESO as numeric) * 2 peso, "
                       "to_char(cast(:DATA as timestamp), 'YYYY-MM-DD HH24:MI') data, :CAIXA caixa, "
                       "coalesce(cast(:NADA as text), 'nulo') nada"),
        QStringLiteral("1"), idTeste));
    EXPECT_EQ(enviado(), "3|3|2026-01-02 10:30|42|nulo\r\n");
}

// The port's folder does not exist, so opening it fails at the first of two rows. The error leaves
// the routine there, and no use is recorded.
TEST_F(EtiquetaZpl, FalhaDaPortaInterrompeAsLinhas) {
    parametros.GetParam(QStringLiteral("LINHAS"))->valor = 2;
    const QString semPasta = dir.filePath(QStringLiteral("nao/existe"));
    try {
        parametros.ImprimirEtiquetaZPL(semPasta, QString(), QStringLiteral("1"), idTeste);
        // Reached only when nothing was raised; without it a silent success would pass.
        FAIL() << "no error";
    } catch (const Error& e) {
        EXPECT_EQ(e.message(), "Problemas ao abrir conexão com a porta " + semPasta + " da impressora !");
    }
    EXPECT_EQ(usos(), 0);
}

// The demo plant's rejected-box layout, the station's resolution and the rig's GENERIC queue.
TEST_F(EtiquetaZpl, LayoutDaPlantaDemonstracaoChegaAImpressora) {
    TParametrosEtiquetaList lista;
    lista.Add(QStringLiteral("NUMERO_CAIXA"), QStringLiteral("00001234001"), tipo_dados::texto);
    lista.Add(QStringLiteral("CODIGO_EMPRESA"), 1.0, tipo_dados::real);
    lista.Add(QStringLiteral("PESO"), 20.5, tipo_dados::real); // not used by the statement
    // The label prints the database's time to the minute. The clock is read before and after
    // printing and either text is accepted, since the minute may turn in between.
    const std::string agora = "select to_char(korva.sysdate(), 'DD/MM/YYYY HH24:MI')";
    const std::string antes = plant.scalar(agora);
    PrintCapture capture;
    // The lower-case name still finds the GENERIC queue, and the empty resolution leaves the
    // choice to the station's parameters.
    EXPECT_TRUE(lista.ImprimirEtiquetaZPL(QStringLiteral("generic"), QString(), QString(), 3));
    const std::string depois = plant.scalar(agora);
    const auto esperado = [](const std::string& dataHora) {
        return QString::fromUtf8("^XA\n"
                                 "^CI28\n"
                                 "^FO30,30^A0N,40,40^FDCAIXA REJEITADA^FS\n"
                                 "^FO30,90^A0N,28,28^FDFrigorífico Korva Demonstração Ltda^FS\n"
                                 "^FO30,130^A0N,28,28^FD%1^FS\n"
                                 "^FO30,180^BY2^BCN,90,Y,N,N^FD00001234001^FS\n"
                                 "^XZ\n")
            .arg(QString::fromStdString(dataHora))
            .toUtf8();
    };
    const auto job = capture.nextJob();
    ASSERT_TRUE(job.has_value());
    EXPECT_TRUE(*job == esperado(antes) || *job == esperado(depois)) << job->toStdString();
    EXPECT_FALSE(
        plant.scalar("select data_utilizacao from korva_ven.layout_exp where id_layout_exp = 3").empty());
}

// Product names such as "COXA~SOBRECOXA" and values made to end the label or cancel the printer's queue
// stay field data in the demo plant's box layout at every resolution, byte for byte.
TEST_F(EtiquetaZpl, CircunflexoETilNosValoresDoLayoutDaPlantaDemonstracao) {
    // The fixed statement supplies the values, while the template comes from layout 1 of the
    // plant. Only the first two fields receive ^ or ~.
    const QString sql = QStringLiteral(
        "select 'Korva ^XZ^XA~JA' empresa, '45^FS' sif, '1001' codigo_produto, "
        "'COXA~SOBRECOXA' descricao_produto, '12,500' peso_liquido, '0,600' tara, 4 pecas, "
        "'01/02/2026' data_producao, '03/03/2026' data_validade, '000123_45' numero_caixa");
    const char* colunas[] = {"layout_etiqueta", "layout_etiqueta_300dpi", "layout_etiqueta_600dpi"};
    // The resolution code is r + 1, so the columns must stay in the order 203, 300, 600 dpi.
    for (int r = 0; r < 3; ++r) {
        const QString modelo = QString::fromStdString(plant.scalar(
            std::string("select ") + colunas[r] + " from korva_ven.layout_exp where id_layout_exp = 1"));
        // The replacements below do nothing when their text is absent, so a changed template
        // should stop the test here.
        ASSERT_TRUE(modelo.contains(QStringLiteral("^FD<<CODIGO_PRODUTO>> <<DESCRICAO_PRODUTO>>^FS")));
        // Built from the plant's own template by replacing whole fields, so everything around them
        // is compared too, whatever each resolution's positions are.
        QString esperado = modelo;
        // 5E is the code of ^ and 7E that of ~, so "^XZ^XA~JA" prints as text instead of ending
        // the label.
        esperado.replace(QStringLiteral("^FD<<EMPRESA>> - SIF <<SIF>>^FS"),
                         QStringLiteral("^FH^FDKorva _5EXZ_5EXA_7EJA - SIF 45_5EFS^FS"));
        esperado.replace(QStringLiteral("^FD<<CODIGO_PRODUTO>> <<DESCRICAO_PRODUTO>>^FS"),
                         QStringLiteral("^FH^FD1001 COXA_7ESOBRECOXA^FS"));
        esperado.replace(QStringLiteral("^FDPeso liquido: <<PESO_LIQUIDO>> kg  Tara: <<TARA>> kg  Pecas: <<PECAS>>^FS"),
                         QStringLiteral("^FDPeso liquido: 12,500 kg  Tara: 0,600 kg  Pecas: 4^FS"));
        esperado.replace(QStringLiteral("^FDProducao: <<DATA_PRODUCAO>>  Validade: <<DATA_VALIDADE>>^FS"),
                         QStringLiteral("^FDProducao: 01/02/2026  Validade: 03/03/2026^FS"));
        // This field gets no ^FH, as its value has neither ^ nor ~, so the underscore is plain
        // text and must stay.
        esperado.replace(QStringLiteral("^FD<<NUMERO_CAIXA>>^FS"), QStringLiteral("^FD000123_45^FS"));
        // A marker left over means that one of the replacements above no longer matches the
        // template.
        ASSERT_FALSE(esperado.contains(QStringLiteral("<<")));

        // Removes the label of the previous resolution, so a run that sends nothing cannot be
        // taken for one that did.
        QFile::remove(porta());
        // The statement has no parameters, so an empty list is enough.
        TParametrosEtiquetaList vazia;
        EXPECT_TRUE(vazia.ImprimirEtiquetaZPL(porta(), sql, QString::number(r + 1), 1));
        EXPECT_EQ(enviado(), esperado.toUtf8() + "\r\n") << colunas[r];
    }
}

} // namespace
} // namespace korva
