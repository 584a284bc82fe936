// Server routines of the plant database give what the library relies on.
#include "plant_queries.h"
#include "test_plant.h"

#include <gtest/gtest.h>

#include <unistd.h>

using korva::test::errorOf;
using korva::test::openSession;
using korva::test::TestPlant;
using korva::test::value;

// The company is state of one connection: a sets it, while b, open on the same plant the whole
// time, must keep reading null. Both sessions are opened before the first set, so b's null can't
// come from having connected later.
TEST(EmpresaDaSessao, DefinidaPorSessaoSemVazarParaOutra) {
    TestPlant plant;
    auto a = openSession(plant.connect());
    auto b = openSession(plant.connect());
    EXPECT_EQ(value(a.get(), "select pkg_korva.get_empresa()"), std::nullopt);
    value(a.get(), "select pkg_korva.set_empresa($1)", {"3"});
    EXPECT_EQ(value(a.get(), "select pkg_korva.get_empresa()"), "3");
    // A number sent with a decimal part must come back as the bare integer, 7.0 as 7.
    value(a.get(), "select pkg_korva.set_empresa($1)", {"7.0"});
    EXPECT_EQ(value(a.get(), "select pkg_korva.get_empresa()"), "7");
    EXPECT_EQ(value(b.get(), "select pkg_korva.get_empresa()"), std::nullopt);
    // The routine also has to work inside a where clause. With company 7 set, the lookup gives no
    // name; once the session switches to 1, the same query finds one.
    EXPECT_EQ(value(a.get(), "select razao_social from korva_fis.empresa where codigo_empresa = "
                             "pkg_korva.get_empresa()"),
              std::nullopt);
    value(a.get(), "select pkg_korva.set_empresa($1)", {"1"});
    EXPECT_EQ(value(a.get(), "select razao_social from korva_fis.empresa where codigo_empresa = "
                             "pkg_korva.get_empresa()"),
              "Frigorífico Korva Demonstração Ltda");
}

TEST(ParametrosNls, DatasLidasComODiaPrimeiro) {
    TestPlant plant;
    auto s = openSession(plant.connect());
    // Month first is forced beforehand so that the routine has something to change: read that way,
    // 05/03/2026 would be 3 May, and only the day-first reading gives the 5 March expected below.
    value(s.get(), "set datestyle = 'ISO, MDY'");
    value(s.get(), "select korva.set_nls_parameters()");
    EXPECT_EQ(value(s.get(), "select cast($1 as timestamp)", {"05/03/2026 14:30:00"}), "2026-03-05 14:30:00");
}

// korva_session and clausula_in: each session sees, and deletes, only the rows it wrote.
TEST(TabelasDaSessao, CadaSessaoSoVeAsSuasLinhas) {
    TestPlant plant;
    struct Caso {
        const char* insere;
        const char* conta;
        const char* apaga;
    };
    // Each case is an insert of two rows, a count of them and a delete with the same filter, so
    // the expected counts are 2 while a's rows stand and 0 otherwise.
    const Caso casos[] = {
        {"insert into korva.korva_session(name, c_value, n_value) values ('*BDE*LANGUAGE', '1', 1), "
         "('*BDE*DEFAULT COMPANY', '1', 2)",
         "select count(*) from korva.korva_session where name like '*BDE*%'",
         "delete from korva.korva_session where name like '*BDE*%'"},
        {"insert into korva.clausula_in(chave, numero) values (9, 101), (9, 104)",
         "select count(*) from korva.clausula_in where chave = 9",
         "delete from korva.clausula_in where chave = 9"},
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.insere);
        auto a = openSession(plant.connect());
        auto b = openSession(plant.connect());
        value(a.get(), caso.insere);
        EXPECT_EQ(value(a.get(), caso.conta), "2");
        EXPECT_EQ(value(b.get(), caso.conta), "0");
        // b deletes with a filter that matches a's rows. The statement must succeed and yet remove
        // nothing, which the next count, taken from a, proves.
        value(b.get(), caso.apaga);
        EXPECT_EQ(value(a.get(), caso.conta), "2");
        value(a.get(), caso.apaga);
        EXPECT_EQ(value(a.get(), caso.conta), "0");
    }
}

TEST(TabelasDaSessao, ValoresEmTextoConvertidosPelaColuna) {
    TestPlant plant;
    auto s = openSession(plant.connect());
    // Parameters carry no type, so the column decides: the zero-padded text becomes the number 104
    // in NUMERO.
    value(s.get(), "insert into korva.clausula_in(chave, numero) values ($1, $2)", {"9", "000000104"});
    // Order keys formatted as text land in CARACTER and are read back through NUMERO.
    value(s.get(), "insert into korva.clausula_in(chave, caracter) values ($1, $2)", {"9", " 000000201"});
    // Text that is no number must be accepted in CARACTER, and must not break the later read of
    // NUMERO over the same key.
    value(s.get(), "insert into korva.clausula_in(chave, caracter) values ($1, $2)", {"9", "OP 7"});
    value(s.get(), "insert into korva.clausula_in(chave, data) values ($1, $2)", {"9", "05/03/2026"});
    // Four rows share key 9, but only two give an order number: 104 written directly and 201
    // derived from the padded text. The 'OP 7' and date rows must add no match and raise no error.
    EXPECT_EQ(value(s.get(), "select count(*) from korva_pcp.tabela_pcp where id_tabela_pcp in "
                             "(select numero from korva.clausula_in where chave = 9)"),
              "2");
    // max skips the three rows without a date. The text 05/03/2026 must have been read day first,
    // though this test never calls set_nls_parameters.
    EXPECT_EQ(value(s.get(), "select max(data) from korva.clausula_in where chave = 9"),
              "2026-03-05 00:00:00");
}

// The order of steps is the point: a opens a transaction and writes, b connects only then, and a
// writes again in the same transaction. Whatever a saw of the live sessions at its first write
// lacks b, so the second write must not take b for an ended session and discard its row.
TEST(TabelasDaSessao, SessaoNovaNaoEDescartadaPorTransacaoAntiga) {
    TestPlant plant;
    auto a = openSession(plant.connect());
    value(a.get(), "begin");
    value(a.get(), "insert into korva.korva_session(name) values ('*BDE*A')");
    auto b = openSession(plant.connect());
    value(b.get(), "insert into korva.korva_session(name) values ('*BDE*B')");
    value(a.get(), "insert into korva.korva_session(name) values ('*BDE*A2')");
    value(a.get(), "commit");
    // One, not three: b still has its own row and doesn't see the two that a has just committed.
    EXPECT_EQ(value(b.get(), "select count(*) from korva.korva_session"), "1");
}

TEST(TabelasDaSessao, LinhasDeSessaoEncerradaSaoDescartadas) {
    TestPlant plant;
    {
        // The inner scope closes the session at its end, leaving its row behind for others to
        // clear.
        auto a = openSession(plant.connect());
        value(a.get(), "insert into korva.korva_session(name) values ('*BDE*X')");
    }
    // The closed session's backend may take a moment to leave the activity list.
    std::string restantes;
    // Rows of ended sessions go when some session writes, so every round inserts again to trigger
    // the purge. With 50 rounds of 20 ms, the loop waits for about a second before giving up.
    for (int i = 0; i < 50; ++i) {
        plant.exec("insert into korva.korva_session(name) values ('proprio')");
        // Counted in the table beneath, because the view would hide another session's row and show
        // 0 even without a purge.
        restantes = plant.scalar("select count(*) from korva.korva_session_dados where name = '*BDE*X'");
        if (restantes == "0") break;
        usleep(20000);
    }
    EXPECT_EQ(restantes, "0");
}

// The offset is set through plant but read on a separate connection that was already open, so it
// has to reach every session and not just the one that set it.
TEST(RelogioDoServidor, SysdateSegueODeslocamentoDeTeste) {
    TestPlant plant;
    auto outra = openSession(plant.connect());
    auto diferenca = [&] {
        return std::stod(*value(outra.get(), "select extract(epoch from korva.sysdate() - localtimestamp)"));
    };
    // sysdate holds whole seconds while localtimestamp keeps its fraction, so the difference can
    // fall almost a second short of the offset; the 1.5 tolerance covers that.
    EXPECT_NEAR(diferenca(), 0, 1.5);
    // An hour and a half back, then three days ahead: the offset works in both directions, and
    // each call replaces the one before instead of adding to it.
    plant.setClockOffsetSeconds(-5400);
    EXPECT_NEAR(diferenca(), -5400, 1.5);
    plant.setClockOffsetSeconds(86400 * 3);
    EXPECT_NEAR(diferenca(), 86400 * 3, 1.5);
    plant.setClockOffsetSeconds(0);
    EXPECT_NEAR(diferenca(), 0, 1.5);
    EXPECT_EQ(plant.scalar("select korva.sysdate() = date_trunc('second', korva.sysdate())"), "t");
}

TEST(ToCharNls, FormatoOracleComSeparadoresDados) {
    TestPlant plant;
    struct Caso {
        const char* valor;
        const char* formato;
        std::optional<std::string> esperado;
    };
    // Of the two characters given, the first stands for D and the second for G. Without FM the
    // width is fixed, with one place kept for the sign: 990D000 has seven characters, so 1.5 fills
    // eight, three of them blanks. A dot written in the format stays a dot, 0.0005 rounds up to
    // 0,001, and null stays null.
    const Caso casos[] = {
        {"1.5::numeric", "990D000", "   1,500"},
        {"1.5::float8", "990D000", "   1,500"},
        {"15::integer", "990D000", "  15,000"},
        {"-2.25::numeric", "990D00", "  -2,25"},
        {"1234567.891::numeric", "9G999G990D00", " 1.234.567,89"},
        {"1.5::numeric", "FM990D000", "1,500"},
        {"'2.5'", "990D0", "   2,5"},
        {"0.0005::numeric", "990D000", "   0,001"},
        {"1.5::numeric", "990.000", "   1.500"},
        {"null::numeric", "990D000", std::nullopt},
    };
    auto s = openSession(plant.connect());
    // The quotes are doubled because the parameter is itself an SQL literal; the server receives
    // NLS_NUMERIC_CHARACTERS=',.' with single ones.
    for (const auto& c : casos)
        EXPECT_EQ(value(s.get(), std::string("select to_char(") + c.valor + ", '" + c.formato +
                                     "', 'NLS_NUMERIC_CHARACTERS='',.''')"),
                  c.esperado)
            << c.valor << " " << c.formato;
    // With the two characters swapped, D gives a dot, so the separators really come from the
    // argument.
    EXPECT_EQ(value(s.get(), "select to_char(1.5, '990D000', 'NLS_NUMERIC_CHARACTERS=''.,''')"), "   1.500");
}

TEST(MensagemErro, TextoConhecidoViraMensagemDoOperador) {
    TestPlant plant;
    auto s = openSession(plant.connect());
    // Company 1 is already in the plant, so this insert makes the server produce a genuine
    // duplicate-key message to translate, rather than one typed into the test.
    std::string bruto =
        errorOf(s.get(), "insert into korva_fis.empresa (codigo_empresa, razao_social) values (1, 'x')");
    // Empty would mean that the insert went through, leaving nothing to translate, so the test
    // stops here.
    ASSERT_FALSE(bruto.empty());
    EXPECT_EQ(value(s.get(), "select pkg_erro.mensagem_erro($1) mensagem from dual", {bruto}),
              "Registro já cadastrado.\nVerifique os dados informados.");
    // PostgreSQL writes this text in lower case; the upper-case form checks that the match ignores
    // case.
    EXPECT_EQ(value(s.get(), "select pkg_erro.mensagem_erro($1)", {"ERROR:  DEADLOCK DETECTED"}),
              "Registro em uso por outro usuário. Tente novamente.");
    // Text that matches nothing known comes back unchanged, line break included, so the operator
    // still sees the cause.
    EXPECT_EQ(value(s.get(), "select pkg_erro.mensagem_erro($1)", {"algo inesperado\nna linha 2"}),
              "algo inesperado\nna linha 2");
}

TEST(InconsistenciaContabil, GravadaNaListaDaSessaoEZerada) {
    TestPlant plant;
    // This row names no user and is the one a must receive; the next belongs to 'outro' and has to
    // stay pending.
    plant.exec("insert into korva_fis.inconsistencia_pendente (codigo_empresa, chave, especie, documento, "
               "descricao_erro) values (1, 10, 'NF', '123', 'CTB_ONLINE: conta sem contrapartida')");
    plant.exec(
        "insert into korva_fis.inconsistencia_pendente (usuario, descricao_erro) values ('outro', 'x')");
    auto a = openSession(plant.connect());
    auto b = openSession(plant.connect());
    value(a.get(), "select pkg_inconsistencia_contabil.grava_inconsistencia()");
    EXPECT_EQ(value(a.get(), "select count(*) from korva_fis.inconsistencia_contabilizacao"), "1");
    EXPECT_EQ(value(a.get(), "select documento from korva_fis.inconsistencia_contabilizacao"), "123");
    // The list is private to the session that asked for it, so b sees none of it.
    EXPECT_EQ(value(b.get(), "select count(*) from korva_fis.inconsistencia_contabilizacao"), "0");
    value(a.get(), "select pkg_inconsistencia_contabil.zera_inconsistencia()");
    value(a.get(), "delete from korva_fis.inconsistencia_contabilizacao");
    EXPECT_EQ(value(a.get(), "select count(*) from korva_fis.inconsistencia_contabilizacao"), "0");
    // Filling and clearing a's list must leave the other user's pending row alone.
    EXPECT_EQ(plant.scalar("select string_agg(usuario, ',') from korva_fis.inconsistencia_pendente"),
              "outro");
}

TEST(RotinasDeCadastro, PortaDaBalancaEUsoDoLayout) {
    TestPlant plant;
    auto s = openSession(plant.connect());
    // Arguments are passed by name, so the parameter names of the routine are part of what callers
    // depend on: renaming one breaks this call.
    value(s.get(),
          "select pkg_parametro_balanca_item.setar_porta_serial_balanca(p_id_parametro_balanca_item => $1, "
          "p_porta => $2)",
          {"2", "COM7"});
    EXPECT_EQ(plant.scalar(
                  "select porta from korva_pcp.parametro_balanca_item where id_parametro_balanca_item = 2"),
              "COM7");
    plant.setClockOffsetSeconds(-86400 * 10);
    value(s.get(), "select pkg_layout_exp.setar_data_utilizacao($1)", {"1"});
    // An unknown layout must be ignored without an error. The count at the end, which skips nulls,
    // confirms that only one layout was stamped.
    value(s.get(), "select pkg_layout_exp.setar_data_utilizacao($1)", {"999"});
    // A stamp less than two seconds older than the server's clock also passes, since the second
    // may turn between the call and this query.
    EXPECT_EQ(plant.scalar("select data_utilizacao = korva.sysdate() or korva.sysdate() - data_utilizacao < "
                           "interval '2 seconds' from korva_ven.layout_exp where id_layout_exp = 1"),
              "t");
    EXPECT_EQ(plant.scalar("select count(data_utilizacao) from korva_ven.layout_exp"), "1");
}

TEST(OrdemDeProducao, SituacaoPeloHistorico) {
    TestPlant plant;
    plant.exec(
        "insert into korva_pcp.tabela_pcp (id_tabela_pcp, codigo_empresa, id_linha_producao, situacao) "
        "values (300, 1, 4, 'A')");
    // Fetches the status text and the history's own letter in one row; the coalesce turns a null
    // letter into '-', so that an order without history can be compared as text.
    auto situacao = [&](const char* id) {
        return plant.rows(std::string("select pkg_historico_horas_tabela_pcp.situacao_tabela_pcp(") + id +
                          "), coalesce(pkg_historico_horas_tabela_pcp.situacao_historico(" + id +
                          "), '-')")[0];
    };
    EXPECT_EQ(situacao("300"), (std::vector<std::string>{"Não Iniciada", "-"}));
    EXPECT_EQ(situacao("104"), (std::vector<std::string>{"Iniciada", "S"}));
    // Closes every history entry of the order, so none is left open and the text must turn to
    // Fechada.
    plant.exec(
        "update korva_pcp.historico_horas_tabela_pcp set data_fechamento = korva.sysdate(), situacao = 'F' "
        "where id_tabela_pcp = 104");
    EXPECT_EQ(situacao("104"), (std::vector<std::string>{"Fechada", "F"}));
    // An entry with no closing date reopens the order. It starts a minute ahead so that it is
    // clearly the latest, whatever second the others carry. The text is Iniciada again, now with
    // letter A where it was S before.
    plant.exec("insert into korva_pcp.historico_horas_tabela_pcp (id_tabela_pcp, situacao, data_inicio) "
               "values (104, 'A', korva.sysdate() + interval '1 minute')");
    EXPECT_EQ(situacao("104"), (std::vector<std::string>{"Iniciada", "A"}));
}

TEST(OrdemDeProducao, VisivelSoNoTurnoDaOrdem) {
    TestPlant plant;
    // A shift that crosses midnight, ending at an earlier hour than it starts.
    plant.exec("insert into korva_pcp.turno (id_turno, hora_inicio, hora_fim) values (3, '22:00', '05:00')");
    struct Caso {
        const char* turno;
        const char* hora;
        const char* visivel;
    };
    // The start of a shift counts and its end does not: shift 1 shows the order at 05:00 and 13:29
    // but not at 13:30. Shift 3 covers both sides of midnight, 23:15 and 04:59, and stops at
    // 05:00. An order without a shift is visible even at 03:00.
    const Caso casos[] = {
        {"null", "03:00", "1"}, {"1", "05:00", "1"}, {"1", "13:29", "1"}, {"1", "13:30", "0"},
        {"2", "04:00", "0"},    {"3", "23:15", "1"}, {"3", "04:59", "1"}, {"3", "05:00", "0"},
    };
    for (const auto& c : casos) {
        plant.exec(std::string("update korva_pcp.tabela_pcp set id_turno = ") + c.turno +
                   " where id_tabela_pcp = 101");
        // Moves the server clock to the case's hour: today's midnight plus that hour, less the
        // present time, in seconds. At 10:00, a case of 13:30 gives 12600, and one of 05:00 gives
        // -18000.
        plant.exec(
            std::string("select korva.definir_deslocamento_relogio(extract(epoch from (trunc(localtimestamp) "
                        "+ interval '") +
            c.hora + "') - localtimestamp))");
        EXPECT_EQ(plant.scalar("select pkg_linha_producao.visualizaOpTurno(101, 1, 'I')"), c.visivel)
            << "turno " << c.turno << " as " << c.hora;
    }
    // For an unknown order both null and 1 are accepted; only an answer of 0, which would hide it,
    // fails.
    EXPECT_EQ(plant.scalar("select coalesce(pkg_linha_producao.visualizaOpTurno(999, 1, 'I'), 1)"), "1");
}

TEST(LoteSeparacao, EtiquetaDoLoteNuncaFalha) {
    TestPlant plant;
    struct Caso {
        const char* argumentos;
        const char* esperado;
    };
    // {AA} is the year in two digits and {AAAA} in four; {SEQ} is padded to three, 7 giving 007. A
    // null or blank mask falls back to date, product and sequence joined by hyphens, and the
    // product loses its outer blanks. Null values leave their marks empty, so 'L{AA}{SEQ}' gives
    // just L.
    const Caso casos[] = {
        {"'2026-03-05 10:00', '1004', 7, 'UE{AA}{MM}{DD}-{PRODUTO}-{SEQ}'", "UE260305-1004-007"},
        {"'2026-03-05 10:00', '1004', 12, '{DD}/{MM}/{AAAA} L{SEQ}'", "05/03/2026 L012"},
        {"'2026-03-05 10:00', ' 1004 ', 1, null", "260305-1004-001"},
        {"'2026-03-05 10:00', '1004', 1, '   '", "260305-1004-001"},
        {"null, null, null, 'L{AA}{SEQ}'", "L"},
    };
    for (const auto& c : casos)
        EXPECT_EQ(plant.scalar(std::string("select pkg_lote_separacao.etiqueta_lote(") + c.argumentos + ")"),
                  c.esperado)
            << c.argumentos;
}

TEST(PesoBrutoProduto, TaraDaEmbalagemPorCaixa) {
    TestPlant plant;
    struct Caso {
        const char* argumentos;
        const char* esperado;
    };
    // Product 1: box 0.600. Product 2: box 0.500 + bag 0.050 + 0.010 per piece (6 pieces per box).
    const Caso casos[] = {
        {"1, 0, null, 1, 0", "0.600"},     {"1, 0, 5, 1, 0.4", "1.000"},
        {"1, 19.4, null, 1, 0", "20.000"}, {"2, 0, null, 1, 0", "0.610"},
        {"2, 0, 10, 1, 0", "0.650"},       {"2, 0, 0, 2, 0", "1.220"},
        {"999, 5, null, 1, 0.2", "5.200"}, {"1, null, null, null, null", "0.600"},
    };
    // Product 2 with no piece count takes the standard 6: 0.500 + 0.050 + 0.060 = 0.610, and with
    // 10 pieces 0.650. A count of 0 is treated as not given, so two boxes weigh 2 x 0.610 = 1.220.
    // The second and fifth arguments are added as they are: 19.4 + 0.600 = 20.000. An unknown
    // product adds no packaging, and a null box count means one box.
    for (const auto& c : casos)
        EXPECT_EQ(plant.scalar(std::string("select korva_ven.peso_bruto_produto(") + c.argumentos + ")"),
                  c.esperado)
            << c.argumentos;
    auto s = openSession(plant.connect());
    // The same function fed from a table row: the product found by its code must give the figure
    // that product 2 gave above.
    EXPECT_EQ(value(s.get(),
                    "select korva_ven.peso_bruto_produto(sequencial_produto, 0, null, 1, 0) from "
                    "korva_ven.produto where codigo_produto = $1",
                    {"1002"}),
              "0.610");
}

TEST(CompatibilidadeOracle, TruncEDual) {
    TestPlant plant;
    EXPECT_EQ(plant.scalar("select trunc(timestamp '2026-03-05 17:45:10')"), "2026-03-05 00:00:00");
    EXPECT_EQ(plant.scalar("select trunc(date '2026-03-05')"), "2026-03-05 00:00:00");
    // The added date forms of trunc must not get in the way of the numeric one.
    EXPECT_EQ(plant.scalar("select trunc(2.7)"), "2");
    EXPECT_EQ(plant.scalar("select dummy from dual"), "X");
}

// The installation's role, which the library may switch to, works on the plant like the login user.
TEST(PapelDaInstalacao, KorvaUserUsaAPlanta) {
    TestPlant plant;
    auto s = openSession(plant.connect());
    value(s.get(), "set role korva_user");
    // set role changes current_user only; session_user remains the login.
    EXPECT_EQ(value(s.get(), "select session_user || '/' || current_user"), "korva/korva_user");
    EXPECT_EQ(value(s.get(), "select count(*) from korva.empresas_permitidas"), "1");
    // From here on, mostly plain use: value() reports any server error, so a missing grant on a
    // view, sequence, table or routine fails the test at that call.
    value(s.get(), "insert into korva.korva_session(name, c_value) values ('*BDE*LANGUAGE', '1')");
    EXPECT_EQ(value(s.get(), "select nextval('korva_pcp.sq_lote_entrada') > 0"), "t");
    value(s.get(), "update korva_pcp.pre_etiqueta set pecas = 5 where id_pre_etiqueta = 4000000001");
    value(s.get(), "select pkg_korva.set_empresa(1), pkg_layout_exp.setar_data_utilizacao(1)");
    EXPECT_EQ(value(s.get(), "select pkg_korva.get_empresa()"), "1");
    // Moving the clock would affect every session, so the role must be refused.
    EXPECT_NE(errorOf(s.get(), "select korva.definir_deslocamento_relogio(60)"), "");
}

// The installation's role reaches the session-private rows through their views only: the tables beneath
// hold every workstation's rows, the host's connection parameters among them.
TEST(PapelDaInstalacao, SoAsVisoesDaSessaoNuncaAsTabelas) {
    TestPlant plant;
    // Planted under a session id that isn't this one's. The view must hide it from the role, and
    // the purge must remove it by the end.
    plant.exec("insert into korva.korva_session_dados (sessao, name, c_value) values ('0@0', '*BDE*X', 'y')");
    auto s = openSession(plant.connect());
    value(s.get(), "set role korva_user");
    const std::pair<const char*, const char*> casos[] = {
        {"korva.korva_session", "korva.korva_session_dados"},
        {"korva.clausula_in", "korva.clausula_in_dados"},
        {"korva_fis.inconsistencia_contabilizacao", "korva_fis.inconsistencia_contabilizacao_dados"},
    };
    for (const auto& [visao, tabela] : casos) {
        SCOPED_TRACE(tabela);
        EXPECT_EQ(value(s.get(), std::string("select count(*) from ") + visao), "0");
        // Both reading and deleting are tried, and the text is checked so that an error of another
        // kind, such as a misspelt table, doesn't pass as a refusal.
        for (const char* comando : {"select * from ", "delete from "})
            EXPECT_NE(errorOf(s.get(), comando + std::string(tabela)).find("permission denied"),
                      std::string::npos);
    }
    // Writing through the view still purges the rows of ended sessions, as the plant's owner.
    value(s.get(), "insert into korva.korva_session(name, c_value) values ('*BDE*LANGUAGE', '1')");
    value(s.get(), "insert into korva.clausula_in(chave, caracter) values (9, '000000104')");
    // The number is still derived from the padded text when the role is the one writing.
    EXPECT_EQ(value(s.get(), "select numero from korva.clausula_in where chave = 9"), "104");
    value(s.get(), "delete from korva.korva_session");
    value(s.get(), "delete from korva.clausula_in");
    // The role's delete can't reach the planted row, so a total of 0 means that the earlier insert
    // purged it.
    EXPECT_EQ(plant.scalar("select count(*) from korva.korva_session_dados"), "0");
}
