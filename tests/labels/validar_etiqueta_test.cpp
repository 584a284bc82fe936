/*
 * Runs the label validation against the demo plant's database and compares the exact messages and
 * font sizes it shows. Each test starts from a label that passes, changes the fields or rows one
 * rule looks at, and calls validar, which returns the job's verdict and leaves the messages in
 * mensagens. Rows changed for a table case must be undone before the next one, since all cases
 * share the same plant. The last test reads the traceability balance directly through
 * BuscarRastreioOrigem.
 */
#include "gera_etiqueta_fixture.h"
#include "platform/format.h"

#include <functional>

namespace korva {
namespace {

// Messages break their lines with a lone CR, so the expected texts need it too.
const QString cr = QStringLiteral("\r");

// A copy of the demo plant's generic order 104, item 1041 (product 1001), lot 1, that passes every rule.
class ValidarEtiqueta : public GeraEtiqueta {
protected:
    // The cases rely on this label passing: a case then differs from it only in what it sets, and
    // an unexpected message points to that change. The ids must match rows of the demo plant.
    TEtiqueta valida() {
        TEtiqueta e = etiqueta();
        e.validaTesteira = true;
        e.origemProcessoLinha = QStringLiteral("D");
        e.idTabelaPcp = 104;
        e.idItemTabelaPcp = 1041;
        e.numeroLote = 1;
        e.codigoProduto = QStringLiteral("1001");
        e.sequencialProduto = 1;
        e.qtdPC = 5;
        e.pesoLiquido = 15;
        e.idIdioma = 1;
        e.dataProducao = hoje();
        // Thirty days ahead, so the expiry rule stays quiet unless a case moves the date.
        e.dataValidade = DateTime(hoje().days + 30);
        return e;
    }
    // The current date without the time of day, so adding to days moves by whole days.
    static DateTime hoje() { return DateTime::now().date(); }
    // Runs the validation of one copy on a job that is not started.
    bool validar(const TEtiqueta& e) {
        // Clears the messages of the previous run, so a caller sees only those of this one.
        mensagens.clear();
        auto job = TGeraEtiquetaTesteira::CriarParado(e, false);
        // The verdict starts as true, so a false result comes from ValidarEtiqueta and not from
        // the initial state.
        job->validouEtq = true;
        job->ValidarEtiqueta();
        return job->validouEtq;
    }
};

// Three deboning weighings (25 kg of the returnable piece "RET") entered order 104, 5 kg went back:
// 3 pieces may still leave as product 1001, and 20 kg may return.
const char* materiaPrima = R"(
    insert into korva_pcp.ordem_producao values (5001, 104, 4);
    insert into korva_pec.pesagem_desossa values (1, 5001, 2, 10), (2, 5001, 2, 10), (3, 5001, 2, 5);
    update korva_ven.produto set tipo_peca = 'RET' where sequencial_produto = 2;
    insert into korva_pcp.parametros_produto_retorno values (1, 1, 1, 'RET');
    insert into korva_pec.entrada_desossa_retorno values (1, 5001, 5);)";
// Undoes materiaPrima step by step in reverse order. The deletes have no condition and tipo_peca
// goes back to null, so this restores the plant only while the demo data has no rows of its own in
// those tables and no piece type on product 2.
const char* semMateriaPrima = R"(
    delete from korva_pec.entrada_desossa_retorno; delete from korva_pcp.parametros_produto_retorno;
    update korva_ven.produto set tipo_peca = null where sequencial_produto = 2;
    delete from korva_pec.pesagem_desossa; delete from korva_pcp.ordem_producao;)";

TEST_F(ValidarEtiqueta, CadaRegraComSuaMensagem) {
    // Checks the unchanged label first; if it were refused, the refusals below would prove nothing
    // about their own rule.
    ASSERT_TRUE(validar(valida())) << (mensagens.empty() ? "" : mensagens[0].texto.toStdString());
    EXPECT_TRUE(mensagens.empty());

    // One day past the last production date allowed, which is today plus 2. Kept in a variable
    // because case 17 needs the same date in the label and in the expected text.
    const DateTime amanha3(hoje().days + 3);
    // One row for each refusal: ajuste edits a fresh valid label, preparo and desfaz are SQL run
    // before and after, with an empty string for none, and esperadas lists the messages in the
    // order they must appear.
    const struct Caso {
        const char* caso;
        std::function<void(TEtiqueta&)> ajuste;
        const char* preparo;
        const char* desfaz;
        std::vector<Mensagem> esperadas;
    } casos[] = {
        {"1 rastreabilidade", [](TEtiqueta& e) { e.validaPcPrdRastreabilidade = true; }, materiaPrima,
         semMateriaPrima,
         {{QStringLiteral("Rastreabilidade Ativada para esta OP!") + cr + cr +
               QStringLiteral("Quantidade de Peças informada (5) ultrapassou a quantidade restante possível(3) em "
                              "Relação a Matéria Prima que Entrou na Produção!"),
           18}}},
        {"1 e 23 retorno: duas mensagens",
         [](TEtiqueta& e) {
             // Pieces are counted over all labels: 5 labels of 1 piece make the 5 that exceed the
             // 3 possible. The return asks for 30 kg where 20 may go back, hence the missing
             // 10,000Kg in the second text. Both messages are expected, so the first refusal
             // doesn't end the validation here.
             e.validaPcPrdRastreabilidade = true;
             e.etiquetaRetornoMateriaPrima = true;
             e.qtdEtiquetas = 5;
             e.qtdPC = 1;
             e.pesoRetornoMateriaPrima = 30;
         },
         materiaPrima, semMateriaPrima,
         {{QStringLiteral("Rastreabilidade Ativada para esta OP!") + cr + cr +
               QStringLiteral("Quantidade de Peças informada (5) ultrapassou a quantidade restante possível(3) em "
                              "Relação a Matéria Prima que Entrou na Produção!"),
           18},
          {QStringLiteral("Atenção! Não há saldo para realizar o Retorno de Estoque. Para esta operação é necessário "
                          "que exista ao menos 10,000Kg lançados na Entrada da Produção !"),
           25}}},
        {"2 linha T sem codigo de fabrica, mesmo sem ordem",
         [](TEtiqueta& e) {
             // Order 999 is the one case 5 uses as missing, yet only the factory code message may
             // appear. The line number 3 comes back in the text.
             e.origemProcessoLinha = QStringLiteral("T");
             e.imprimeCodigoFabricaCodBar = true;
             e.idTabelaPcp = 999;
             e.idLinhaProducao = 3;
         },
         "", "",
         {{QStringLiteral("É necessário parametrizar o Código de Fábrica no Cadastro de Linhas de Produção! Linha "
                          "código => 3"),
           20}}},
        {"5 ordem", [](TEtiqueta& e) { e.idTabelaPcp = 999; }, "", "",
         {{QStringLiteral("Ordem de Produção não informada!") + cr + QStringLiteral("É necessário Informar!"), 24}}},
        {"6 lote", [](TEtiqueta& e) { e.numeroLote = 77; }, "", "", {{QStringLiteral("Informe o Lote!"), 35}}},
        {"7 produto", [](TEtiqueta& e) { e.codigoProduto = QStringLiteral("  "); }, "", "",
         {{QStringLiteral("Informe o Produto!"), 35}}},
        {"8 pecas", [](TEtiqueta& e) { e.qtdPC = 0; }, "", "", {{QStringLiteral("Informe a Quantidade de Peças!"), 35}}},
        {"9 tara",
         [](TEtiqueta& e) {
             // One gram below zero, to show that even the smallest step at three decimals is
             // refused.
             e.validaTara = true;
             e.tara = -0.001L;
         },
         "", "", {{QStringLiteral("Tara inválida, não pode ser negativa!"), 30}}},
        {"10 peso zero",
         [](TEtiqueta& e) {
             // Needs the flag and the zero together; the valid label weighs 15.
             e.validaPeso = true;
             e.pesoLiquido = 0;
         },
         "", "", {{QStringLiteral("Peso inválido!") + cr + QStringLiteral("Peso 0(zerado)!"), 30}}},
        {"11 minimo",
         [](TEtiqueta& e) {
             // The valid label has 5 pieces, one short of this minimum.
             e.validaQtdMinima = true;
             e.qtdPcMinima = 6;
         },
         "", "",
         {{QStringLiteral("Quantidade inferior à quantidade mínima exigida para cada caixa!") + cr +
               QStringLiteral("( Mínimo: 6 )"),
           20}}},
        {"12 maximo",
         [](TEtiqueta& e) {
             // The same 5 pieces, now one above the maximum.
             e.validaQtdMaxima = true;
             e.qtdPcMaxima = 4;
         },
         "", "",
         {{QStringLiteral("Quantidade superior à quantidade máxima permitida para cada caixa! ( Máximo: 4 )"), 20}}},
        {"13 pausa", [](TEtiqueta&) {}, "update korva_pcp.item_tabela_pcp set situacao = 'P' where id_item_tabela_pcp = 1041",
         "update korva_pcp.item_tabela_pcp set situacao = 'A' where id_item_tabela_pcp = 1041",
         {{QStringLiteral("Item em Pausa!"), 35}}},
        {"13 concluido", [](TEtiqueta&) {},
         "update korva_pcp.item_tabela_pcp set situacao = 'C' where id_item_tabela_pcp = 1041",
         "update korva_pcp.item_tabela_pcp set situacao = 'A' where id_item_tabela_pcp = 1041",
         {{QStringLiteral("Item já concluído!"), 35}}},
        {"13 producao manual", [](TEtiqueta&) {},
         "update korva_pcp.item_tabela_pcp set quantidade_produzida = 2 where id_item_tabela_pcp = 1041",
         "update korva_pcp.item_tabela_pcp set quantidade_produzida = 0 where id_item_tabela_pcp = 1041",
         {{QStringLiteral("Operação não permitida! Já existe lançamento de produção manual para este produto 1001 e "
                          "OP 104 !"),
           18}}},
        {"14 retorno ultrapassa o item",
         [](TEtiqueta& e) {
             // The return weight is far above what the item plans. The undo also sets the item
             // back to 'A', although the preparation never changes it, because validating a
             // generic order can close the item.
             e.OrdemProducaoGenerica = true;
             e.etiquetaRetornoMateriaPrima = true;
             e.pesoRetornoMateriaPrima = 100000;
         },
         "insert into korva_pcp.lote_entrada (id_lote_entrada, sequencial_produto, peso, id_tabela_pcp, "
         "id_item_tabela_pcp) values (9001, 1, 10, 104, 1041)",
         "delete from korva_pcp.lote_entrada where id_lote_entrada = 9001;"
         "update korva_pcp.item_tabela_pcp set situacao = 'A' where id_item_tabela_pcp = 1041",
         {{QStringLiteral("Peso do retorno Matéria-Prima, ultrapassou o item programado na OP!"), 35}}},
        {"15 idioma",
         [](TEtiqueta& e) {
             // The field takes text as well as numbers, and this one must be compared as a value
             // and match no language.
             e.validaIdiomaProduto = true;
             e.idIdioma = QStringLiteral("2 or 1=1"); // bound: a text that is no language
         },
         "", "", {{QStringLiteral("Idioma não cadastrado para o produto selecionado!"), 20}}},
        {"16 peso fora da faixa",
         [](TEtiqueta& e) {
             // One gram above the maximum; LimitesQuePassam shows that a weight equal to the
             // maximum is accepted.
             e.validaPesoMinimoMaximo = true;
             e.pesoMinimo = 10;
             e.pesoMaximo = 20;
             e.pesoLiquido = 20.001L;
         },
         "", "",
         {{QStringLiteral("Peso inválido!") + cr + QStringLiteral("Deve estar entre 10,000 Kg e 20,000 Kg"), 23}}},
        {"17 horizonte de estoque",
         [amanha3](TEtiqueta& e) {
             // Only the production date moves. The expected text names today plus 2 as the latest
             // date, so plus 3 is the first day refused.
             e.validarDataValidade = true;
             e.dataProducao = amanha3;
         },
         "", "",
         {{QStringLiteral("Data de Produção(") + dateToStr(amanha3) + QStringLiteral(") inválida!!") + cr +
               QStringLiteral("A maior data possível setada nos parâmetros de Materiais (parâmetro \"Dias Futuro "
                              "Estoque\") é ") +
               dateToStr(DateTime(hoje().days + 2)) + QStringLiteral(".") + cr +
               QStringLiteral("Altere o parâmetro ou modifique a data de produção na Ordem de Produção."),
           20}}},
        {"18 validade vencida, tambem em RP sem ordem",
         [](TEtiqueta& e) {
             // With "RP" the missing order 999 brings no message of its own, but yesterday's
             // expiry date is still refused.
             e.operacaoProcessoTela = QStringLiteral("RP");
             e.idTabelaPcp = 999;
             e.dataValidade = DateTime(hoje().days - 1);
         },
         "", "",
         {{QStringLiteral("Data de Validade(") + dateToStr(DateTime(hoje().days - 1)) + QStringLiteral(") inválida!!"),
           20}}},
        {"19 ordem nao iniciada",
         [](TEtiqueta& e) { e.utilizaRendimento = true; },
         "update korva_pcp.historico_horas_tabela_pcp set data_fechamento = korva.sysdate() where id_tabela_pcp = 104",
         "update korva_pcp.historico_horas_tabela_pcp set data_fechamento = null where id_tabela_pcp = 104",
         {{QStringLiteral("Ordem de Produção não Iniciada pelo Controle de Produção!"), 25}}},
        {"20 sem parametro de rendimento",
         [](TEtiqueta& e) {
             // Shares its flag with case 19. The order is open in the plant here, so the check
             // gets past the "não Iniciada" message and on to the missing yield parameter.
             e.utilizaRendimento = true;
             e.producao = 1;
             e.codigoProduto = QStringLiteral("1001");
         },
         "", "",
         {{QStringLiteral("Rendimento ativado!!!") + cr + QStringLiteral("Produto 1001 não possui \"parâmetro de "
                                                                          "rendimento\" cadastrado.") +
               cr + QStringLiteral("Processo abortado!"),
           25}}},
        {"21 saldo da recepcao",
         [](TEtiqueta& e) {
             // The reception brought 100 kg and 60 were produced from it, so 40 are left and a
             // label of 50 is refused. The 15 kg of the valid label would have fit.
             e.idRastreioOrigem = 70;
             e.pesoLiquido = 50;
         },
         R"(insert into korva_ven.recepcao_produto (id_recepcao_produto, codigo_empresa, data_recepcao)
            values (7, 1, '2026-02-01');
            insert into korva_pcp.recepcao_item_rastreado values (70, 7, 1, 0);
            insert into korva_pcp.lote_entrada (id_lote_entrada, sequencial_produto, peso, id_rastreio_origem,
                                                id_item_recepcao_produto, id_tabela_pcp)
            values (9001, 1, 100, 70, 1, null), (9002, 1, 60, 70, null, 101);)",
         R"(delete from korva_pcp.lote_entrada where id_lote_entrada in (9001, 9002);
            delete from korva_pcp.recepcao_item_rastreado; delete from korva_ven.recepcao_produto;)",
         {{QStringLiteral("Atenção! Saldo a produzir insuficiente! Quantidade recepcionada: 100,00 Kg, Quantidade "
                          "Produzida 60,00 Kg. Ordem de Recebimento 7 de 01/02/2026 ID. Rastreio: 70"),
           18}}},
        {"22 retorno com ordem nao iniciada",
         [](TEtiqueta& e) { e.etiquetaRetornoMateriaPrima = true; },
         "update korva_pcp.historico_horas_tabela_pcp set data_fechamento = korva.sysdate() where id_tabela_pcp = 104",
         "update korva_pcp.historico_horas_tabela_pcp set data_fechamento = null where id_tabela_pcp = 104",
         {{QStringLiteral("Ordem de Produção não Iniciada pelo Controle de Produção!"), 25}}},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.caso);
        // An empty string means there is no SQL to run.
        if (*c.preparo) plant.exec(c.preparo);
        TEtiqueta e = valida();
        c.ajuste(e);
        EXPECT_FALSE(validar(e));
        // Stops on a different count, since the loop below indexes both lists by the same
        // position.
        ASSERT_EQ(mensagens.size(), c.esperadas.size()) << (mensagens.empty() ? "" : mensagens[0].texto.toStdString());
        for (size_t i = 0; i < mensagens.size(); ++i) {
            EXPECT_EQ(mensagens[i].texto, c.esperadas[i].texto);
            EXPECT_EQ(mensagens[i].tamanhoFonte, c.esperadas[i].tamanhoFonte);
        }
        if (*c.desfaz) plant.exec(c.desfaz);
        // Validates the unchanged label again to prove that desfaz restored the plant. It stops
        // the test on failure, because leftovers would make the following cases fail for the wrong
        // reason.
        ASSERT_TRUE(validar(valida())) << "the plant was not put back";
    }
}

// Puts several values exactly on the limits that the table above crosses, all in one label, so a
// comparison that excludes its limit fails here.
TEST_F(ValidarEtiqueta, LimitesQuePassam) {
    TEtiqueta e = valida();
    e.qtdPC = -1; // only zero is refused
    e.validaPesoMinimoMaximo = true;
    e.pesoMinimo = 10;
    e.pesoMaximo = 15;
    // Equal to the maximum, which therefore belongs to the accepted range.
    e.pesoLiquido = 15;
    e.validarDataValidade = true;
    // The last day the stock horizon allows; case 17 refuses the next one.
    e.dataProducao = DateTime(hoje().days + 2);
    e.validaIdiomaProduto = true;
    e.idIdioma = 3;
    EXPECT_TRUE(validar(e)) << (mensagens.empty() ? "" : mensagens[0].texto.toStdString());
}

// The generic order's item counted in boxes: the box that reaches the planned quantity keeps it open,
// the one beyond closes it and still passes.
TEST_F(ValidarEtiqueta, OrdemGenericaFechaOItem) {
    // Plans 100 boxes with no tolerance and enters 99, with ids 10001 to 10099.
    plant.exec(R"(update korva_pcp.item_tabela_pcp set quantidade_produzir = 100, tolerancia = 0
                   where id_item_tabela_pcp = 1041;
                  insert into korva_pcp.lote_entrada (id_lote_entrada, sequencial_produto, peso, id_tabela_pcp,
                                                      id_item_tabela_pcp)
                  select 10000 + n, 1, 1, 104, 1041 from generate_series(1, 99) n;)");
    TEtiqueta e = valida();
    e.OrdemProducaoGenerica = true;
    // With "U" the item is counted in boxes. By weight, the 99 kg entered plus the 15 kg of this
    // label would already pass 100, so the first check below also shows which measure is used.
    e.unidadeMedidaProduto = QStringLiteral("U");
    EXPECT_TRUE(validar(e));
    // The box being validated is number 100: 99 + 1 reaches the plan without passing it, so the
    // item stays open.
    EXPECT_EQ(plant.scalar("select situacao from korva_pcp.item_tabela_pcp where id_item_tabela_pcp = 1041"), "A");
    // Adds the hundredth box by hand, since the test doesn't count on validation to record it. The
    // next label is then number 101, which closes the item.
    plant.exec("insert into korva_pcp.lote_entrada (id_lote_entrada, sequencial_produto, peso, id_tabela_pcp, "
               "id_item_tabela_pcp) values (10100, 1, 1, 104, 1041)");
    EXPECT_TRUE(validar(e));
    EXPECT_EQ(plant.scalar("select situacao from korva_pcp.item_tabela_pcp where id_item_tabela_pcp = 1041"), "C");
}

TEST_F(ValidarEtiqueta, RastreioDeOrigem) {
    // Only two entries of tracking 70 count: 9001, tied to a reception item, is the 100 kg
    // received, and 9002, tied to an order, is the 60 kg produced. Entry 9003 also has an order
    // but belongs to a return lot, and 9004 has neither link, so their 7 and 9 kg must stay out of
    // both sums.
    plant.exec(R"(insert into korva_ven.recepcao_produto (id_recepcao_produto, codigo_empresa, data_recepcao)
                  values (7, 1, '2026-02-01 10:00');
                  insert into korva_pcp.recepcao_item_rastreado values (70, 7, 1, 0), (71, 7, 1, 1), (72, 7, 1, 0);
                  insert into korva_pcp.lote_entrada (id_lote_entrada, sequencial_produto, peso, id_rastreio_origem,
                      id_item_recepcao_produto, id_tabela_pcp, id_item_lote_devolucao)
                  values (9001, 1, 100, 70, 1, null, null), (9002, 1, 60, 70, null, 101, null),
                         (9003, 1, 7, 70, null, 101, 5), (9004, 1, 9, 70, null, null, null),
                         (9005, 1, 100, 71, 1, null, null);)");
    const TRastreioOrigem r = BuscarRastreioOrigem(70);
    EXPECT_EQ(r.idRastreioOrigem, 70);
    EXPECT_EQ(r.idOrdemRecebimento, 7);
    // The time of the reception is kept, not just its day.
    EXPECT_EQ(r.dataRecebimento, DateTime::fromDate(2026, 2, 1, 10));
    EXPECT_EQ(r.pesoRecepcionado, 100);
    EXPECT_EQ(r.pesoProduzido, 60);
    // 100 received less 60 produced. Counting the returned 7 kg as produced would give 33.
    EXPECT_EQ(r.saldoProduzir, 40);
    EXPECT_EQ(r.unidadeMedida, QStringLiteral("KG"));
    // Ignored, or without entries made from it: all zero.
    for (double id : {71.0, 72.0, 999.0}) {
        // 71 has 100 kg received but is marked as ignored in its last column, 72 has no entries,
        // and 999 doesn't exist. The three look alike to the caller, who must test the id for zero
        // before using the balance.
        const TRastreioOrigem z = BuscarRastreioOrigem(id);
        EXPECT_EQ(z.idRastreioOrigem, 0) << id;
        EXPECT_TRUE(z.unidadeMedida.isEmpty()) << id;
    }
}

} // namespace
} // namespace korva
