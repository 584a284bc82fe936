/*
 * Runs the label job with production entry switched on, against a cloned plant, and checks what it
 * prints, records and undoes. A test takes a job description from lancar, or from etiqueta when no
 * entry is wanted, changes a few fields and passes it to rodar, which waits for the job to end.
 * Only then are the job's result, the captured print data and the plant's rows read, because the
 * job works on its own thread. Operator messages collect in a list the fixture owns, and rodar
 * empties it first, so checks on it concern the latest run.
 */
#include "gera_etiqueta_fixture.h"
#include "platform/cp1252.h"
#include "platform/db/query.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <unistd.h>

namespace korva {
namespace {

// The expected messages break their lines with a bare carriage return, with no line feed after it.
const QString cr = QStringLiteral("\r");

// The field layout's own statement reads the box by its entry; these select it by box number, so the
// entry the job creates is what prints.
const QString sqlPorCaixa = QStringLiteral(
    "select p.codigo_produto, p.descricao, l.numero_caixa, l.peso, l.quantidade, l.data_producao, l.data_validade "
    "from korva_pcp.lote_entrada l join korva_ven.produto p on p.sequencial_produto = l.sequencial_produto "
    "where l.numero_caixa = :NUMERO_CAIXA");

// Several tests count whole tables, so they depend on the clone starting without box entries,
// cancellations or lot account rows.
class LancamentoEtiqueta : public GeraEtiqueta {
protected:
    // The row literals in the tests below come from these values: 12.345 kg, 5 pieces, table 104
    // and station ESTACAO01. A change here has to be carried into those expectations.
    TEtiqueta lancar() {
        TEtiqueta e = etiqueta();
        e.geraLoteEntrada = true;
        e.numeroCaixa = QStringLiteral("CX1");
        e.sequencialProduto = 1;
        e.pesoLiquido = 12.345L;
        e.qtdPC = 5;
        // The time of day is there on purpose: the entry is expected to keep the date alone, so
        // 14:30 here reads back as 00:00:00.
        e.dataProducao = DateTime::fromDate(2026, 3, 5, 14, 30);
        e.dataValidade = DateTime::fromDate(2026, 4, 4, 9, 0);
        e.dataImpressa = DateTime::fromDate(2026, 3, 5, 14, 30);
        e.idTabelaPcp = 104;
        e.idItemTabelaPcp = 1041;
        e.idParametroLote = 1;
        e.tipoMovimento = 10;
        e.especieMovimento = QStringLiteral("PRD");
        e.nomeTerminal = QStringLiteral("ESTACAO01");
        return e;
    }
    // Clears the messages without taking the mutex, so no earlier job may still be running. The
    // wait is checked with EXPECT because ASSERT needs a function returning void; after a timeout
    // the failure is recorded and the unfinished job is still returned.
    std::shared_ptr<TGeraEtiquetaTesteira> rodar(const TEtiqueta& e) {
        mensagens.clear();
        auto job = TGeraEtiquetaTesteira::CriarEtq(e, false);
        EXPECT_TRUE(esperar(job));
        return job;
    }
};

// The path with the optional steps switched on together: two copies, automatic production,
// slaughter lots and shelf. Each copy makes its own entry.
TEST_F(LancamentoEtiqueta, LancamentoCompleto) {
    plant.exec(R"(insert into korva_pec.ordem_compra_gado values (1, 1, '2026-03-04');
                  insert into korva_pec.lote_abate values (1, 1), (2, 1);)");
    PrintCapture capture;
    TEtiqueta e = lancar();
    e.qtdEtiquetas = 2;
    e.geraProducaoAutomatica = true;
    e.PreEtiquetasLeitura = QStringLiteral("ABC");
    e.PreEtiquetaQtdePecas = 5;
    e.PreEtiquetaID = 77;
    e.atualizaLoteAbate = 1;
    // Pairs of slaughter lot and pieces. Lot 1 gives 3 and lot 2 gives 2, which add up to the 5
    // pieces of the box.
    e.listaLoteAbate = {{Variant(1), Variant(3)}, {Variant(2), Variant(2)}};
    e.atualizaPrateleira = true;
    e.tipoPrateleira = QStringLiteral("P");
    auto job = rodar(e);
    EXPECT_TRUE(job->resultado().impressa) << job->resultado().motivo.toStdString();
    const QStringList impressas = etiquetas(capture, 2);
    EXPECT_EQ(impressas[0], QStringLiteral("CX1"));

    const auto linhas = plant.rows(
        "select numero_caixa, data_producao, data_validade, peso, quantidade, producao, peso_padrao_real, "
        "id_processo, id_recipiente_industrial, id_rastreio_origem, id_tabela_pcp, nome_terminal "
        "from korva_pcp.lote_entrada order by id_lote_entrada");
    ASSERT_EQ(linhas.size(), 2u);
    // The four empty strings are, in column order, the standard weight, process, container and
    // trace origin, which this job leaves unset.
    EXPECT_EQ(linhas[0], (std::vector<std::string>{"CX1", "2026-03-05 00:00:00", "2026-04-04 00:00:00", "12.345",
                                                   "5", "1", "", "", "", "", "104", "ESTACAO01"}));
    // The second copy gets a new box number, so the stored number is compared with the printed one
    // and not with a literal.
    EXPECT_EQ(linhas[1][0], impressas[1].toStdString());
    // The PLC string joins the prefix, the pieces in two digits and the weight in grams: 12.345 kg
    // becomes 12345g and 5 becomes 05. The piece count of the box and of the pre-label are both 5,
    // so this row does not show which one was used.
    EXPECT_EQ(plant.rows("select string_plc, mensagem_erro, origem_automatica, id_pre_etiqueta "
                         "from korva_pcp.producao_automatica order by id_producao_automatica")[0],
              (std::vector<std::string>{"ABC%05%12345g", "Gerado Lote Entrada (Saída de Produção)", "0", "77"}));
    // Only the first copy adds the pieces to the slaughter lots.
    EXPECT_EQ(plant.rows("select l.numero_caixa, a.id_lote_abate, a.quantidade_peca "
                         "from korva_pcp.lote_entrada_lote_abate a join korva_pcp.lote_entrada l using (id_lote_entrada) "
                         "order by 2"),
              (std::vector<std::vector<std::string>>{{"CX1", "1", "3"}, {"CX1", "2", "2"}}));
    // Shelves fill order by order: the first box takes order 1, the next order 2, of shelf 1.
    EXPECT_EQ(plant.rows("select i.id_item_prateleira, l.numero_caixa from korva_pcp.item_prateleira i "
                         "join korva_pcp.lote_entrada l using (id_lote_entrada) order by 1"),
              (std::vector<std::vector<std::string>>{{"11", "CX1"}, {"12", impressas[1].toStdString()}}));
    EXPECT_EQ(plant.scalar("select count(*) from korva_pcp.lote_entrada_cancelado"), "0");
}

// Each failure after the entry was made cancels it once, with its reason.
TEST_F(LancamentoEtiqueta, CancelamentosComSeuMotivo) {
    QTemporaryDir dir;
    qputenv("KORVA_SERIAL_DIR", QFile::encodeName(dir.path()));
    // Only slaughter lot 1 exists here, which is what lets case 06 fail on lot 999.
    plant.exec("insert into korva_pec.ordem_compra_gado values (1, 1, '2026-03-04');"
               "insert into korva_pec.lote_abate values (1, 1);");
    // The message lists the parameters with their values and ends with their number, here the two
    // that layout 900's statement names.
    const QString semLinha = QStringLiteral("Etiqueta não impressa, faça a pesagem novamente.Layout (900) ! Parametros: "
                                            "NUMERO_CAIXA = CX1") +
                             cr + QStringLiteral("QUANTIDADE = -1") + cr + QStringLiteral("Total parametros: 2");
    const QString inativo = QStringLiteral("Erro ao Imprimir Etiqueta. Verifique Lay-Out de Impressão !") + cr +
                            QStringLiteral("2 - Etiqueta de caixa por campos!") + cr + cr +
                            QStringLiteral("O Layout Informado(2) encontra-se inativo! Por favor, verifique!");
    // An open query whose only column is sem_id, which is enough to make case 05 fail. The case's
    // lambda holds a shared pointer to it, so it outlives the set-up code.
    auto internas = std::make_shared<db::Query>();
    internas->setSql(QStringLiteral("select 1 as sem_id"));
    internas->open();
    const struct Caso {
        const char* caso;
        std::function<void(TEtiqueta&)> ajuste;
        // SQL run before the case and SQL that reverts it afterwards; an empty string means there
        // is nothing to run.
        const char* preparo;
        const char* desfaz;
        QString motivo; // the whole reason, or its start when it ends in the server's error text
        bool inteiro;
        // Whether the job still reports the label as printed, which is independent of the entry
        // being cancelled.
        bool impressa;
    } casos[] = {
        {"01 prateleira",
         [](TEtiqueta& e) {
             // Row 9001 already carries box number CX1, and with that duplicate the shelf step
             // fails. The label is out by then, so this is the one case that expects both a
             // printed label and a cancelled entry. The entry count further down leaves 9001 out
             // because the case itself put it there.
             e.atualizaPrateleira = true;
             e.tipoPrateleira = QStringLiteral("P");
         },
         "insert into korva_pcp.lote_entrada (id_lote_entrada, numero_caixa, sequencial_produto) "
         "values (9001, 'CX1', 1)",
         "delete from korva_pcp.lote_entrada where id_lote_entrada = 9001", QStringLiteral("01-"), false, true},
        {"02 sem linha", [](TEtiqueta& e) { e.qtdPC = -1; }, "", "", QStringLiteral("02-") + semLinha, true, false},
        {"03 inativo",
         [](TEtiqueta& e) {
             e.idLayoutImpressao = 2;
             e.sqlFixaImpressao = sqlPorCaixa;
         },
         "update korva_ven.layout_exp set ativo = 0 where id_layout_exp = 2",
         "update korva_ven.layout_exp set ativo = 1 where id_layout_exp = 2", QStringLiteral("03-") + inativo, true,
         false},
        {"04 porta",
         [](TEtiqueta& e) {
             e.idLayoutImpressao = 2;
             e.sqlFixaImpressao = sqlPorCaixa;
             // The layout and its statement are good in this case, so the port is the only thing
             // left to fail.
             e.portaImpressora = QStringLiteral("LPT9");
         },
         "", "", QStringLiteral("04-Falha na impressão"), true, false},
        {"05 etiqueta interna", [internas](TEtiqueta& e) { e.Q_EtiquetaInterna = internas; }, "", "",
         QStringLiteral("05-Problemas ao gerar Etiqueta Testeira! ") + cr, false, false},
        {"06 lote de abate",
         [](TEtiqueta& e) {
             e.atualizaLoteAbate = 1;
             // The first pair is valid and the second is not, so the cancellation must leave no
             // pieces behind for lot 1 either.
             e.listaLoteAbate = {{Variant(1), Variant(3)}, {Variant(999), Variant(2)}};
         },
         "", "", QStringLiteral("06-Problemas ao gerar Etiqueta Testeira! ") + cr, false, false},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.caso);
        if (*c.preparo) plant.exec(c.preparo);
        TEtiqueta e = lancar();
        // Applied to a fresh description each time, so one case's changes do not reach the next.
        c.ajuste(e);
        auto job = rodar(e);
        EXPECT_EQ(job->resultado().impressa, c.impressa) << job->resultado().motivo.toStdString();
        const auto motivos = plant.rows("select motivo, numero_caixa from korva_pcp.lote_entrada_cancelado");
        // Exactly one row: a second one would mean the same entry was cancelled twice.
        ASSERT_EQ(motivos.size(), 1u);
        const QString motivo = QString::fromStdString(motivos[0][0]);
        if (c.inteiro)
            EXPECT_EQ(motivo, c.motivo);
        else
            EXPECT_TRUE(motivo.startsWith(c.motivo)) << motivos[0][0];
        EXPECT_EQ(motivos[0][1], "CX1");
        // The entry the job made is gone, with its slaughter-lot pieces and shelf slot.
        EXPECT_EQ(plant.scalar("select count(*) from korva_pcp.lote_entrada where id_lote_entrada <> 9001"), "0");
        EXPECT_EQ(plant.scalar("select count(*) from korva_pcp.lote_entrada_lote_abate"), "0");
        EXPECT_EQ(plant.scalar("select count(*) from korva_pcp.item_prateleira where id_lote_entrada is not null"),
                  "0");
        // A lock still held here would stall the next job, so each case proves it was released and
        // gives it straight back.
        ASSERT_TRUE(TravaEtiqueta().trava.try_lock());
        TravaEtiqueta().trava.unlock();
        if (*c.desfaz) plant.exec(c.desfaz);
        // Emptied so that the single-row check of the next case counts only its own cancellation.
        plant.exec("delete from korva_pcp.lote_entrada_cancelado");
    }
    // The inactive layout told the operator twice: inactive (20), then the generation error (9).
    qunsetenv("KORVA_SERIAL_DIR");
}

TEST_F(LancamentoEtiqueta, LayoutInativoMensagens) {
    // Null has to count as inactive just as 0 does in case 03 above.
    plant.exec("update korva_ven.layout_exp set ativo = null where id_layout_exp = 2");
    TEtiqueta e = etiqueta();
    e.idLayoutImpressao = 2;
    auto job = rodar(e);
    EXPECT_FALSE(job->resultado().impressa);
    // The same refusal is reported twice: first alone in size 20, then in size 9 under a heading
    // that names the layout.
    ASSERT_EQ(mensagens.size(), 2u);
    EXPECT_EQ(mensagens[0].texto, QStringLiteral("O Layout Informado(2) encontra-se inativo! Por favor, verifique!"));
    EXPECT_EQ(mensagens[0].tamanhoFonte, 20);
    EXPECT_TRUE(mensagens[1].texto.startsWith(QStringLiteral("Erro ao Imprimir Etiqueta. Verifique Lay-Out de "
                                                             "Impressão !\r2 - Etiqueta de caixa por campos!\r\r")));
    EXPECT_EQ(mensagens[1].tamanhoFonte, 9);
    // Without geraLoteEntrada a cancellation has nothing to undo.
    EXPECT_EQ(plant.scalar("select count(*) from korva_pcp.lote_entrada_cancelado"), "0");
}

// A reprocessed entry is given back only when this copy retired it.
TEST_F(LancamentoEtiqueta, ReprocessamentoDesfeitoSoQuandoFeito) {
    plant.exec(R"(insert into korva_pcp.lote_entrada (id_lote_entrada, numero_caixa, sequencial_produto, peso)
                  values (9001, 'VELHA', 1, 20);)");
    // The job is to replace entry 9001, which it retires on the way, and then fails at the label,
    // so both flags must return to 0.
    TEtiqueta e = lancar();
    e.reprocessamento = 1;
    e.idLoteAnteriorRep = 9001;
    e.qtdPC = -1; // the label finds no row: "02-"
    rodar(e);
    EXPECT_EQ(plant.scalar("select reprocessamento || '/' || cancelado from korva_pcp.lote_entrada "
                           "where id_lote_entrada = 9001"),
              "0/0");
    // The lot account movement made by retiring the entry has to go as well.
    EXPECT_EQ(plant.scalar("select count(*) from korva_pcp.conta_corrente_lote"), "0");

    // Retired earlier by someone else; this job made no entry, so it leaves it alone.
    plant.exec("select pkg_lote_entrada.reprocessar_lote_entrada(9001)");
    // The label still fails for want of a row and 9001 is still named as the earlier entry; only
    // the entry step is off.
    e.geraLoteEntrada = false;
    rodar(e);
    EXPECT_EQ(plant.scalar("select reprocessamento || '/' || cancelado from korva_pcp.lote_entrada "
                           "where id_lote_entrada = 9001"),
              "1/1");
    EXPECT_EQ(plant.scalar("select count(*) from korva_pcp.conta_corrente_lote"), "1");
}

TEST_F(LancamentoEtiqueta, ClassificacaoFinalDoCracha) {
    QTemporaryDir dir;
    // Rows 1 and 2 share the start ABCD and the date with the job's badge. Row 3 differs in the
    // badge and row 4 in the date, so neither may be marked.
    plant.exec(R"(insert into korva_pec.registro_abate (id_registro_abate, codigo_empresa, cracha, data_abate, imprimiu)
                  values (1, 1, 'ABCD01', '2026-03-04', null), (2, 1, 'ABCD02', '2026-03-04', null),
                         (3, 1, 'ABCX01', '2026-03-04', null), (4, 1, 'ABCD03', '2026-03-05', null);)");
    TEtiqueta e = etiqueta();
    e.idLayoutImpressao = 2;
    e.sqlFixaImpressao = sqlPorCaixa;
    e.portaImpressora = dir.filePath(QStringLiteral("porta"));
    e.setaImpressaoClassificacaoFinalRastreabilidade = true;
    e.cracha = QStringLiteral("ABCD99");
    // The 15:00 must not matter: the rows hold plain dates and still have to match.
    e.dataAbate = DateTime::fromDate(2026, 3, 4, 15, 0);
    e.codigoEmpresa = 1;
    rodar(e);
    // concat turns null into nothing, so 3:: means that neither mark is set on row 3.
    const char* estado = "select string_agg(concat(id_registro_abate, ':', imprimiu, ':', segunda_via), ' ' "
                         "order by id_registro_abate) from korva_pec.registro_abate";
    EXPECT_EQ(plant.scalar(estado), "1:1: 2:1: 3:: 4::");
    // A second copy sets the other mark on the same two rows and leaves the first mark in place.
    e.seta2ViaImpressa = true;
    e.idLoteEntrada = 55;
    rodar(e);
    EXPECT_EQ(plant.scalar(estado), "1:1:1 2:1:1 3:: 4::");
}

// The second layout prints after the first, and only when the first printed.
TEST_F(LancamentoEtiqueta, SegundoLayout) {
    // This statement has no quantity condition, so layout 901 would find a row even with -1
    // pieces. Its silence in the last run therefore comes from the first layout's failure.
    plant.exec(R"(insert into korva_ven.layout_exp (id_layout_exp, descricao, ativo, novo_layout, sql, layout_etiqueta)
                  values (901, 'Segunda', 1, 1, 'select cast(:NUMERO_CAIXA as text) numero_caixa', '2a <<NUMERO_CAIXA>>'))");
    PrintCapture capture;
    TEtiqueta e = etiqueta();
    e.idLayoutImpressaoSecundaria = 901;
    EXPECT_TRUE(rodar(e)->resultado().impressa);
    EXPECT_EQ(etiquetas(capture, 2), (QStringList{"123", "2a 123"}));

    e.idLayoutImpressaoSecundaria = 0.9; // none
    EXPECT_TRUE(rodar(e)->resultado().impressa);
    EXPECT_EQ(etiquetas(capture, 1), QStringList{"123"});

    e.idLayoutImpressaoSecundaria = 901;
    e.qtdPC = -1; // the first finds no row
    EXPECT_FALSE(rodar(e)->resultado().impressa);
    // The wait also catches a stray second label from the 0.9 run, since that run read only one.
    EXPECT_EQ(capture.nextJob(1500), std::nullopt);
}

// A field layout with a Unicode item goes out as one text, decoded, without a label file.
TEST_F(LancamentoEtiqueta, LayoutDeCamposUnicode) {
    QTemporaryDir dir;
    // With novo_layout 0 the label is built from records and their items, not from a template
    // text. The U item is hexadecimal, four digits per character with the low byte first: C700
    // prints as Ç and AC20 as €.
    plant.exec(R"(insert into korva_ven.layout_exp (id_layout_exp, descricao, ativo, novo_layout, sql)
                  values (950, 'Unicode', 1, 0,
                          'select cast(:NUMERO_CAIXA as text) numero_caixa, ''C700E3006F00AC20'' nome');
                  insert into korva_ven.layout_exp_registro values (951, 950, 1, 0), (952, 950, 2, 0);
                  insert into korva_ven.layout_exp_campo (id_layout_exp_campo, id_layout_exp_registro, ordem, tipo,
                                                          conteudo, elimina_espaco_vazio)
                  values (1, 951, 1, 'C', '^XA^FD', 0), (2, 951, 2, 'V', 'numero_caixa', 0),
                         (3, 952, 1, 'U', 'nome', 0), (4, 952, 2, 'C', '^XZ', 0);)");
    TEtiqueta e = etiqueta();
    e.idLayoutImpressao = 950;
    e.numeroCaixa = QStringLiteral("uni1");
    e.portaImpressora = dir.filePath(QStringLiteral("porta"));
    auto job = rodar(e);
    EXPECT_TRUE(job->resultado().impressa) << job->resultado().motivo.toStdString();
    QFile f(e.portaImpressora);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // The two records are joined without a break and one line end closes the text, which reaches
    // the port as UTF-8.
    EXPECT_EQ(f.readAll(), QStringLiteral("^XA^FDuni1Ção€^XZ\r\n").toUtf8());
    EXPECT_FALSE(job->Impressaodll);
    const QString pasta = QDir::tempPath() + QStringLiteral("/KORVA-") + QString::number(::getuid());
    EXPECT_TRUE(QDir(pasta).entryList({QStringLiteral("etiqueta_uni1*")}).isEmpty());
}

// A field layout through the spooler goes, as the file is, to the current printer.
TEST_F(LancamentoEtiqueta, LayoutDeCamposPeloSpool) {
    // The job goes to the current printer, so the rig's queue is selected first and deselected at
    // the end.
    cups::setCurrentPrinter(PrintCapture::queueName());
    PrintCapture capture;
    TEtiqueta e = etiqueta();
    e.usaSpoolImpressora = true;
    e.idLayoutImpressao = 2;
    e.numeroCaixa = QStringLiteral("spool1");
    e.sqlFixaImpressao = QStringLiteral(
        "select '1001' codigo_produto, 'Contra-filé' descricao, cast(:numero_caixa as text) numero_caixa, "
        "cast(1.5 as numeric) peso, timestamp '2026-02-01 00:00' data_producao, "
        "timestamp '2026-03-03 00:00' data_validade");
    auto job = rodar(e);
    EXPECT_TRUE(job->resultado().impressa) << job->resultado().motivo.toStdString();
    // Here each record keeps its own line end, and the text is encoded in code page 1252.
    EXPECT_EQ(capture.nextJob(), cp1252::encode(QStringLiteral("PRODUTO: 1001 - Contra-filé\r\n"
                                                               "CAIXA     spool1\r\n"
                                                               "PESO LIQ: 1,500 KG\r\n"
                                                               "PROD: 01/02/2026 VAL: 03/03/2026\r\n")));
    cups::setCurrentPrinter(QString());
}

// The connection dies while the job runs: the entry step tells the operator, the job ends, the flag
// is set and the lock is free.
TEST_F(LancamentoEtiqueta, BancoPerdidoNoMeioDoTrabalho) {
    // Read before the job starts, while the connection that is about to be killed still answers.
    const std::string pid = std::to_string(PQbackendPID(handle.get()));
    TEtiqueta e = lancar();
    // Replaces the recording callback. It runs on the job's thread and uses plant there, which
    // works because the test thread only polls for the end meanwhile. The references it captures
    // stay valid because rodar waits.
    e.janela.BarraStatus = [&](const QString&, bool inicio) {
        if (inicio) plant.exec("select pg_terminate_backend(" + pid + ")");
    };
    auto job = rodar(e);
    EXPECT_TRUE(job->processoTerminado());
    EXPECT_FALSE(job->resultado().impressa);
    // One message only: the job stops at the entry step and does not go on to report a label
    // failure too.
    ASSERT_EQ(mensagens.size(), 1u);
    EXPECT_TRUE(mensagens[0].texto.startsWith(QStringLiteral("Problemas ao gerar Etiqueta Testeira! \r")))
        << mensagens[0].texto.toStdString();
    EXPECT_EQ(mensagens[0].tamanhoFonte, 12);
    ASSERT_TRUE(TravaEtiqueta().trava.try_lock());
    TravaEtiqueta().trava.unlock();
    // plant has a connection of its own, so it can still confirm that no half-made entry remains.
    EXPECT_EQ(plant.scalar("select count(*) from korva_pcp.lote_entrada"), "0");
}

} // namespace
} // namespace korva
