/*
 * Checks how a box gets its production order and the data that hangs on it: limits, dates,
 * validity, lot parameter and, once the entry is written, the closing of the order item. A test
 * arranges rows through `plant`, starts a box with `novaCaixa` and runs the rule steps, which
 * share the box `cx` and leave their results or an ERROR code there. The steps build on each
 * other: the order search comes before the details, and both before the weight rules and the
 * entry. A refused box is told by `cx.vERRO`, while input the rules cannot work with throws
 * `Error`.
 */
#include "regras_caixa_fixture.h"

#include "production/ciclo/erros_producao.h"
#include "production/ciclo/ordem_produto.h"
#include "production/ciclo/registros_producao.h"
#include "production/ciclo/tara_peso.h"

#include "platform/errors.h"

using namespace korva;

namespace {

// A programmed order of line 4 (for today unless days before) with one item for the product's key.
std::string ordemProgramada(int op, int prioridade, int sequencial, int diasAntes = 0,
                            const std::string& turno = "null") {
    // The item's id is the order number times ten plus the product's key, as in the plant's own
    // rows: order 302 with product 4 gives item 3024. The key must stay a single digit or two
    // orders could share an id. The text ends in a semicolon, so callers can join more statements
    // to it, and `turno` goes in as raw SQL, either null or a shift id.
    const std::string o = std::to_string(op);
    return "insert into korva_pcp.tabela_pcp (id_tabela_pcp, codigo_empresa, id_linha_producao, descricao, "
           "operacao, "
           "origem, situacao, prioridade, data_programacao, id_turno) values (" +
           o + ", 1, 4, 'OP " + o + "', 'P', 'P', 'A', " + std::to_string(prioridade) +
           ", public.trunc(korva.sysdate()) - interval '" + std::to_string(diasAntes) + " days', " + turno +
           ");"
           "insert into korva_pcp.item_tabela_pcp (id_item_tabela_pcp, id_tabela_pcp, sequencial_produto, "
           "situacao, "
           "prioridade_producao, quantidade, tolerancia, quantidade_produzir, tipo_unidade_medida, "
           "id_idioma, "
           "qtd_minima_pecas, qtd_maxima_pecas, limite_minimo_peso, limite_maximo_peso) values (" +
           std::to_string(op * 10 + sequencial) + ", " + o + ", " + std::to_string(sequencial) +
           ", 'A', 1, 1000, 0, 1000, 'P', 1, 1, 20, 1, 40);"
           "insert into korva_pcp.historico_horas_tabela_pcp (id_tabela_pcp, situacao, data_inicio) values "
           "(" +
           o + ", 'S', public.trunc(korva.sysdate()));";
}

} // namespace

// Each case changes the plant, runs the order search alone and compares both the order chosen and
// the list of orders found for the box. The two can differ: with the shift case the search settles
// on 201 because 302 belongs to a shift that is not running, yet 302 stays in the list.
TEST_F(RegrasCaixa, OrderChoice) {
    struct Caso {
        const char* nome;
        std::string preparo;
        const char* linha_tipo; // the line's process type
        const char* produto;
        QString ordem; // chosen order, empty for ERROR_0006
        // Expected `cx.generica`: 1 in the cases that end at order 104, 0 when 201, 301 or 302 is
        // chosen. It is not compared when no order is found.
        double generica;
        QStringList chave9; // the orders listed for the box
    };
    // A shift that is not running now: it starts in two hours and lasts one.
    const std::string turnoFora = "insert into korva_pcp.turno (id_turno, hora_inicio, hora_fim) values (9, "
                                  "to_char(korva.sysdate() + interval '2 hours', 'HH24:MI'), "
                                  "to_char(korva.sysdate() + interval '3 hours', "
                                  "'HH24:MI'));";
    // Orders added by a case need numbers above 300, because the undo at the end of the loop
    // deletes by that limit and must spare the fixture's 104 and 201.
    const Caso casos[] = {
        // 301 is an active order of yesterday with a better priority: only the priority search sees it.
        {"default order on a D line", ordemProgramada(301, 0, 1, 1), "D", "1001", "104", 1, {"104"}},
        {"I line ignores the default order",
         ordemProgramada(301, 0, 1, 1),
         "I",
         "1001",
         "301",
         0,
         {"301", "104"}},
        {"programmed order when the default has no item", "", "D", "1004", "201", 0, {"201"}},
        {"lower priority value wins", ordemProgramada(302, 1, 4), "D", "1004", "302", 0, {"302", "201"}},
        {"a shift hides an order",
         turnoFora + ordemProgramada(302, 1, 4, 0, "9"),
         "D",
         "1004",
         "201",
         0,
         {"302", "201"}},
        {"production control: order closed",
         "update korva_pcp.parametros set utiliza_controle_producao = 1;"
         "update korva_pcp.historico_horas_tabela_pcp set data_fechamento = "
         "korva.sysdate() where id_tabela_pcp = 104;",
         "D",
         "1001",
         "",
         0,
         {}},
        {"production control: started in state A is found by priority",
         "update korva_pcp.parametros set utiliza_controle_producao = 1;"
         "update korva_pcp.historico_horas_tabela_pcp set situacao = 'A' where id_tabela_pcp = 104;",
         "D",
         "1001",
         "104",
         1,
         {"104"}},
        {"production control off: a closed order still counts",
         "update korva_pcp.historico_horas_tabela_pcp set data_fechamento = korva.sysdate() "
         "where id_tabela_pcp = 104;",
         "D",
         "1001",
         "104",
         1,
         {"104"}},
    };
    // The cases share one database, so whatever a new case changes must also be put back by the
    // undo below, or it leaks into the cases after it.
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.nome);
        plant.exec("begin");
        plant.exec(caso.preparo + "update korva_pcp.linha_producao set tipo_processo = '" + caso.linha_tipo +
                   "' where id_linha_producao = 4;");
        // The rules read through another connection, which sees only committed rows, so the commit
        // has to come before the line is selected and the box is run.
        plant.exec("commit");
        usarLinha(4);
        novaCaixa(caso.produto, "4000000031", "05", 20);
        BuscarOrdemProducao(ciclo, caso.produto);
        EXPECT_EQ(cx.ordem.texto("ID_TABELA_PCP"), caso.ordem);
        EXPECT_EQ(cx.vERRO, caso.ordem.isEmpty() ? erros::ERROR_0006 : QString());
        if (!caso.ordem.isEmpty()) {
            EXPECT_EQ(cx.generica, caso.generica);
        }
        // The order of the list is not part of what is checked, so both sides are sorted before
        // they are compared.
        QStringList chave9 = cx.ordens;
        std::sort(chave9.begin(), chave9.end());
        QStringList esperado = caso.chave9;
        std::sort(esperado.begin(), esperado.end());
        EXPECT_EQ(chave9, esperado);
        // Undo for the next case.
        plant.exec("update korva_pcp.parametros set utiliza_controle_producao = 0;"
                   "update korva_pcp.historico_horas_tabela_pcp set data_fechamento = null, situacao = 'S';"
                   "update korva_pcp.linha_producao set tipo_processo = 'D';"
                   "delete from korva_pcp.tabela_pcp where id_tabela_pcp > 300;"
                   "delete from korva_pcp.turno where id_turno = 9;");
    }
}

TEST_F(RegrasCaixa, NoOrderForTheProductOnTheLine) {
    usarLinha(1);
    novaCaixa("1004", "1000000001", "05", 20);
    CarregarProduto(ciclo, "1004");
    EXPECT_EQ(cx.vERRO, erros::ERROR_0006);
    EXPECT_TRUE(cx.numero_op.isEmpty());
}

// The first load finds order 104. The second, with the same product and line but operation RE,
// must find nothing, which shows that no order is carried over from the box before.
TEST_F(RegrasCaixa, ReprocessLineIsJudgedOnItsOwnNotOnThePreviousBoxOrder) {
    novaCaixa("1001", "4000000001", "05", 20);
    CarregarProduto(ciclo, "1001");
    ASSERT_EQ(cx.numero_op, "104");
    // The operation belongs to `estado`, not to the box, so it survives the reset of `cx` below.
    estado.Operacao = "RE";
    const QString origem = estado.Origem;
    cx = TCaixa{};
    cx.FCodigoProduto = "1001";
    cx.vLinhaProducao = 4;
    cx.linha = ctx.linhaSelecionada;
    CarregarProduto(ciclo, "1001");
    EXPECT_EQ(cx.vERRO, erros::ERROR_0006);
    EXPECT_TRUE(cx.numero_op.isEmpty());
    // A box that fails to find its order must also leave the origin in the shared state as it was.
    EXPECT_EQ(estado.Origem, origem);
}

TEST_F(RegrasCaixa, DayStartsAtTheConfiguredHour) {
    plant.exec(
        "update korva_pcp.parametros set hora_inicio_dia = public.trunc(korva.sysdate()) + interval '5 "
        "hours';"
        "update korva_pcp.tabela_pcp set data_programacao = public.trunc(korva.sysdate()) - interval '1 day' "
        "where id_tabela_pcp = 201");
    // Taken before the clock is moved, so both halves of the test compare against the same
    // midnight.
    const DateTime hojeMeiaNoite = hoje();
    // At 04:30 the production day is still yesterday's, so order 201, moved to yesterday above, is
    // the one found.
    relogioAs(4, 30);
    novaCaixa("1004", "4000000031", "05", 21);
    CarregarProduto(ciclo, "1004");
    ASSERT_EQ(cx.vERRO, QString());
    EXPECT_EQ(cx.numero_op, "201");
    EXPECT_EQ(cx.data_producao.toDateTime(), DateTime(hojeMeiaNoite.days - 1));
    EXPECT_EQ(cx.p_data, DateTime(hojeMeiaNoite.days - 1));

    // The starting hour itself already belongs to the new day. Only the date is checked here,
    // since 201 stays programmed for the day before.
    relogioAs(5, 0);
    novaCaixa("1004", "4000000032", "05", 21);
    CarregarProduto(ciclo, "1004");
    EXPECT_EQ(cx.data_producao.toDateTime(), hojeMeiaNoite);
}

// The first box takes its figures from item 2014 as the fixture sets it; the second runs after the
// item's limits and lot parameter are removed, so it shows both the fallback and the reset.
TEST_F(RegrasCaixa, LimitsDatesAndLotParameterOfTheItem) {
    novaCaixa("1004", "4000000031", "05", 21);
    CarregarProduto(ciclo, "1004");
    ASSERT_EQ(cx.vERRO, QString());
    EXPECT_EQ(cx.peso_minimo, 10);
    EXPECT_EQ(cx.peso_maximo, 30);
    EXPECT_EQ(cx.peca_minima, 1);
    EXPECT_EQ(cx.peca_maxima, 20);
    EXPECT_EQ(cx.idioma_padrao, 3);
    EXPECT_EQ(cx.FSequencialProduto, "4");
    EXPECT_EQ(cx.parametro_lote, 1);
    EXPECT_EQ(cx.numero_lote, "1");
    EXPECT_EQ(cx.tipo_movimento, 10);
    EXPECT_EQ(cx.data_impressa.toDateTime(), hoje());
    EXPECT_EQ(cx.detalhe.numero("QUANTIDADE_PRODUZIR"), 1050);

    // Without limits on the item: 0.7 and 1.7 of the product's gross weight (10 kg); and an item
    // without a lot parameter leaves none behind from the box before.
    plant.exec("update korva_ven.produto set peso_bruto = 10 where sequencial_produto = 4;"
               "update korva_pcp.item_tabela_pcp set limite_minimo_peso = null, limite_maximo_peso = null, "
               "id_parametro_lote = null where id_item_tabela_pcp = 2014");
    novaCaixa("1004", "4000000032", "05", 21);
    CarregarProduto(ciclo, "1004");
    // These limits are products of decimal factors, 0.7 x 10 and 1.7 x 10, so they are compared
    // with a tolerance for rounding, unlike the limits read straight from the item.
    EXPECT_DOUBLE_EQ(cx.peso_minimo, 7);
    EXPECT_DOUBLE_EQ(cx.peso_maximo, 17);
    EXPECT_EQ(cx.parametro_lote, 0);
    EXPECT_TRUE(cx.numero_lote.isEmpty());
}

TEST_F(RegrasCaixa, Validity) {
    struct Caso {
        const char* nome;
        const char* item; // update of item 2014
        // Days counted from the base date, which is the label date if the item has one and the
        // production date otherwise. In the first case the label date is two days ago, so 10 days
        // end eight days from today.
        double dias;      // expected validity from
        bool sobreEtiqueta;
    };
    const Caso casos[] = {
        {"label date plus the item's days",
         "data_etiqueta = public.trunc(korva.sysdate()) - interval '2 days', dias_validade = 10", 10, true},
        {"the item's days over the production date", "data_etiqueta = null, dias_validade = 12", 12, false},
        {"the product's days when the item has none", "data_etiqueta = null, dias_validade = null", 30,
         false},
        {"the product's days when the item has 0", "data_etiqueta = null, dias_validade = 0", 30, false},
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.nome);
        // Each case sets both the label date and the days, so nothing of the case before remains
        // and no undo is needed.
        plant.exec(std::string("update korva_pcp.item_tabela_pcp set ") + caso.item +
                   " where id_item_tabela_pcp = 2014");
        novaCaixa("1004", "4000000031", "05", 21);
        CarregarProduto(ciclo, "1004");
        ASSERT_EQ(cx.vERRO, QString());
        const DateTime base = caso.sobreEtiqueta ? DateTime(hoje().days - 2) : hoje();
        EXPECT_EQ(cx.data_Validade.toDateTime(), DateTime(base.days + caso.dias));
        if (caso.sobreEtiqueta) {
            // The item's label date also replaces today as the date printed on the box.
            EXPECT_EQ(cx.data_impressa.toDateTime(), base);
        }
    }
}

TEST_F(RegrasCaixa, ConcludedItemBetweenTheSearchAndTheCheck) {
    novaCaixa("1004", "4000000031", "05", 21);
    // The search and the details are called one by one to leave room for the change between them;
    // `CarregarProduto` would search again after the item is closed and pass over it.
    BuscarOrdemProducao(ciclo, "1004");
    ASSERT_EQ(cx.ordem.numero("ID_ITEM_TABELA_PCP"), 2014);
    // Another station closes the item meanwhile: the searches skip concluded items, the check does not.
    plant.exec("update korva_pcp.item_tabela_pcp set situacao = 'C' where id_item_tabela_pcp = 2014");
    CarregarDetalhesProduto(ciclo, "1004");
    EXPECT_EQ(cx.vERRO, erros::ERROR_0016);
}

TEST_F(RegrasCaixa, BadInputEndsTheRun) {
    // No product line of the box's origin: no detail row, the run ends.
    plant.exec("update korva_ven.linha set origem = 'X'; update korva_pcp.tabela_pcp set origem = null");
    novaCaixa("1001", "4000000001", "05", 20);
    EXPECT_THROW(CarregarProduto(ciclo, "1001"), Error);
    // The run ended before the product's key was filled in, so no half-loaded product is left in
    // the box.
    EXPECT_TRUE(cx.FSequencialProduto.isEmpty());
    // The origins must be back before the next boxes, or these would throw for the missing detail
    // row and not for their pieces.
    plant.exec("update korva_ven.linha set origem = 'P'; update korva_pcp.tabela_pcp set origem = 'P'");

    novaCaixa("1001", "4000000001", "x5", 20);
    EXPECT_THROW(CarregarProduto(ciclo, "1001"), Error); // the tare reads the pieces
    novaCaixa("1001", "4000000001", "05", 20);
    CarregarProduto(ciclo, "1001");
    // The pieces are blanked only after a good load, so the error can come only from the weight
    // rules.
    cx.FPecas = "  ";
    EXPECT_THROW(AplicarRegrasPeso(ciclo), Error);
}

// The entry that reaches the item's quantity closes it, in the entry's own statement: by entries when
// the item counts units, by weight otherwise.
TEST_F(RegrasCaixa, TheEntryThatReachesTheQuantityClosesTheItem) {
    struct Caso {
        const char* nome;
        const char* unidade;
        int quantidade;
        // With 50 kg the running weight is 20, 40, then 60, so the third box closes the item; with
        // 40 kg the second one does, as reaching the quantity exactly is enough.
        bool fechadoApos[3]; // after each of three boxes of 20 kg
    };
    const Caso casos[] = {
        {"two entries", "U", 2, {false, true, true}},
        {"50 kg", "P", 50, {false, false, true}},
        {"exactly 40 kg", "P", 40, {false, true, true}},
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.nome);
        // Entries left by the case before would count towards the new quantity, so each case
        // starts without them.
        plant.exec("delete from korva_pcp.lote_entrada where id_item_tabela_pcp = 2014;"
                   "update korva_pcp.item_tabela_pcp set situacao = 'A', tipo_unidade_medida = '" +
                   std::string(caso.unidade) + "', quantidade_produzir = " + std::to_string(caso.quantidade) +
                   " where id_item_tabela_pcp = 2014");
        for (int caixa = 0; caixa < 3; ++caixa) {
            SCOPED_TRACE(caixa);
            // The same pre-label serves all three boxes, since the check that refuses one already
            // produced is not among the steps run here.
            novaCaixa("1004", "4000000031", "05", 20);
            CarregarProduto(ciclo, "1004");
            ASSERT_EQ(cx.vERRO, QString());
            GravarProducaoCaixa(ciclo);
            EXPECT_GT(cx.vIdLoteEntrada, 0);
            const std::string situacao =
                sql("select situacao from korva_pcp.item_tabela_pcp where id_item_tabela_pcp = 2014");
            // For two units the third box, made after the item is reopened, closes it again:
            // passing the quantity closes the item just as meeting it does.
            EXPECT_EQ(situacao, caso.fechadoApos[caixa] ? "C" : "A");
            // A closed item takes no more boxes: open it again to see the count go on.
            plant.exec("update korva_pcp.item_tabela_pcp set situacao = 'A' where id_item_tabela_pcp = 2014");
        }
    }
}

// A code with trailing blanks misses the default and the priority searches; the priority search with the
// code trimmed finds the order.
TEST_F(RegrasCaixa, PrioritySearchTriesTheTrimmedCodeLast) {
    // The blanks go only into the search's argument; the box itself is started with the plain
    // code.
    novaCaixa("1004", "4000000031", "05", 21);
    BuscarOrdemProducao(ciclo, "1004  ");
    EXPECT_EQ(cx.vERRO, QString());
    EXPECT_EQ(cx.ordem.texto("ID_TABELA_PCP"), "201");
    // The trimmed code must serve the list of orders as well as the chosen order.
    EXPECT_EQ(cx.ordens, QStringList{"201"});
}
