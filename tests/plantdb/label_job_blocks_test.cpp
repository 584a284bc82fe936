// The label job's steps that run on the server: cancelling an entry, reprocessing, slaughter-lot pieces,
// shelves and second copies.
#include "plant_queries.h"
#include "test_plant.h"

#include <gtest/gtest.h>

using korva::test::errorOf;
using korva::test::openSession;
using korva::test::TestPlant;
using korva::test::value;

namespace {

// The entry is dated the start of the server's day, by korva.sysdate(). Only the id, the box
// number and the product vary between tests. The box number is pasted between quotes, so it must
// hold no apostrophe.
void insereLoteEntrada(TestPlant& plant, int id, const std::string& numeroCaixa, int produto = 1) {
    plant.exec("insert into korva_pcp.lote_entrada (id_lote_entrada, numero_caixa, data_producao, "
               "sequencial_produto, "
               "peso, tipo_movimento, especie_movimento, id_tabela_pcp, id_linha_producao) values (" +
               std::to_string(id) + ", '" + numeroCaixa + "', trunc(korva.sysdate()), " +
               std::to_string(produto) + ", 19.4, 10, 'PRD', 104, 4)");
}

} // namespace

TEST(CancelamentoLoteEntrada, ApagaEGuardaOMotivo) {
    TestPlant plant;
    insereLoteEntrada(plant, 900001, "000000501");
    insereLoteEntrada(plant, 900002, "000000502");
    auto s = openSession(plant.connect());
    // The entry is deleted inside the function, which takes the reason first and the id second.
    value(s.get(), "select pkg_lote_entrada.cancelar_lote_entrada($1, $2)",
          {"04-Falha na impressão", "900001"});
    EXPECT_EQ(plant.scalar("select count(*) from korva_pcp.lote_entrada where id_lote_entrada = 900001"),
              "0");
    // The reason is kept whole, with its "04-" prefix. The box number can be read here only
    // because it was copied before the entry went.
    EXPECT_EQ(plant.scalar("select motivo || '|' || numero_caixa || '|' || usuario from "
                           "korva_pcp.lote_entrada_cancelado where id_lote_entrada = 900001"),
              "04-Falha na impressão|000000501|korva");
    // This has to be asked on s, since the setting belongs to the session that cancelled. A flag
    // left at 1 would turn the plain delete below into a cancellation.
    EXPECT_EQ(value(s.get(), "select current_setting('pkg_lote_entrada.v_cancelando_impressao')"), "0");

    // An ordinary deletion is no cancellation and leaves no trace.
    value(s.get(), "delete from korva_pcp.lote_entrada where id_lote_entrada = 900002");
    EXPECT_EQ(
        plant.scalar("select count(*) from korva_pcp.lote_entrada_cancelado where id_lote_entrada = 900002"),
        "0");
}

TEST(CancelamentoLoteEntrada, VariaveisDoPacoteVistasPeloDelete) {
    TestPlant plant;
    insereLoteEntrada(plant, 900003, "000000503");
    auto s = openSession(plant.connect());
    // The third argument false keeps both settings for the session. With true they would end with
    // the transaction and a later delete would not see them.
    value(s.get(),
          "select set_config('pkg_lote_entrada.v_cancelando_impressao', '1', false), "
          "set_config('pkg_lote_entrada.v_motivo_nao_impressao', $1, false)",
          {"01-prateleira cheia"});
    // No package function is called here: the record must come from the delete itself, reading the
    // two settings of its session.
    value(s.get(), "delete from korva_pcp.lote_entrada where id_lote_entrada = $1", {"900003"});
    EXPECT_EQ(
        plant.scalar("select motivo from korva_pcp.lote_entrada_cancelado where id_lote_entrada = 900003"),
        "01-prateleira cheia");
    // Another session's flag is its own.
    insereLoteEntrada(plant, 900004, "000000504");
    // This session never sets the flag, so its delete leaves no record although s raised its own.
    auto outra = openSession(plant.connect());
    value(outra.get(), "delete from korva_pcp.lote_entrada where id_lote_entrada = 900004");
    EXPECT_EQ(
        plant.scalar("select count(*) from korva_pcp.lote_entrada_cancelado where id_lote_entrada = 900004"),
        "0");
}

TEST(CancelamentoLoteEntrada, FalhaBaixaOIndicadorEPropagaOErro) {
    TestPlant plant;
    insereLoteEntrada(plant, 900005, "000000505");
    plant.exec("create function public.recusa() returns trigger language plpgsql as "
               "$$ begin raise exception 'entrada bloqueada'; end $$");
    // A before-row trigger raises while the cancellation is already under way, so the error comes
    // from the middle of the function and not from its arguments.
    plant.exec("create trigger recusa before delete on korva_pcp.lote_entrada for each row "
               "execute function public.recusa()");
    std::string erro;
    // If the call did not throw, erro would stay empty and the search for the message below would
    // fail the test.
    try {
        plant.exec("select pkg_lote_entrada.cancelar_lote_entrada('05-x', 900005)");
    } catch (const std::exception& e) {
        erro = e.what();
    }
    EXPECT_NE(erro.find("entrada bloqueada"), std::string::npos) << erro;
    // The second argument true gives null instead of an error where the setting was never made,
    // and "is distinct from" counts null as lowered. A plain <> would yield null, not t.
    EXPECT_EQ(
        plant.scalar("select current_setting('pkg_lote_entrada.v_cancelando_impressao', true) is distinct "
                     "from '1'"),
        "t");
    // The failure undoes the whole statement: no cancellation record remains, and the entry is
    // still there.
    EXPECT_EQ(plant.scalar("select count(*) from korva_pcp.lote_entrada_cancelado"), "0");
    EXPECT_EQ(plant.scalar("select count(*) from korva_pcp.lote_entrada where id_lote_entrada = 900005"),
              "1");
}

TEST(Reprocessamento, RetiraERestauraAEntradaAnterior) {
    TestPlant plant;
    insereLoteEntrada(plant, 900010, "000000510");
    auto s = openSession(plant.connect());
    value(s.get(), "select pkg_lote_entrada.reprocessar_lote_entrada($1)", {"900010"});
    EXPECT_EQ(
        plant.rows("select reprocessamento, cancelado from korva_pcp.lote_entrada where id_lote_entrada = "
                   "900010")[0],
        (std::vector<std::string>{"1", "1"}));
    // The movement names the entry as its own origin, goes out (S) with quantity 0 and carries the
    // entry's weight, 19.4 read back with three decimals. The creation time may lag by up to two
    // seconds, because the clock can move on between the call and this query.
    EXPECT_EQ(plant.rows("select codigo_almoxarifado, numero_caixa, peso, id_lote_origem, saida, quantidade, "
                         "data_criacao = korva.sysdate() or korva.sysdate() - data_criacao < interval '2 s' "
                         "from korva_pcp.conta_corrente_lote where id_lote_entrada = 900010")[0],
              (std::vector<std::string>{"1", "000000510", "19.400", "900010", "S", "0", "t"}));

    // Yesterday's movement of the same entry is not today's: only the latest of today goes.
    plant.exec("insert into korva_pcp.conta_corrente_lote (id_lote_entrada, data_criacao) "
               "values (900010, trunc(korva.sysdate()) - interval '1 second')");
    value(s.get(), "select pkg_lote_entrada.restaurar_lote_reprocessado($1)", {"900010"});
    EXPECT_EQ(
        plant.rows("select reprocessamento, cancelado from korva_pcp.lote_entrada where id_lote_entrada = "
                   "900010")[0],
        (std::vector<std::string>{"0", "0"}));
    EXPECT_EQ(
        plant.scalar("select count(*) from korva_pcp.conta_corrente_lote where id_lote_entrada = 900010 "
                     "and data_criacao >= trunc(korva.sysdate())"),
        "0");
    // The one left is the movement dated a second before midnight; the one reprocessing made today
    // is gone.
    EXPECT_EQ(
        plant.scalar("select count(*) from korva_pcp.conta_corrente_lote where id_lote_entrada = 900010"),
        "1");

    // An entry that does not exist changes nothing.
    value(s.get(), "select pkg_lote_entrada.reprocessar_lote_entrada($1)", {"123456"});
    // The count covers the whole table, so a movement written for the unknown id would make it 2.
    EXPECT_EQ(plant.scalar("select count(*) from korva_pcp.conta_corrente_lote"), "1");
}

TEST(ContaCorrenteLote, IncluirComDezesseteArgumentosSemTipo) {
    TestPlant plant;
    auto s = openSession(plant.connect());
    // Eight values fill nine of the seventeen places, as $1 stands both first and twelfth. The
    // bare nulls carry no type, so the server must find the function from the argument count and
    // what it can infer.
    value(s.get(),
          "select pkg_conta_corrente_lote.incluir($1, null, null, null, null, null, $2, $3, $4, $5, $6, $1, "
          "$7, $8, "
          "null, 'S', 0)",
          {"900020", "1", "1", "000000520", "2026-03-05 10:00:00", "19.4", "10", "PRD"});
    EXPECT_EQ(plant.rows("select sequencial_produto, data_movimento, peso, especie_movimento, "
                         "data_criacao is not null from korva_pcp.conta_corrente_lote")[0],
              (std::vector<std::string>{"1", "2026-03-05 10:00:00", "19.400", "PRD", "t"}));
}

TEST(LoteAbate, SomaPecasOuCriaOVinculo) {
    TestPlant plant;
    insereLoteEntrada(plant, 900030, "000000530");
    plant.exec("insert into korva_pec.lote_abate (id_lote_abate) values (71), (72)");
    auto s = openSession(plant.connect());
    // The arguments are pieces, id for a new link, entry and slaughter lot.
    const char* bloco = "select korva_pcp.atualizar_lote_entrada_lote_abate($1, $2, $3, $4)";
    value(s.get(), bloco, {"3", "501", "900030", "71"});
    value(s.get(), bloco, {"2", "502", "900030", "71"});
    value(s.get(), bloco, {"4", "503", "900030", "72"});
    // The second call finds the link of lot 71 and adds to it, 3 + 2 = 5, so id 502 is never used.
    // Lot 72 has no link yet and gets 503 with 4 pieces.
    EXPECT_EQ(
        plant.scalar("select string_agg(id_lote_entrada_lote_abate || ':' || id_lote_abate || '=' || "
                     "quantidade_peca, ',' order by id_lote_abate) from korva_pcp.lote_entrada_lote_abate"),
        "501:71=5,503:72=4");
    // Cancelling the entry takes its slaughter-lot links with it.
    value(s.get(), "select pkg_lote_entrada.cancelar_lote_entrada($1, $2)", {"06-x", "900030"});
    EXPECT_EQ(plant.scalar("select count(*) from korva_pcp.lote_entrada_lote_abate"), "0");
}

// Shelves of product 1 in three aisles/shelves of five orders each; the box goes where the plant expects.
class Prateleiras : public ::testing::Test {
protected:
    void SetUp() override {
        plant.exec("delete from korva_pcp.item_prateleira; delete from korva_pcp.prateleira");
        // Ids run against the shelf order on purpose of the checks: id 2 is shelf 10 in aisle 1,
        // id 3 is shelf 30 in aisle 1, id 1 is shelf 20 in aisle 2. Shelf id 4 has no product.
        plant.exec("insert into korva_pcp.prateleira (id_prateleira, numero_prateleira, corredor, "
                   "sequencial_produto) "
                   "values (1, 20, 2, 1), (2, 10, 1, 1), (3, 30, 1, 1), (4, 40, 1, null)");
        // A position's id is its shelf's id times 100 plus its order, so 203 is order 3 on shelf
        // id 2 (number 10).
        plant.exec(
            "insert into korva_pcp.item_prateleira (id_item_prateleira, id_prateleira, ordem) "
            "select p * 100 + o, p, o from generate_series(1, 4) p cross join generate_series(1, 5) o");
        // CX1, entry 900100, is the box to be placed. The others, 900101 to 900115, are there to
        // fill positions.
        insereLoteEntrada(plant, 900100, "CX1");
        for (int i = 1; i <= 15; ++i)
            insereLoteEntrada(plant, 900100 + i, "OCUPADA" + std::to_string(i));
    }
    // Takes a comma-separated list of position ids and gives them all to entry 900101; the tests
    // need them occupied, not by different boxes.
    void ocupa(const std::string& itens) {
        plant.exec(
            "update korva_pcp.item_prateleira set id_lote_entrada = 900101 where id_item_prateleira in (" +
            itens + ")");
    }
    // Places CX1 and reads back where it went. The ids are joined, so a box put in two positions
    // would show as "201,202" and fail the comparison.
    std::string escolhido() {
        auto s = openSession(plant.connect());
        value(s.get(), "select korva_pcp.atualizar_prateleira($1, $2, $3)", {"P", "1", "CX1"});
        return plant.scalar("select string_agg(id_item_prateleira::text, ',') from korva_pcp.item_prateleira "
                            "where id_lote_entrada = 900100");
    }
    TestPlant plant;
};

TEST_F(Prateleiras, VaziasComecamPelaPrimeiraOrdemDoPrimeiroCorredor) {
    // Position 101 has the lower id, but its shelf is in aisle 2.
    EXPECT_EQ(escolhido(), "201");
}

TEST_F(Prateleiras, SemUltimaVagaOcupadaSegueAOrdemSeguinte) {
    ocupa("201, 202, 203, 101, 301, 302");
    // No shelf has its order 5 taken. Shelf 10 is filled up to 203, so 204 follows, ahead of 303
    // on the same aisle and 102 in aisle 2.
    EXPECT_EQ(escolhido(), "204");
}

TEST_F(Prateleiras, ComUltimaVagaOcupadaUsaAMenorOrdemLivreDeCadaPrateleira) {
    // Shelf 10 (aisle 1) full to its end except order 2; shelf 30 (aisle 1) free from order 1.
    ocupa("201, 203, 204, 205, 101, 102");
    // The lowest free positions per shelf are 202, 301 and 103. The gap on shelf 10 wins even
    // though 301 has a lower order.
    EXPECT_EQ(escolhido(), "202");
}

TEST_F(Prateleiras, CaixaDuplicadaFalhaETipoDesconhecidoNaoMexe) {
    // A second entry with the number CX1 makes the box number ambiguous, and the call must fail
    // rather than pick one.
    insereLoteEntrada(plant, 900200, "CX1");
    auto s = openSession(plant.connect());
    EXPECT_NE(errorOf(s.get(), "select korva_pcp.atualizar_prateleira($1, $2, $3)", {"P", "1", "CX1"}), "");
    value(s.get(), "select korva_pcp.atualizar_prateleira($1, $2, $3)", {"X", "1", "OCUPADA2"});
    value(s.get(), "select korva_pcp.atualizar_prateleira(null, $1, $2)", {"1", "OCUPADA2"});
    // count of a column skips nulls, so 0 means that no position was filled, neither by the failed
    // call nor by the unknown and null types.
    EXPECT_EQ(plant.scalar("select count(id_lote_entrada) from korva_pcp.item_prateleira"), "0");
    // Type A puts the box on the shelf without a product: 401 is order 1 of shelf id 4.
    value(s.get(), "select korva_pcp.atualizar_prateleira($1, $2, $3)", {"A", "1", "OCUPADA2"});
    EXPECT_EQ(plant.scalar(
                  "select id_item_prateleira from korva_pcp.item_prateleira where id_lote_entrada = 900102"),
              "401");
}

TEST(RegistroAbate, SegundaViaOuPrimeiraImpressao) {
    TestPlant plant;
    plant.exec("insert into korva_pec.registro_abate (id_registro_abate, codigo_empresa, cracha, data_abate, "
               "imprimiu) "
               "values (1, 1, '1234A', '2026-03-05', 1), (2, 1, '1234B', '2026-03-05', null), "
               "(3, 1, '5678A', '2026-03-05', null), (4, 1, '5678B', '2026-03-06', null)");
    auto s = openSession(plant.connect());
    const char* bloco = "select korva_pec.marcar_segunda_via_registro_abate($1, $2, $3)";
    // No row has a badge ending in Z, so the match must leave the last character out.
    value(s.get(), bloco, {"1234Z", "2026-03-05 00:00:00", "1"});
    value(s.get(), bloco, {"5678Z", "2026-03-05 00:00:00", "1"});
    // For 1234 a printed row exists: it becomes a second copy with its user, and unprinted row 2
    // stays as it was. For 5678 nothing was printed that day, so row 3 is marked printed only; row
    // 4 is of another date. The coalesce calls matter, since one null would make the row's whole
    // text null and string_agg would drop it.
    EXPECT_EQ(
        plant.scalar("select string_agg(id_registro_abate || ':' || coalesce(imprimiu, 0) || '/' || "
                     "coalesce(segunda_via, 0) || '/' || coalesce(usuario_segunda_via, '-'), ',' order by "
                     "id_registro_abate) from korva_pec.registro_abate"),
        "1:1/1/korva,2:0/0/-,3:1/0/-,4:0/0/-");
}
