#include "regras_caixa_fixture.h"

#include "production/ciclo/erros_producao.h"
#include "production/ciclo/ordem_produto.h"
#include "production/ciclo/tara_peso.h"

using namespace korva;

TEST_F(RegrasCaixa, TareExamples) {
    // Order item's packaging tare, no bag, not a carcass: 20.000 gross weighs 19.400 net.
    plant.exec(
        "update korva_pcp.item_tabela_pcp set tara_ordem_producao = 0.6 where id_item_tabela_pcp = 1041");
    novaCaixa("1001", "4000000001", "05", 20);
    CarregarProduto(ciclo, "1001");
    AplicarRegrasPeso(ciclo);
    EXPECT_EQ(cx.vERRO, QString());
    EXPECT_DOUBLE_EQ(cx.p_tara, 0.6);
    EXPECT_NEAR(cx.Peso_Gravar, 19.4, 1e-9);

    // Plastic bag: outer box 0.500, bag 0.050, packaging total 0.800: tare 0.350, the box added back.
    plant.exec("update korva_ven.produto set embalagem_individual = 0, embalagem_coletiva = 0.25 "
               "where sequencial_produto = 2");
    novaCaixa("1002", "4000000011", "05", 12);
    CarregarProduto(ciclo, "1002");
    EXPECT_NEAR(cx.p_tara, 0.35, 1e-9);
    EXPECT_DOUBLE_EQ(cx.taraAgregada, 0.5);
    EXPECT_DOUBLE_EQ(cx.peso_embalagem_agregado, 0.05);
    EXPECT_DOUBLE_EQ(cx.vUtilizaEmbalagemPlastica, 1);

    // Carcass product: the plant's trolley (the product has none) and the product's own hanger.
    plant.exec(
        "update korva_pcp.item_tabela_pcp set tara_ordem_producao = 0 where id_item_tabela_pcp = 1041");
    novaCaixa("1001", "4000000001", "05", 20);
    CarregarProduto(ciclo, "1001");
    const double semCarcaca = cx.p_tara;
    plant.exec("update korva_ven.produto set tipo_classificacao = 'CCO', tara_carretilha = 0, "
               "utiliza_gancheira = 1, "
               "tara_gancheira = 0.25 where sequencial_produto = 1");
    novaCaixa("1001", "4000000001", "05", 20);
    CarregarProduto(ciclo, "1001");
    EXPECT_DOUBLE_EQ(cx.p_pesoCarretilha, 1.2);
    EXPECT_DOUBLE_EQ(cx.p_pesoGancheira, 0.25);
    EXPECT_NEAR(cx.p_tara, semCarcaca + 1.45, 1e-9);
}

TEST_F(RegrasCaixa, PiecesOfTheTareAreThisBoxs) {
    // 1002: box 0.500 + bag 0.050 + 0.010 a piece, 6 pieces a box when the record gives none.
    struct Caso {
        const char* pecas;
        double tara;
    };
    const Caso casos[] = {{"03", 0.58}, {"0", 0.61}, {"", 0.61}, {"05", 0.6}};
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.pecas);
        novaCaixa("1002", "4000000011", caso.pecas, 12);
        CarregarProduto(ciclo, "1002");
        // Bag used: tare = packaging total - (box - bag).
        EXPECT_NEAR(cx.p_tara, caso.tara - 0.45, 1e-9);
    }
}

TEST_F(RegrasCaixa, PieceAndWeightRulesOnBothSidesOfTheirLimits) {
    const std::string base =
        "update korva_pcp.item_tabela_pcp set tara_ordem_producao = 0.5, limite_minimo_peso = 10, "
        "limite_maximo_peso = 30, qtd_minima_pecas = 1, qtd_maxima_pecas = 20 where id_item_tabela_pcp = "
        "1041;"
        "update korva_pcp.item_tabela_pcp set tara_ordem_producao = 0.5 where id_item_tabela_pcp = 1043;"
        "update korva_pec.destino_abate set utiliza_controle_peca = 0 where id_destino_abate = 1;"
        "update korva_pcp.linha_producao set desativar_controle_pc_produz = 1 where id_linha_producao = 4;";
    // Three deboning weighings entered order 104 on a deboning line: 3 pieces left for 1001.
    plant.exec("insert into korva_pcp.ordem_producao values (1, 104, 4);"
               "insert into korva_pec.pesagem_desossa values (1, 1, 2, 10), (2, 1, 2, 10), (3, 1, 2, 10);");
    const std::string controlePecas =
        "update korva_pec.destino_abate set utiliza_controle_peca = 1 where id_destino_abate = 1;"
        "update korva_pcp.linha_producao set desativar_controle_pc_produz = 0 where id_linha_producao = 4;";
    struct Caso {
        const char* nome;
        std::string preparo;
        const char* produto;
        const char* pecas;
        double bruto;
        QString erro;
        double gravar; // recorded weight when accepted
        double real;   // vPesoPadraoReal
    };
    const Caso casos[] = {
        {"pieces below the minimum", "", "1001", "00", 20.5, erros::ERROR_0011, 0, 0},
        {"pieces at the minimum", "", "1001", "01", 20.5, {}, 20, 0},
        {"pieces above the maximum", "", "1001", "21", 20.5, erros::ERROR_0012, 0, 0},
        {"pieces at the maximum", "", "1001", "20", 20.5, {}, 20, 0},
        {"no maximum rejects any piece",
         "update korva_pcp.item_tabela_pcp set qtd_maxima_pecas = null where id_item_tabela_pcp = 1041",
         "1001", "01", 20.5, erros::ERROR_0012, 0, 0},
        {"net below the minimum", "", "1001", "05", 10.499, erros::ERROR_0008, 0, 0},
        {"net just above the minimum", "", "1001", "05", 10.501, {}, 10.001, 0},
        {"net above the maximum", "", "1001", "05", 30.501, erros::ERROR_0009, 0, 0},
        {"net just below the maximum", "", "1001", "05", 30.499, {}, 29.999, 0},
        // Gross product weight 21: limits 14.7 and 35.7, against the net weight.
        {"limits from the gross weight judge the net",
         "update korva_pcp.item_tabela_pcp set limite_minimo_peso = null, limite_maximo_peso = null "
         "where id_item_tabela_pcp = 1041",
         "1001", "05", 15.199, erros::ERROR_0008, 0, 0},
        {"standard weight inside the band", "", "1003", "05", 10.35, {}, 10, 9.85},
        {"standard weight above the band", "", "1003", "05", 10.851, erros::ERROR_0015, 0, 0},
        {"standard weight at the top of the band", "", "1003", "05", 10.8, {}, 10, 10.3},
        {"standard weight below the band", "", "1003", "05", 10.299, erros::ERROR_0015, 0, 0},
        {"raw material pieces left", controlePecas, "1001", "03", 20.5, {}, 20, 0},
        {"more pieces than raw material left", controlePecas, "1001", "04", 20.5, erros::ERROR_0017, 0, 0},
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.nome);
        plant.exec(base + caso.preparo);
        usarLinha(4);
        novaCaixa(caso.produto, "4000000001", caso.pecas, caso.bruto);
        CarregarProduto(ciclo, caso.produto);
        ASSERT_EQ(cx.vERRO, QString());
        AplicarRegrasPeso(ciclo);
        EXPECT_EQ(cx.vERRO, caso.erro);
        if (caso.erro.isEmpty()) {
            EXPECT_NEAR(cx.Peso_Gravar, caso.gravar, 1e-9);
            EXPECT_NEAR(cx.vPesoPadraoReal, caso.real, 1e-9);
        }
    }
}

TEST_F(RegrasCaixa, RemainingPiecesOfTheRawMaterial) {
    // Heads in: deboning weighings of the order's production orders on deboning lines (raw material of
    // the group counted once per raw-material row), times the item's factor; less pieces boxed.
    plant.exec(
        "insert into korva_pcp.ordem_producao values (1, 104, 4), (2, 104, 1);"
        "insert into korva_pec.pesagem_desossa values (1, 1, 2, 10), (2, 1, 3, 10), (3, 2, 3, 10);"
        "insert into korva_pcp.grupo_materia_prima values (1, 3);"
        "update korva_pcp.item_tabela_pcp set fator_rastreabilidade_desossa = 2 where id_item_tabela_pcp = "
        "1041;"
        "update korva_pcp.linha_producao set tipo_processo = 'M' where id_linha_producao = 1;"
        "insert into korva_pcp.lote_entrada (id_lote_entrada, sequencial_produto, quantidade, id_tabela_pcp, "
        "id_item_tabela_pcp) values (1, 1, 3, 104, 1041);");
    EXPECT_EQ(sql("select korva_pcp.quantidade_pc_restante(1041, '1001')"), "1.00"); // 2 heads x 2 - 3
    EXPECT_EQ(sql("select korva_pcp.quantidade_pc_restante(1041, '1002')"), "");     // not the item's product
    // Pieces of another product of the group count divided by their own item's factor, by 1 when it
    // has none, then times this item's: 2 x 2 - (3 + 4 / 1 x 2).
    plant.exec(
        "update korva_pcp.item_tabela_pcp set fator_rastreabilidade_desossa = null "
        "where id_item_tabela_pcp = 1042;"
        "insert into korva_pcp.lote_entrada (id_lote_entrada, sequencial_produto, quantidade, id_tabela_pcp, "
        "id_item_tabela_pcp) values (2, 2, 4, 104, 1042);");
    EXPECT_EQ(sql("select korva_pcp.quantidade_pc_restante(1041, '1001')"), "-7.00");
    EXPECT_EQ(SugerePesoPadrao("1003"), 10);
    EXPECT_EQ(SugerePesoPadrao("9999"), 0);
}
