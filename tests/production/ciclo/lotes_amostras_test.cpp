#include "regras_caixa_fixture.h"

#include "production/ciclo/consultas_regras.h"
#include "production/ciclo/erros_producao.h"
#include "production/ciclo/lotes_amostras.h"
#include "production/ciclo/ordem_produto.h"
#include "production/ciclo/tara_peso.h"

#include "platform/errors.h"

#include <chrono>
#include <functional>
#include <future>
#include <thread>

using namespace korva;

namespace {

// Order 201 (destination 2: lots of 100 kg, stop time 1 h) with 0.5 kg of tare: 20.5 gross is 20 net.
const char* kTara =
    "update korva_pcp.item_tabela_pcp set tara_ordem_producao = 0.5 where id_item_tabela_pcp = 2014;";
// Order 202 of line 4, programmed today, with an item like 201's: product 1004 for destination 2.
const char* kOrdem202 =
    "insert into korva_pcp.tabela_pcp (id_tabela_pcp, codigo_empresa, id_linha_producao, descricao, "
    "operacao, origem, situacao, prioridade, data_programacao, id_ordem_venda) values "
    "(202, 1, 4, 'OP 202', 'P', 'P', 'A', 3, public.trunc(korva.sysdate()), 1);"
    "insert into korva_pcp.item_tabela_pcp (id_item_tabela_pcp, id_tabela_pcp, sequencial_produto, "
    "situacao, quantidade, quantidade_produzir, tipo_unidade_medida, id_ordem_venda, qtd_minima_pecas, "
    "qtd_maxima_pecas, limite_minimo_peso, limite_maximo_peso, tara_ordem_producao, id_idioma) values "
    "(2024, 202, 4, 'A', 1000, 1050, 'P', 1, 1, 20, 10, 30, 0.5, 3);";

QString preEtiqueta(int n) {
    return QString::number(4000000030LL + n);
}

// The run of the first seven 20 kg boxes of a day into lots of 100 kg that collect the first box and two
// at random (every 50 kg produced, then every 100); last box off. `caixa` runs box i (1-based) and
// returns its error; `sql` reads one value. The lot's figures are the lot's, whichever order fed a box
// and whichever calendar day it was made on.
void correrLotesComAmostras(const std::function<QString(int)>& caixa,
                            const std::function<std::string(const std::string&)>& sql) {
    struct Esperado {
        QString erro;
        int lote, sequencia;
    };
    const Esperado esperado[] = {{erros::ERROR_0020, 1, 1}, {{}, 1, 2}, {{}, 1, 3},
                                 {erros::ERROR_0020, 1, 4}, {{}, 1, 5}, {erros::ERROR_0020, 1, 6},
                                 {erros::ERROR_0020, 2, 1}};
    for (int i = 0; i < 7; ++i) {
        SCOPED_TRACE(i + 1);
        EXPECT_EQ(caixa(i + 1), esperado[i].erro);
        const std::string pe = preEtiqueta(i + 1).toStdString();
        EXPECT_EQ(sql("select s.sequencia_lote from korva_pcp.pre_etiqueta p join korva_pcp.lote_separacao s "
                      "using (id_lote_separacao) where p.id_pre_etiqueta = " +
                      pe),
                  std::to_string(esperado[i].lote));
        EXPECT_EQ(sql("select sequencia_etiqueta from korva_pcp.pre_etiqueta where id_pre_etiqueta = " + pe),
                  std::to_string(esperado[i].sequencia));
        EXPECT_EQ(sql("select concat(amostra, amostra_automatica, user_separacao_amostra, "
                      "data_separacao_amostra is not null, peso_liquido, '/', pecas, '/', tara) "
                      "from korva_pcp.pre_etiqueta where id_pre_etiqueta = " +
                      pe),
                  esperado[i].erro.isEmpty() ? "Nf20.000/5/0.500" : "S1korvat20.000/5/0.500");
        // A new lot's first box is not the last of its lot because the closed lot had its samples.
        EXPECT_EQ(
            sql("select ultima_etiqueta_lote from korva_pcp.pre_etiqueta where id_pre_etiqueta = " + pe),
            "0");
    }
    EXPECT_EQ(
        sql("select string_agg(concat(sequencia_lote, situacao, peso_produzido, '/', peso_limite_lote, '/', "
            "total_amostras, '/', codigo_empresa), ' ' order by sequencia_lote) from "
            "korva_pcp.lote_separacao"),
        "1F120.000/100.000/3/1 2A20.000/100.000/3/1");
    // The lot's weight is its boxes' weight.
    EXPECT_EQ(
        sql("select string_agg(concat(s.sequencia_lote, ':', s.peso_produzido = (select sum(p.peso_liquido) "
            "from korva_pcp.pre_etiqueta p where p.id_lote_separacao = s.id_lote_separacao)), ' ' "
            "order by s.sequencia_lote) from korva_pcp.lote_separacao s"),
        "1:t 2:t");
}

} // namespace

TEST_F(RegrasCaixa, LotRunThroughClosingAndANewLotWithItsSamples) {
    plant.exec(kTara);
    correrLotesComAmostras([&](int i) { return regras("1004", preEtiqueta(i), "05", 20.5); },
                           [&](const std::string& s) { return sql(s); });
    EXPECT_EQ(sql("select string_agg(distinct id_tabela_pcp::text, ',') from korva_pcp.pre_etiqueta "
                  "where id_lote_separacao is not null"),
              "201");

    // The line stops for longer than the stop time (the plant clock moves two hours): a new lot.
    plant.setClockOffsetSeconds(2 * 3600);
    EXPECT_EQ(regras("1004", preEtiqueta(8), "05", 20.5), erros::ERROR_0020);
    EXPECT_EQ(cx.sequenciaEtiqueta, 1);
    EXPECT_EQ(sql("select string_agg(concat(sequencia_lote, situacao), ' ' order by sequencia_lote) "
                  "from korva_pcp.lote_separacao"),
              "1F 2F 3A");
}

TEST_F(RegrasCaixa, ALotFedByTwoOrdersKeepsItsSequencesWeightAndSamples) {
    plant.exec(std::string(kTara) + kOrdem202);
    correrLotesComAmostras(
        [&](int i) {
            // Odd boxes go to order 201, even ones to 202: the order search takes the higher priority.
            plant.exec(std::string("update korva_pcp.tabela_pcp set prioridade = case id_tabela_pcp when ") +
                       (i % 2 ? "201" : "202") + " then 2 else 3 end where id_tabela_pcp in (201, 202)");
            const QString erro = regras("1004", preEtiqueta(i), "05", 20.5);
            EXPECT_EQ(cx.numero_op, i % 2 ? "201" : "202");
            return erro;
        },
        [&](const std::string& s) { return sql(s); });
    EXPECT_EQ(sql("select string_agg(distinct id_tabela_pcp::text, ',') from korva_pcp.pre_etiqueta p "
                  "join korva_pcp.lote_separacao s using (id_lote_separacao) where s.sequencia_lote = 1"),
              "201,202");
}

TEST_F(RegrasCaixa, LotsAcrossMidnightFollowTheirProductionDay) {
    // The production day starts at 05:00: boxes made after midnight belong to the day before.
    plant.exec(std::string(kTara) +
               "update korva_pcp.parametros set hora_inicio_dia = "
               "public.trunc(korva.sysdate()) + interval '5 hours' where codigo_empresa = 1");
    // Box 1 at 23:45, then one every 5 minutes: boxes 4 to 7 are made after midnight.
    correrLotesComAmostras(
        [&](int i) {
            relogioAs(23, 40 + 5 * i);
            return regras("1004", preEtiqueta(i), "05", 20.5);
        },
        [&](const std::string& s) { return sql(s); });
    const std::string lotesDoDia =
        "select string_agg(concat(sequencia_lote, situacao), ' ' order by sequencia_lote) "
        "from korva_pcp.lote_separacao where data_lote = ";
    const std::string dia = "date_trunc('day', localtimestamp)";
    EXPECT_EQ(sql(lotesDoDia + dia), "1F 2A");

    // A stop longer than the stop time after midnight starts a lot of the same production day.
    relogioAs(25, 30);
    EXPECT_EQ(regras("1004", preEtiqueta(8), "05", 20.5), erros::ERROR_0020);
    EXPECT_EQ(cx.sequenciaEtiqueta, 1);
    EXPECT_EQ(sql(lotesDoDia + dia), "1F 2F 3A");
    // The next production day numbers its lots from 1 again.
    relogioAs(29, 10);
    EXPECT_EQ(regras("1004", preEtiqueta(9), "05", 20.5), erros::ERROR_0020);
    EXPECT_EQ(cx.sequenciaEtiqueta, 1);
    EXPECT_EQ(sql(lotesDoDia + dia + " + interval '1 day'"), "1A");
}

TEST_F(RegrasCaixa, LotsWithoutSamples) {
    plant.exec(std::string(kTara) +
               "update korva_pec.destino_abate set utiliza_coleta_lote = 0, coleta_primeira_caixa_lote = 0, "
               "coleta_aleatoria_caixa_lote = 0, qtde_caixa_coleta_lote = 0 where id_destino_abate = 2");
    for (int i = 1; i <= 6; ++i)
        EXPECT_EQ(regras("1004", preEtiqueta(i), "05", 20.5), QString()) << i;
    // The fifth box fills the lot (80 + 20 + one more average box > 100); the sixth opens the next.
    EXPECT_EQ(sql("select string_agg(concat(sequencia_lote, situacao, peso_produzido), ' ' order by "
                  "sequencia_lote) "
                  "from korva_pcp.lote_separacao"),
              "1F100.000 2A20.000");
    // A destination without a lot stop time opens a lot for every box.
    plant.exec("update korva_pec.destino_abate set tempo_parada_lote = null where id_destino_abate = 2");
    plant.setClockOffsetSeconds(5);
    EXPECT_EQ(regras("1004", preEtiqueta(7), "05", 20.5), QString());
    EXPECT_EQ(sql("select count(*) from korva_pcp.lote_separacao"), "3");
}

TEST_F(RegrasCaixa, SampleRules) {
    struct Caso {
        const char* nome;
        const char* destino; // update of destination 2
        double liquido[2];   // net weight of two boxes
        QString erro[2];
    };
    const Caso casos[] = {
        {"first and last only, random off: the middle box is not collected",
         "coleta_primeira_caixa_lote = 1, coleta_ultima_caixa_lote = 1, coleta_aleatoria_caixa_lote = 0, "
         "qtde_caixa_coleta_lote = 0",
         {20, 20},
         {erros::ERROR_0020, erros::ERROR_0018}},
        {"random without collections: no sample, no division",
         "coleta_primeira_caixa_lote = 0, coleta_aleatoria_caixa_lote = 1, qtde_caixa_coleta_lote = 0",
         {20, 20},
         {{}, {}}},
        {"random step 25, 24.6 kg rounds to 25",
         "coleta_primeira_caixa_lote = 0, coleta_aleatoria_caixa_lote = 1, qtde_caixa_coleta_lote = 4",
         {24.6, 20},
         {erros::ERROR_0020, {}}},
        {"random step 12.5 rounds to the even 12",
         "coleta_primeira_caixa_lote = 0, coleta_aleatoria_caixa_lote = 1, qtde_caixa_coleta_lote = 8",
         {12.4, 10},
         {erros::ERROR_0020, {}}},
        {"last box when the lot is exactly full with one more average box",
         "coleta_primeira_caixa_lote = 0, coleta_ultima_caixa_lote = 1, coleta_aleatoria_caixa_lote = 1, "
         "qtde_caixa_coleta_lote = 0, qtde_maxima_kg_lote = 40",
         {20, 20},
         {{}, erros::ERROR_0020}},
    };
    int caixa = 1;
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.nome);
        plant.exec(std::string(kTara) + "update korva_pec.destino_abate set " + caso.destino +
                   " where id_destino_abate = 2");
        for (int i = 0; i < 2; ++i, ++caixa)
            EXPECT_EQ(regras("1004", preEtiqueta(caixa), "05", caso.liquido[i] + 0.5), caso.erro[i]) << i;
        // Each case starts the day again.
        plant.exec("update korva_pcp.pre_etiqueta set id_lote_separacao = null; delete from "
                   "korva_pcp.lote_separacao;"
                   "update korva_pec.destino_abate set coleta_primeira_caixa_lote = 1, "
                   "coleta_aleatoria_caixa_lote = 1, "
                   "qtde_caixa_coleta_lote = 2, coleta_ultima_caixa_lote = 0, qtde_maxima_kg_lote = 100 "
                   "where id_destino_abate = 2");
    }
    // A box rejected as not collected still took its place in the lot.
    EXPECT_EQ(sql("select concat(amostra, sequencia_etiqueta, peso_liquido) from korva_pcp.pre_etiqueta "
                  "where id_pre_etiqueta = 4000000032"),
              "N220.000");
}

TEST_F(RegrasCaixa, OrderControl) {
    // Per-order control: the lot's limit is what the order item still has to produce (30 kg).
    plant.exec(
        std::string(kTara) +
        "update korva_pec.destino_abate set controle_lote_por_op = 1, utiliza_coleta_lote = 0 "
        "where id_destino_abate = 2;"
        "update korva_pcp.item_tabela_pcp set quantidade_produzir = 30 where id_item_tabela_pcp = 2014");
    EXPECT_EQ(regras("1004", preEtiqueta(1), "05", 20.5), QString());
    EXPECT_EQ(sql("select peso_limite_lote from korva_pcp.lote_separacao"), "30.000");
    EXPECT_EQ(regras("1004", preEtiqueta(2), "05", 20.5), erros::ERROR_0021);
    EXPECT_EQ(sql("select count(*) from korva_pcp.pre_etiqueta where id_lote_separacao is not null"), "1");

    // Another order of the product and destination with 50 kg left must be finished first.
    plant.exec(
        "update korva_pcp.item_tabela_pcp set quantidade_produzir = 1050 where id_item_tabela_pcp = 2014;"
        "update korva_pcp.pre_etiqueta set id_lote_separacao = null; delete from korva_pcp.lote_separacao;"
        "insert into korva_pcp.tabela_pcp (id_tabela_pcp, codigo_empresa, id_linha_producao, descricao, "
        "operacao, origem, situacao, prioridade, data_programacao, id_ordem_venda) values "
        "(202, 1, 4, 'OP 202', 'P', 'P', 'A', 3, public.trunc(korva.sysdate()), 1);"
        "insert into korva_pcp.item_tabela_pcp (id_item_tabela_pcp, id_tabela_pcp, sequencial_produto, "
        "situacao, quantidade, quantidade_produzir, tipo_unidade_medida, id_ordem_venda, qtd_minima_pecas, "
        "qtd_maxima_pecas) values (2024, 202, 4, 'A', 1000, 1000, 'P', 1, 1, 20);"
        "insert into korva_pcp.lote_separacao (id_lote_separacao, codigo_empresa, data_lote, "
        "sequencial_produto, sequencia_lote, peso_limite_lote, peso_produzido, total_amostras) values "
        "(900, 1, public.trunc(korva.sysdate()), 4, 1, 100, 50, 0);"
        "update korva_pcp.pre_etiqueta set id_tabela_pcp = 202, id_lote_separacao = 900, peso_liquido = 25 "
        "where id_pre_etiqueta in (4000000049, 4000000050);");
    EXPECT_EQ(regras("1004", preEtiqueta(3), "05", 20.5),
              QStringLiteral("ERROR_0022: Operação não permitida! A O.P ( 202 ), falta pesar 50,00 Kg, é "
                             "necessário concluir a mesma!"));
    EXPECT_EQ(sql("select count(*) from korva_pcp.lote_separacao"), "1");
}

TEST_F(RegrasCaixa, ADestinationWithLotsPerOrderGivesTheOrderALotOfItsOwn) {
    // The product's current lot holds a box of order 202, which has ended its lot (its last label), so
    // it does not hold order 201 back.
    plant.exec(
        std::string(kTara) + kOrdem202 +
        "update korva_pec.destino_abate set controle_lote_por_op = 1, utiliza_coleta_lote = 0 "
        "where id_destino_abate = 2;"
        "insert into korva_pcp.lote_separacao (id_lote_separacao, codigo_empresa, data_lote, "
        "sequencial_produto, sequencia_lote, peso_limite_lote, peso_produzido, total_amostras, situacao) "
        "values (900, 1, public.trunc(korva.sysdate()), 4, 1, 100, 20, 0, 'A');"
        "update korva_pcp.pre_etiqueta set id_tabela_pcp = 202, id_lote_separacao = 900, peso_liquido = 20, "
        "sequencia_etiqueta = 1, ultima_etiqueta_lote = 1, data_criacao = korva.sysdate() "
        "where id_pre_etiqueta = 4000000050;");
    EXPECT_EQ(regras("1004", preEtiqueta(1), "05", 20.5), QString());
    EXPECT_EQ(cx.sequenciaEtiqueta, 1);
    EXPECT_EQ(sql("select string_agg(concat(sequencia_lote, situacao, peso_produzido), ' ' order by "
                  "sequencia_lote) from korva_pcp.lote_separacao"),
              "1F20.000 2A20.000");
}

TEST_F(RegrasCaixa, NoLotWorkForADestinationWithoutLots) {
    novaCaixa("1001", "4000000001", "05", 20.5);
    CarregarProduto(ciclo, "1001");
    AplicarRegrasPeso(ciclo);
    SepararLoteAmostras(ciclo);
    EXPECT_EQ(cx.vERRO, QString());
    EXPECT_EQ(sql("select count(*) from korva_pcp.lote_separacao"), "0");
    EXPECT_EQ(sql("select concat(peso_liquido, id_lote_separacao) from korva_pcp.pre_etiqueta "
                  "where id_pre_etiqueta = 4000000001"),
              "");
}

TEST_F(RegrasCaixa, TwoStationsDrawingLotsOnTheSameDayGetDifferentNumbers) {
    pq::Conn outraConexao = plant.connect();
    PGconn* outra = outraConexao.get();
    {
        db::Database estacao2(QStringLiteral("Estacao2"));
        estacao2.adoptHandle(outra);
        const std::string pid2 = [&] {
            db::Query q(QStringLiteral("Estacao2"));
            q.setSql("select pg_backend_pid() p");
            q.open();
            return q.field(0).asString().toStdString();
        }();
        auto executar = [](const QString& conexao, const QString& texto) {
            db::Query q(conexao);
            q.setSql(texto);
            q.execSql();
        };
        consultas::NovoLote lote;
        lote.codigoEmpresa = 1;
        lote.dataLote = hoje();
        lote.sequencialProduto = Variant(4);
        lote.pesoLimiteLote = 100;
        lote.pesoProduzido = 20;

        executar("Data_Base", "begin");
        lote.idLoteSeparacao = 1;
        EXPECT_EQ(consultas::InserirLoteSeparacao(lote), 1);
        auto segunda = std::async(std::launch::async, [&] {
            executar("Estacao2", "begin");
            consultas::NovoLote outro = lote;
            outro.idLoteSeparacao = 2;
            const double n = consultas::InserirLoteSeparacao(outro, "Estacao2");
            executar("Estacao2", "commit");
            return n;
        });
        // The second station waits for the first one's transaction on the number both drew.
        bool esperando = false;
        for (int i = 0; i < 400 && !esperando; ++i) {
            esperando =
                plant.scalar("select wait_event_type from pg_stat_activity where pid = " + pid2) == "Lock";
            if (!esperando) std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
        EXPECT_TRUE(esperando);
        executar("Data_Base", "commit");
        EXPECT_EQ(segunda.get(), 2);
    }
    EXPECT_EQ(sql("select string_agg(concat(id_lote_separacao, ':', sequencia_lote), ' ' order by 1) "
                  "from korva_pcp.lote_separacao"),
              "1:1 2:2");
}

TEST_F(RegrasCaixa, LostDatabaseDuringTheLotStepLeavesNothing) {
    plant.exec(kTara);
    const std::string pid = linhaDe("select pg_backend_pid() p").texto("P").toStdString();
    // The turn wraps the lot writes with the entry and the records.
    db::Query inicio;
    inicio.setSql("begin");
    inicio.execSql();
    EXPECT_EQ(regras("1004", preEtiqueta(1), "05", 20.5), erros::ERROR_0020);
    plant.exec("select pg_terminate_backend(" + pid + ")");
    novaCaixa("1004", preEtiqueta(2), "05", 20.5);
    EXPECT_THROW(CarregarProduto(ciclo, "1004"), Error);
    EXPECT_EQ(sql("select count(*) from korva_pcp.lote_separacao"), "0");
    EXPECT_EQ(sql("select count(*) from korva_pcp.pre_etiqueta where id_lote_separacao is not null or "
                  "amostra = 'S'"),
              "0");
}
