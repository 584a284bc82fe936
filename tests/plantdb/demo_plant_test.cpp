// The demo plant answers the cycle's main statements as a plant expects: the user's lines, the order
// of each product, the lot destination, the station's scales and the label statements.
#include "plant_queries.h"
#include "test_plant.h"

#include <gtest/gtest.h>

using korva::test::openSession;
using korva::test::TestPlant;
using korva::test::value;

namespace {

// Flattens a result into one text, with | between fields and ; between rows, so two rows of two
// fields read 1|a;2|b and no rows give an empty text. Row order is part of the comparison, so a
// query that returns several rows needs an order by.
std::string colunas(TestPlant& plant, const std::string& sql) {
    std::string out;
    for (const auto& linha : plant.rows(sql)) {
        if (!out.empty()) out += ";";
        for (size_t i = 0; i < linha.size(); ++i)
            out += (i ? "|" : "") + linha[i];
    }
    return out;
}

// The company's default order, else the line's orders programmed for the day (Q_OrdemProducaoDefault),
// else the line's active orders by priority (Q_Prioridade_OP): the first order and item.
std::string ordemEscolhida(PGconn* conn, const std::string& linha, const std::string& produto) {
    // parte is the first sort key, so the company's default order wins over the orders of the day
    // whatever their priorities. The first branch does not look at the order's date or progress,
    // while the second wants today's date and the state Iniciada. Both require an active order and
    // an active item on the given line.
    const char* padrao =
        "select * from (select 1 parte, t.id_tabela_pcp, i.id_item_tabela_pcp, t.prioridade, "
        "i.prioridade_producao "
        "  from korva_pcp.parametros p, korva_pcp.tabela_pcp t, korva_pcp.item_tabela_pcp i, "
        "korva_ven.produto pr "
        " where p.codigo_empresa = $3 and p.id_tabela_pcp = t.id_tabela_pcp "
        "   and i.id_tabela_pcp = t.id_tabela_pcp and i.sequencial_produto = pr.sequencial_produto "
        "   and pr.codigo_produto = $2 and i.situacao = 'A' and t.situacao = 'A' and t.id_linha_producao = "
        "$1 "
        "union all "
        "select 2, t.id_tabela_pcp, i.id_item_tabela_pcp, t.prioridade, i.prioridade_producao "
        "  from korva_pcp.tabela_pcp t, korva_pcp.item_tabela_pcp i, korva_ven.produto pr "
        " where i.id_tabela_pcp = t.id_tabela_pcp and i.sequencial_produto = pr.sequencial_produto "
        "   and pr.codigo_produto = $2 and i.situacao = 'A' and t.situacao = 'A' and t.id_linha_producao = "
        "$1 "
        "   and t.data_programacao = trunc(korva.sysdate()) "
        "   and pkg_historico_horas_tabela_pcp.situacao_tabela_pcp(t.id_tabela_pcp) = 'Iniciada') x "
        "order by parte, prioridade, prioridade_producao";
    // The limit applies outside the sorted subquery, so it keeps the best row. Order and item come
    // back as one text such as 104/1041, and the company is fixed at 1.
    auto achado = value(conn,
                        std::string("select id_tabela_pcp || '/' || id_item_tabela_pcp from (") + padrao +
                            ") y limit 1",
                        {linha, produto, "1"});
    if (achado) return *achado;
    // Reached only when neither branch above finds a row. This search has no date condition and
    // accepts the history states A and S. A null from visualizaOpTurno counts as visible, and an
    // item without a label date sorts as if it were dated today.
    auto prioridade =
        value(conn,
              "select t.id_tabela_pcp || '/' || i.id_item_tabela_pcp "
              "  from korva_pcp.tabela_pcp t join korva_pcp.linha_producao lp on lp.id_linha_producao = "
              "t.id_linha_producao "
              "       join korva_pcp.item_tabela_pcp i on i.id_tabela_pcp = t.id_tabela_pcp "
              "       join korva_ven.produto pr on pr.sequencial_produto = i.sequencial_produto "
              "       left join korva_pcp.parametros p on p.codigo_empresa = lp.codigo_empresa "
              " where lp.id_linha_producao = $1 and pr.codigo_produto = $2 and t.situacao = 'A' and "
              "i.situacao = 'A' "
              "   and pkg_historico_horas_tabela_pcp.situacao_historico(t.id_tabela_pcp) in ('A', 'S') "
              "   and coalesce(pkg_linha_producao.visualizaOpTurno(t.id_tabela_pcp, lp.id_linha_producao, "
              "'I'), 1) = 1 "
              " order by t.prioridade, i.prioridade_producao, coalesce(trunc(i.data_etiqueta), "
              "trunc(korva.sysdate())) "
              " limit 1",
              {linha, produto});
    // A fixed word stands for no order at all, so a case can expect that outcome like any other.
    return prioridade.value_or("nenhuma");
}

} // namespace

TEST(PlantaDemo, LinhasDoUsuario) {
    TestPlant plant;
    EXPECT_EQ(colunas(plant,
                      "select l.id_linha_producao, l.descricao, coalesce(l.fornecedor_esteira_automat, '') "
                      "from korva_pcp.linha_producao l join korva_fis.empresa e on e.codigo_empresa = "
                      "l.codigo_empresa join korva_pcp.usuario_linha_producao u on u.id_linha_producao = "
                      "l.id_linha_producao where u.usuario = trim(user) and l.ativa = 1 and "
                      "l.utiliza_esteira_automatizada = 1 and e.codigo_empresa in (select codigo_empresa "
                      "from korva.empresas_permitidas) order by l.descricao"),
              "1|Linha 1 - Asuan|Asuan;2|Linha 2 - Aplipack|Aplipack;3|Linha 3 - Torfresma|Torfresma;"
              "4|Linha 4 - Leitor serial|");
}

TEST(PlantaDemo, OrdemDeCadaProduto) {
    TestPlant plant;
    auto s = openSession(plant.connect());
    struct Caso {
        const char* linha;
        const char* produto;
        const char* ordem;
    };
    const Caso casos[] = {
        {"4", "1001", "104/1041"}, {"4", "1003", "104/1043"}, {"4", "1004", "201/2014"},
        {"2", "1002", "102/1022"}, {"1", "1001", "101/1011"}, {"3", "1004", "nenhuma"},
    };
    for (const auto& c : casos)
        EXPECT_EQ(ordemEscolhida(s.get(), c.linha, c.produto), c.ordem) << c.linha << " " << c.produto;
}

TEST(PlantaDemo, PreEtiquetasProntasParaEncaixotar) {
    TestPlant plant;
    // The three conditions together must find exactly three labels. A separation lot shown as 0 is
    // a null in the table, or a stored zero, so none of these labels is tied to a lot yet.
    EXPECT_EQ(colunas(plant,
                      "select pe.id_linha_producao, p.codigo_produto, pe.id_tabela_pcp, "
                      "coalesce(pe.id_lote_separacao, 0) from korva_pcp.pre_etiqueta pe join "
                      "korva_ven.produto p using (sequencial_produto) where pe.id_pre_etiqueta = 4000000001 "
                      "or pe.id_alfa = 'A200015' or pe.id_pre_etiqueta = 4000000031 order by 1, 2"),
              "2|1002|102|0;4|1001|104|0;4|1004|201|0");
    // The demo data must not bring automatic production records of its own.
    EXPECT_EQ(plant.scalar("select count(*) from korva_pcp.producao_automatica"), "0");
}

TEST(PlantaDemo, DestinoDaOrdemSeparaLotesEColheAmostras) {
    TestPlant plant;
    // For unit P the quantity is taken as it stands; otherwise it is multiplied by the product's
    // net weight. The expected 1000.000 is ten times the lot limit of 100.000, so producing the
    // whole order takes more than one lot.
    EXPECT_EQ(
        colunas(plant,
                "select d.sigla, d.utiliza_separacao_lote, d.qtde_maxima_kg_lote, "
                "d.coleta_primeira_caixa_lote, d.qtde_caixa_coleta_lote, d.utiliza_coleta_lote, "
                "case when it.tipo_unidade_medida = 'P' then it.quantidade else it.quantidade * "
                "pr.peso_liquido end quantidade_produzir "
                "from korva_pec.destino_abate d, korva_ven.ordem_venda ov, korva_pcp.item_tabela_pcp it, "
                "korva_pcp.tabela_pcp t, korva_ven.produto pr where d.id_destino_abate = "
                "ov.id_destino_abate and it.id_ordem_venda = ov.id_ordem_venda and t.id_tabela_pcp = "
                "it.id_tabela_pcp and pr.sequencial_produto = it.sequencial_produto and "
                "t.id_tabela_pcp = 201 and it.sequencial_produto = 4"),
        "UE|1|100.000|1|2|1|1000.000");
    // The inner join drops items without a sales order, so a count of zero means that orders 101
    // to 104, both ends included, lead to no slaughter destination by this route.
    EXPECT_EQ(colunas(plant,
                      "select count(*) from korva_pcp.item_tabela_pcp it join korva_ven.ordem_venda ov using "
                      "(id_ordem_venda) where it.id_tabela_pcp between 101 and 104"),
              "0");
}

TEST(PlantaDemo, BalancasDaEstacao) {
    TestPlant plant;
    // Where both tables hold a setting, the value of the scale's item comes first and the
    // station's value fills in for a null. The left joins keep a station that has no items. The
    // text ends in a blank because each check appends its own condition.
    const std::string sql =
        "select pbi.id_parametro_balanca_item, coalesce(pbi.comunicacao, ''), coalesce(pbi.porta, p.porta, "
        "''), "
        "coalesce(pbi.ip, ''), coalesce(pbi.ip_porta, 0), coalesce(b.rotina, 'G'), p.porta_leitor, "
        "coalesce(pbi.posicoes_peso, p.posicoes_peso), coalesce(pbi.caracter_estab, p.caracter_estab) "
        "from korva_pcp.parametro_balanca p left join korva_pcp.parametro_balanca_item pbi on "
        "pbi.id_parametro_balanca = p.id_parametro_balanca left join korva_pcp.balanca b on b.id_balanca = "
        "pbi.id_balanca where p.estacao = 'ESTACAO01' and p.codigo_empresa = 1 ";
    // The coalesce treats a missing default flag as set, so a station without items would still
    // return its row instead of vanishing.
    EXPECT_EQ(colunas(plant, sql + "and coalesce(pbi.padrao, 1) = 1"), "1|S|COM1||0|G|COM2|4|S");
    // Scale 2 is reached by its item id and brings an address and port of its own, yet shares the
    // reader port and the weight settings with scale 1.
    EXPECT_EQ(colunas(plant, sql + "and pbi.id_parametro_balanca_item = 2"),
              "2|I|COM1|127.0.0.1|9101|G|COM2|4|S");
}

TEST(PlantaDemo, InstrucoesDasEtiquetas) {
    TestPlant plant;
    // Layouts 1 and 2 are run below with the value 1, the id given to this box. The weights have a
    // single decimal here so that the padding to three decimals shows in the label text.
    plant.exec(
        "insert into korva_pcp.lote_entrada (id_lote_entrada, numero_caixa, data_producao, data_validade, "
        "sequencial_produto, peso, tara_total, quantidade, id_linha_producao) values (1, '000000001004', "
        "'2026-03-05', '2026-04-04', 1, 19.4, 0.6, 12, 4)");
    auto s = openSession(plant.connect());
    // Fetches a layout's statement and turns its named markers into PostgreSQL parameters. Lot id
    // and box number both become $1, so a statement may use one or the other, with the company as
    // $2. Only the first occurrence of a marker is replaced, so each may appear once in a stored
    // statement.
    auto sqlDoLayout = [&](int id) {
        std::string sql =
            plant.scalar("select sql from korva_ven.layout_exp where id_layout_exp = " + std::to_string(id));
        for (auto [nome, n] :
             {std::pair{":ID_LOTE_ENTRADA", "$1"}, {":NUMERO_CAIXA", "$1"}, {":CODIGO_EMPRESA", "$2"}})
            if (auto p = sql.find(nome); p != std::string::npos) sql.replace(p, std::string(nome).size(), n);
        return sql;
    };
    // This layout delivers finished text: 19.4 becomes 19,400 and 2026-03-05 becomes 05/03/2026.
    // Its statement has to return the formatted values itself, since the query around it only
    // joins the fields.
    EXPECT_EQ(
        value(s.get(),
              "select concat_ws('|', codigo_produto, numero_caixa, peso_liquido, tara, pecas, "
              "data_producao, data_validade, empresa, sif) from (" +
                  sqlDoLayout(1) + ") x",
              {"1"}),
        "1001|000000001004|19,400|0,600|12|05/03/2026|04/04/2026|Frigorífico Korva Demonstração Ltda|4507");
    // A field item quotes its column name and formats numbers with a decimal comma.
    EXPECT_EQ(
        value(s.get(),
              "select concat(\"numero_caixa\", '/', to_char(\"peso\", '990D000', "
              "'NLS_NUMERIC_CHARACTERS='',.'''), '/', to_char(\"data_validade\", 'DD/MM/YYYY')) from (" +
                  sqlDoLayout(2) + ") x",
              {"1"}),
        "000000001004/  19,400/04/04/2026");
    // The values follow the parameter numbers: ERR-7 as the box number, then company 1. This test
    // inserts no box called ERR-7, yet the number must come back unchanged.
    EXPECT_EQ(value(s.get(), "select empresa || '|' || numero_caixa from (" + sqlDoLayout(3) + ") x",
                    {"ERR-7", "1"}),
              "Frigorífico Korva Demonstração Ltda|ERR-7");
    // A column name cannot be passed as a parameter, so it is built into the statement. Each of
    // the three resolutions must be filled in for exactly two new layouts, with the box number
    // marker between the opening ^XA and the closing ^XZ.
    for (const char* coluna : {"layout_etiqueta", "layout_etiqueta_300dpi", "layout_etiqueta_600dpi"})
        EXPECT_EQ(
            plant.scalar(std::string("select count(*) from korva_ven.layout_exp where novo_layout = 1 and ") +
                         coluna + " like '^XA%<<NUMERO_CAIXA>>%^XZ%'"),
            "2")
            << coluna;
}
