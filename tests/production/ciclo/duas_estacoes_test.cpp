// Two stations on one plant database: the second station's box waits for the first one's transaction
// and then sees what it committed. The second station is a connection of its own that runs the same
// statements; the first is the fixture's line.

#include "regras_caixa_fixture.h"

#include "production/ciclo/consultas_aquisicao.h"
#include "production/ciclo/consultas_regras.h"
#include "production/ciclo/erros_producao.h"
#include "production/ciclo/verificacoes_pre_etiqueta.h"

#include <chrono>
#include <future>
#include <thread>

using namespace korva;

namespace {

const QString kEstacao2 = QStringLiteral("Estacao2");

void executar(const QString& conexao, const QString& texto) {
    db::Query q(conexao);
    q.setSql(texto);
    q.execSql();
}

} // namespace

class DuasEstacoes : public RegrasCaixa {
protected:
    void SetUp() override {
        RegrasCaixa::SetUp();
        estacao2 = std::make_unique<db::Database>(kEstacao2);
        estacao2->adoptHandle(conexao2.get());
        pidLinha =
            linhaDe(QStringLiteral("select pg_backend_pid() p")).texto(QStringLiteral("P")).toStdString();
    }
    void TearDown() override {
        estacao2.reset();
        RegrasCaixa::TearDown();
    }

    // Whether the line's connection is waiting for a lock (given plenty of time to get there).
    bool linhaEsperaBloqueio() {
        for (int i = 0; i < 400; ++i) {
            if (plant.scalar("select wait_event_type from pg_stat_activity where pid = " + pidLinha) ==
                "Lock")
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
        return false;
    }

    korva::pq::Conn conexao2 = plant.connect();
    std::unique_ptr<db::Database> estacao2;
    std::string pidLinha;
};

TEST_F(DuasEstacoes, TheSamePreLabelAtTwoStationsGetsOneEntryAndOneError0005) {
    // Station 2 has the pre-label and writes its entry's record, not yet committed.
    executar(kEstacao2, QStringLiteral("begin"));
    consultas::bloquearPreEtiqueta(4000000031, kEstacao2);
    ASSERT_FALSE(consultas::caixaJaProduzida(4000000031, kEstacao2));
    executar(kEstacao2, QStringLiteral("insert into korva_pcp.producao_automatica (id_producao_automatica, "
                                       "id_pre_etiqueta, id_lote_entrada, mensagem_erro) "
                                       "values (900000001, 4000000031, 900000001, 'Gerado Lote Entrada')"));

    // The line reads the same pre-label meanwhile: it waits for station 2, then finds its entry.
    cx = TCaixa{};
    cx.FRetorno = QStringLiteral("0000010044000000031R1x05%20500g");
    auto linha = std::async(std::launch::async, [&] {
        executar(QStringLiteral("Data_Base"), QStringLiteral("begin"));
        VerificacoesPreEtiqueta(ciclo);
        executar(QStringLiteral("Data_Base"), QStringLiteral("commit"));
        return cx.vERRO;
    });
    EXPECT_TRUE(linhaEsperaBloqueio());
    executar(kEstacao2, QStringLiteral("commit"));
    EXPECT_EQ(linha.get(), erros::ERROR_0005);

    // A pre-label nobody holds passes at once.
    cx = TCaixa{};
    cx.FRetorno = QStringLiteral("0000010044000000032R1x05%20500g");
    VerificacoesPreEtiqueta(ciclo);
    EXPECT_EQ(cx.vERRO, QString());
}

TEST_F(DuasEstacoes, TwoStationsFillingOneLotKeepItsWeightSequencesAndOneOpenLot) {
    // Order 201 (destination 2: lots of 100 kg, samples on), 0.5 kg of tare: 20.5 gross is 20 net. Order
    // 202 sells the product to the same destination.
    plant.exec(
        "update korva_pcp.item_tabela_pcp set tara_ordem_producao = 0.5 where id_item_tabela_pcp = 2014;"
        "insert into korva_pcp.tabela_pcp (id_tabela_pcp, codigo_empresa, id_linha_producao, descricao, "
        "operacao, origem, situacao, prioridade, data_programacao, id_ordem_venda) values "
        "(202, 1, 4, 'OP 202', 'P', 'P', 'A', 3, public.trunc(korva.sysdate()), 1);"
        "insert into korva_pcp.item_tabela_pcp (id_item_tabela_pcp, id_tabela_pcp, sequencial_produto, "
        "situacao, quantidade, quantidade_produzir, tipo_unidade_medida, id_ordem_venda) values "
        "(2024, 202, 4, 'A', 1000, 1050, 'P', 1);");
    const DateTime dia = hoje();
    const Variant produto(4);
    // Station 2's boxes are of its own order: the line's order, or another order feeding the same lot.
    for (const int ordemDaEstacao2 : {201, 202}) {
        SCOPED_TRACE(ordemDaEstacao2);
        plant.exec("update korva_pcp.pre_etiqueta set id_lote_separacao = null, sequencia_etiqueta = null, "
                   "amostra = 'N', amostra_automatica = null where sequencial_produto = 4;"
                   "delete from korva_pcp.lote_separacao;");
        // Station 2's box into the lot, as the lot step writes it, left uncommitted: its first box of the
        // day opens the lot, a later one adds 20 kg to it.
        auto caixaDaEstacao2 = [&](const char* preEtiqueta, int sequencia, double lote) {
            executar(kEstacao2, QStringLiteral("begin"));
            consultas::BloquearLotes(produto, dia, kEstacao2);
            if (sequencia == 1) {
                consultas::NovoLote n;
                n.idLoteSeparacao = lote;
                n.codigoEmpresa = 1;
                n.dataLote = dia;
                n.sequencialProduto = produto;
                n.pesoLimiteLote = 100;
                n.pesoProduzido = 20;
                n.totalAmostras = 3;
                consultas::InserirLoteSeparacao(n, kEstacao2);
            } else {
                consultas::AdicionarAoLote(lote, 20, QStringLiteral("A"), kEstacao2);
            }
            executar(kEstacao2, QStringLiteral("update korva_pcp.pre_etiqueta set id_lote_separacao = %1, "
                                               "sequencia_etiqueta = %2, peso_liquido = 20, amostra = 'N', "
                                               "id_tabela_pcp = %4, data_criacao = korva.sysdate() "
                                               "where id_pre_etiqueta = %3")
                                    .arg(qint64(lote))
                                    .arg(sequencia)
                                    .arg(QLatin1String(preEtiqueta))
                                    .arg(ordemDaEstacao2));
        };
        auto caixaDaLinha = [&](const char* preEtiqueta) {
            return std::async(std::launch::async, [&, preEtiqueta] {
                executar(QStringLiteral("Data_Base"), QStringLiteral("begin"));
                const QString erro =
                    regras(QStringLiteral("1004"), QLatin1String(preEtiqueta), QStringLiteral("05"), 20.5);
                executar(QStringLiteral("Data_Base"), QStringLiteral("commit"));
                return erro;
            });
        };

        // The day's first boxes at both stations at once: the line joins the lot station 2 opened.
        caixaDaEstacao2("4000000031", 1, 900000001);
        auto primeira = caixaDaLinha("4000000032");
        EXPECT_TRUE(linhaEsperaBloqueio());
        executar(kEstacao2, QStringLiteral("commit"));
        EXPECT_EQ(primeira.get(), QString());
        EXPECT_EQ(cx.sequenciaEtiqueta, 2);

        // Then a box each again: the line waits and follows station 2's box in the lot.
        caixaDaEstacao2("4000000033", 3, 900000001);
        auto segunda = caixaDaLinha("4000000034");
        EXPECT_TRUE(linhaEsperaBloqueio());
        executar(kEstacao2, QStringLiteral("commit"));
        EXPECT_EQ(segunda.get(), erros::ERROR_0020); // the random sample of the second 50 kg
        EXPECT_EQ(cx.sequenciaEtiqueta, 4);

        EXPECT_EQ(sql("select string_agg(concat(id_lote_separacao, situacao, peso_produzido), ' ') "
                      "from korva_pcp.lote_separacao"),
                  "900000001A80.000");
        EXPECT_EQ(sql("select string_agg(concat(id_pre_etiqueta, ':', sequencia_etiqueta), ' ' order by 1) "
                      "from korva_pcp.pre_etiqueta where id_lote_separacao is not null"),
                  "4000000031:1 4000000032:2 4000000033:3 4000000034:4");
    }
}
