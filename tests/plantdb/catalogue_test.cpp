// The plant database offers every object the library names, with the columns it reads and writes.
#include "plant_queries.h"
#include "test_plant.h"

#include <gtest/gtest.h>

#include <set>
#include <sstream>

using korva::test::TestPlant;

namespace {

// One entry pairs a relation with the columns the statements need from it. The check runs one way:
// a listed column that the plant lacks fails the test, while a column the plant has and the list
// omits passes unnoticed. A statement that starts to use another column therefore needs that
// column added here.
struct Objeto {
    // Compared as plain text with the names PostgreSQL stores. Unquoted identifiers are folded to
    // lower case there, so an entry written in capitals would not match a table created in the
    // ordinary way.
    const char* nome; // schema.table (or view)
    // Names separated by blanks, in any order. Adjacent string literals are joined with nothing
    // between them, so a piece followed by another has to end in a blank. Without the one after
    // hora_inicio_dia, for example, the list would hold the single name
    // hora_inicio_diaatualiza_tara_embalagem, which would be reported as missing.
    const char* colunas;
};

// Every table of the library's statements with the columns they use. registro_abate carries the
// classification result that the label validation tests beside the slaughter destination.
const Objeto objetos[] = {
    {"korva.korva_session", "name c_value n_value"},
    {"korva.clausula_in", "chave numero data caracter"},
    {"korva.config_korva", "utiliza_rendimento"},
    {"korva.empresas_permitidas", "codigo_empresa"},
    {"korva_fis.empresa", "codigo_empresa razao_social logotipo sif"},
    {"korva_fis.inconsistencia_contabilizacao", "codigo_empresa data chave especie documento descricao_erro"},
    {"korva_mat.material", "codigo_material id_layout_exp codigo_almoxarifado"},
    {"korva_mat.tipo_movimentacao", "codigo_tipo_movimentacao codigo_especie"},
    {"korva_mat.almoxarifado", "codigo_almoxarifado codigo_empresa"},
    {"korva_mat.parametro_materiais", "codigo_empresa dias_futuros_estoque"},
    {"korva_pcp.linha_producao",
     "id_linha_producao codigo_empresa descricao ativa utiliza_esteira_automatizada "
     "fornecedor_esteira_automat codigo_almoxarifado_producao id_layout_pre_etq_produto "
     "id_layout_pre_etq_quantidade tipo_processo codigo_fabrica desativar_controle_pc_produz "
     "permite_selecionar_op lote_abate_etiqueta_op_destino informar_qtde_pecas possui_etapas_producao "
     "localiza_op_said_prod_codbarra identifica_produto_produzir permite_alt_dt_impres_sd_prd "
     "id_layout_etq_entrada_desossa id_layout_pre_etq_erro imprime_etiqueta_erro timeout_pesagem "
     "host_automatizacao port_automatizacao"},
    {"korva_pcp.usuario_linha_producao", "id_linha_producao usuario"},
    {"korva_pcp.etiqueta_caixa_impressa", "id_lote_entrada data_impressao nome_terminal recuperada"},
    {"korva_pcp.parametros",
     "codigo_empresa producao reprocessamento reclassificacao miudos desossa hora_inicio_dia "
     "atualiza_tara_embalagem informar_layout_reprocesso impressao_automatica_producao "
     "impressao_automatica_miudos impressao_automatica_tendal sql_carne_com_osso "
     "utiliza_estocagem_producao utiliza_estocagem_miudos tipo_mov_industrializado tara_carretilha "
     "tara_gancheira desmontar_pallet_ler_etq_exp imprime_lote_abate_testeira "
     "utiliza_controle_paradas id_motivo_estorno id_tabela_pcp utiliza_controle_producao"},
    {"korva_pcp.parametro_numero_etiqueta", "codigo_empresa formato_numero_caixa imprime_empresa"},
    {"korva_pcp.parametro_balanca",
     "id_parametro_balanca estacao codigo_empresa balanca plc_comunicacao plc_tag_server "
     "plc_tag_identificador plc_tag_read_item1 plc_tag_write_item1 resolucao_impressora_zebra "
     "porta_impressora_1 porta_impressora_2 armazena_buffer bits_dados bits_parada bits_segundos "
     "caracter_estab caracter_zerada casas_decimais_arredonda_peso controle_fluxo fim_string "
     "inicio_string intervalo_peso mascara_string_peso numero_decimais posicoes_estab posicoes_peso "
     "quantidade_verificacao_peso tamanho_string utiliza_estabilizacao_balanca "
     "variacao_verificacao_peso utiliza_estabilizacao_balancao porta_leitor tipo_leitor "
     "string_inicio_leitor string_fim_leitor bits_segundos_leitor bits_dados_leitor "
     "bits_parada_leitor usa_spool_impressao_etiqueta terminal_sem_porta_serial paridade_leitor "
     "controle_fluxo_leitor tamanho_string_leitor_ph numero_decimais_medicao_ph "
     "posicao_inicio_medicao_ph tamanho_medicao_ph string_fim_leitor_ph string_inicio_leitor_ph "
     "controle_fluxo_leitor_ph bits_parada_leitor_ph paridade_leitor_ph bits_dados_leitor_ph "
     "bits_segundos_leitor_ph porta_leitor_ph tipo_leitor_ph utiliza_rfid utiliza_leitor_ph "
     "equip_clas_confirmacao_auto equip_clas_carc_ini_str equip_clas_carc_fim_str equip_clas_utiliza "
     "equip_clas_porta equip_clas_bits_segundos equip_clas_bits_dados equip_clas_paridade "
     "equip_clas_bits_parada equip_clas_controle_fluxo equip_clas_inicio_toucinho "
     "equip_clas_tamanho_toucinho equip_clas_inicio_lombo equip_clas_tamanho_lombo "
     "equip_clas_inicio_pcm equip_clas_tamanho_pcm trocar_prod_balanca_zerada terminal_dif "
     "enviar_feedback_leitor_serial tipo_leitor_2 porta_leitor_2 bits_segundos_leitor_2 "
     "bits_dados_leitor_2 paridade_leitor_2 bits_parada_leitor_2 controle_fluxo_leitor_2 "
     "tamanho_string_leitor_2 string_inicio_leitor_2 string_fim_leitor_2 env_feedback_leitor_serial_2 "
     "ativa_leitor_2"},
    {"korva_pcp.parametro_balanca_item",
     "id_parametro_balanca_item id_parametro_balanca id_balanca padrao porta ip ip_porta comunicacao "
     "detectar_porta_serial comando_leitura_balanca protocolo_captura_peso tamanho_buffer "
     "descricao_balanca forma_envio_peso posicao_inicio_seq_pesagem tamanho_seq_pesagem "
     "armazena_buffer bits_dados bits_parada bits_segundos caracter_estab caracter_zerada "
     "casas_decimais_arredonda_peso controle_fluxo fim_string inicio_string intervalo_peso "
     "mascara_string_peso numero_decimais paridade posicoes_estab posicoes_peso "
     "quantidade_verificacao_peso sleep tamanho_string utiliza_estabilizacao_balanca "
     "variacao_verificacao_peso"},
    {"korva_pcp.balanca", "id_balanca nome_modelo_balanca rotina forma_envio_peso posicao_inicio_seq_pesagem "
                          "tamanho_seq_pesagem"},
    {"korva_pcp.pre_etiqueta",
     "id_pre_etiqueta id_linha_producao id_alfa amostra data_coleta_amostra sequencial_produto "
     "peso_liquido tara pecas id_lote_separacao data_criacao sequencia_etiqueta amostra_automatica "
     "user_separacao_amostra data_separacao_amostra ultima_etiqueta_lote id_tabela_pcp"},
    {"korva_pcp.producao_automatica",
     "id_producao_automatica id_linha_producao id_pre_etiqueta id_lote_entrada data_producao "
     "data_criacao usuario_criacao string_plc mensagem_erro id_tabela_pcp origem_automatica"},
    {"korva_pcp.lote_entrada",
     "id_lote_entrada numero_caixa data_producao sequencial_produto peso tipo_movimento "
     "especie_movimento data_validade quantidade tipo_embalagem tara_total estorno segunda_via "
     "liberado reprocessamento reimpressao producao codigo_almoxarifado tara_embalagem tara_caixa "
     "data_etiqueta usuario_criacao id_idioma data_impressa sexo origem nome_terminal id_tabela_pcp "
     "id_item_tabela_pcp id_parametro_lote id_linha_producao codigo_sif utiliza_processo_producao "
     "peso_recipiente qtde_vara tara_total_vara id_ordem_venda data_abate peso_padrao_real "
     "id_processo id_lote_anterior data_congelamento id_local_producao id_pallet "
     "id_recipiente_industrial id_recepcao_origem id_rastreio_origem cancelado "
     "id_item_recepcao_produto id_item_lote_devolucao"},
    {"korva_pcp.lote_separacao",
     "id_lote_separacao codigo_empresa data_lote sequencial_produto sequencia_lote peso_limite_lote "
     "peso_produzido total_amostras situacao"},
    {"korva_pcp.tabela_pcp",
     "id_tabela_pcp data_programacao prioridade situacao id_linha_producao descricao operacao origem "
     "id_ordem_venda id_familia codigo_empresa data_producao"},
    {"korva_pcp.item_tabela_pcp",
     "id_item_tabela_pcp id_tabela_pcp sequencial_produto situacao prioridade_producao id_processo "
     "data_etiqueta quantidade tolerancia quantidade_produzir quantidade_produzida dias_validade "
     "id_idioma id_ordem_venda id_parametro_lote qtd_minima_pecas qtd_maxima_pecas limite_minimo_peso "
     "limite_maximo_peso tipo_unidade_medida tara_ordem_producao tara_embalagem id_layout_exp "
     "id_layout_exp_reprocesso imprime_etiqueta_pallet id_layout_etiqueta_pallet "
     "quantidade_produzida_pallet unidade_produzida_pallet enderecar_automaticamente "
     "id_endereco_almoxarifado pallet_distinto fator_rastreabilidade_desossa data_abate "
     "dias_congelamento"},
    {"korva_pcp.processo", "id_processo descricao"},
    {"korva_pcp.linha_producao_processo",
     "id_linha_producao_processo id_linha_producao id_processo sequencia pesagem_entrada "
     "pesagem_saida agrupar imprimir_etiqueta codigo_almoxarifado"},
    {"korva_pcp.historico_horas_tabela_pcp",
     "id_tabela_pcp data_fechamento usuario_fechamento data_encerramento"},
    {"korva_pcp.parametro_lote", "id_parametro_lote numero_lote operacao_lote"},
    {"korva_pcp.segunda_via", "id_lote_entrada id_motivo_segunda_via estacao"},
    {"korva_pcp.etiqueta_interna", "id_etiqueta_interna id_lote_entrada"},
    {"korva_pcp.lote_entrada_lote_abate",
     "id_lote_entrada_lote_abate id_lote_entrada id_lote_abate quantidade_peca"},
    {"korva_pcp.prateleira", "id_prateleira numero_prateleira sequencial_produto corredor"},
    {"korva_pcp.item_prateleira", "id_item_prateleira id_prateleira ordem id_lote_entrada"},
    {"korva_pcp.conta_corrente_lote", "id_conta_corrente_lote id_lote_entrada data_criacao"},
    {"korva_pcp.grupo", "id_grupo id_familia"},
    {"korva_pcp.familia", "id_familia"},
    {"korva_pcp.familia_materia_prima", "id_familia codigo_material"},
    {"korva_pcp.familia_composicao_produto", "sequencial_produto id_grupo"},
    {"korva_pcp.grupo_materia_prima", "id_grupo sequencial_produto"},
    {"korva_pcp.ordem_producao", "id_ordem_producao id_tabela_pcp id_linha_producao"},
    {"korva_pcp.parametros_produto_retorno", "tipo_peca_retorno sequencial_produto codigo_empresa"},
    {"korva_pcp.recepcao_item_rastreado",
     "id_recepcao_item_rastreado id_recepcao_produto sequencial_produto ignorar_recepcao"},
    {"korva_pec.parametros", "codigo_empresa habilitado_ue"},
    {"korva_pec.destino_abate",
     "id_destino_abate utiliza_controle_peca mercado_interno tipo_destino exige_etiqueta_interna "
     "sigla utiliza_separacao_lote qtde_maxima_kg_lote formatacao_lote tempo_parada_lote "
     "coleta_primeira_caixa_lote coleta_aleatoria_caixa_lote qtde_caixa_coleta_lote "
     "coleta_ultima_caixa_lote utiliza_coleta_lote controle_lote_por_op modelo_rastreabilidade "
     "resultado_classificacao"},
    {"korva_pec.registro_abate",
     "cracha data_abate codigo_empresa imprimiu segunda_via usuario_segunda_via id_lote_abate "
     "id_carcaca_pesagem resultado_classificacao"},
    {"korva_pec.pesagem_desossa", "peso id_ordem_producao sequencial_produto"},
    {"korva_pec.carcaca_pesagem", "id_carcaca_pesagem id_lote_abate"},
    {"korva_pec.lote_abate", "id_lote_abate id_ordem_compra_gado"},
    {"korva_pec.ordem_compra_gado", "data_abate codigo_empresa"},
    {"korva_pec.entrada_desossa_retorno", "peso_retorno id_ordem_producao"},
    {"korva_ven.produto",
     "sequencial_produto codigo_produto descricao tara_producao id_embalagem quantidade_embalagem "
     "embalagem_individual embalagem_coletiva peso_liquido peso_bruto permite_peso_padrao "
     "tipo_peso_padrao tipo_classificacao utiliza_gancheira tara_gancheira tara_carretilha "
     "variacao_peso_padrao_minimo variacao_peso_padrao_maximo dias_validade calcula_validade_sobre "
     "codigo_material id_grupo codigo_almoxarifado tipo_peca codigo_unidade_medida id_linha "
     "codigo_barra ativo"},
    {"korva_ven.embalagem", "id_embalagem utiliza_embalagem_plastica peso_embalagem_plastica peso"},
    {"korva_ven.linha", "id_linha origem"},
    {"korva_ven.layout_exp",
     "id_layout_exp descricao prefixo extensao tipo id_idioma sql ativo novo_layout layout_etiqueta "
     "layout_etiqueta_300dpi layout_etiqueta_600dpi data_utilizacao"},
    {"korva_ven.layout_exp_registro", "id_layout_exp_registro id_layout_exp ordem fixo"},
    {"korva_ven.layout_exp_campo",
     "id_layout_exp_campo id_layout_exp_registro ordem tipo formato tamanho conteudo nome "
     "elimina_espaco_vazio"},
    {"korva_ven.ordem_venda", "id_ordem_venda id_destino_abate"},
    {"korva_ven.produto_pcp", "sequencial_produto id_idioma descricao"},
    {"korva_ven.recepcao_produto", "id_recepcao_produto data_recepcao"},
};

// Turns a column list into its distinct names. A name written twice collapses into one entry, so
// it is checked and reported once. The set also sorts: "id_familia codigo_material" comes back as
// codigo_material, id_familia, and failures appear in that order rather than in the order of the
// list.
std::set<std::string> palavras(const std::string& texto) {
    std::istringstream in(texto);
    std::set<std::string> out;
    // Extraction skips whole runs of whitespace, so a double blank between two pieces or a blank
    // at the end adds no empty name. An empty list ends the loop at once and gives an empty set.
    for (std::string w; in >> w;)
        out.insert(w);
    return out;
}

} // namespace

// Compares names only: a column with another type, length or nullability still passes. The EXPECT
// macros record a failure and carry on, so one run lists the missing tables and columns together
// instead of stopping at the first.
TEST(CatalogoPlanta, TodaTabelaTemAsColunasUsadas) {
    TestPlant plant;
    for (const auto& objeto : objetos) {
        std::string nome = objeto.nome;
        // For korva_pcp.processo the dot is at index 9, which gives the schema korva_pcp and the
        // table processo. Without a dot, find returns npos, substr(0, npos) keeps the whole text
        // and npos + 1 wraps to 0, so the same word would be looked up as both schema and table.
        auto ponto = nome.find('.');
        // This view covers the columns of tables and views alike, but shows only those the
        // connected role owns or has some privilege on; a table without any grant to the role
        // looks the same as an absent one. An unknown name is no SQL error, it just yields no
        // rows. The names go between single quotes unchanged, so an entry must not contain a
        // quote.
        auto existentes =
            plant.rows("select column_name from information_schema.columns where table_schema = '" +
                       nome.substr(0, ponto) + "' and table_name = '" + nome.substr(ponto + 1) + "'");
        std::set<std::string> colunas;
        for (const auto& r : existentes)
            colunas.insert(r[0]);
        // An absent table fails here and then once more for each of its listed columns, because
        // the set they are looked up in is empty. When a table brings a long run of failures, this
        // message is the one to read first.
        EXPECT_FALSE(colunas.empty()) << nome << " does not exist";
        for (const auto& coluna : palavras(objeto.colunas))
            EXPECT_TRUE(colunas.count(coluna)) << nome << "." << coluna << " is missing";
    }
}

// Covers the objects that are not tables. Sequences are tried by drawing a number, while routines
// are only looked up in the system catalogue and not called, so one with the right name and
// argument count but a wrong body still passes.
TEST(CatalogoPlanta, SequenciasRotinasEDual) {
    TestPlant plant;
    // nextval really draws a number, and a rollback does not give it back, so each of these
    // sequences has moved on once the check has run. Comparing with zero inside the SQL makes the
    // expected answer the boolean text t, whatever number the sequence has reached.
    for (const char* seq :
         {"korva_pcp.sq_producao_automatica", "korva_pcp.sq_lote_entrada", "korva_pcp.sq_numero_caixa",
          "korva_pcp.sq_lote_separacao", "korva_pcp.sq_lote_entrada_lote_abate"})
        EXPECT_EQ(plant.scalar(std::string("select nextval('") + seq + "') > 0"), "t") << seq;

    // A routine as the system catalogue describes it. The pkg_ names are schemas in PostgreSQL, so
    // a call written as package.routine resolves as an ordinary function qualified by its schema.
    struct Rotina {
        const char* esquema;
        // Stored spelling, in lower case. A statement may write visualizaOpTurno without quotes
        // and still reach the function, because PostgreSQL folds the call to visualizaopturno; the
        // comparison with proname does no such folding.
        const char* nome;
        // Matched against pronargs, which counts the declared input arguments, those with a
        // default included, and leaves out pure OUT arguments. It is therefore the size of the
        // declaration, not the number of values some call passes, and giving a routine one more
        // optional argument means changing its number here.
        int argumentos;
    };
    // The two entries in public supply forms that PostgreSQL itself does not have. Its own to_char
    // takes two arguments, so the form with a third one for the NLS settings must be defined by
    // the plant; its own trunc handles numbers but not dates, which calls such as
    // trunc(korva.sysdate()) need.
    const Rotina rotinas[] = {
        {"pkg_korva", "get_empresa", 0},
        {"pkg_korva", "set_empresa", 1},
        {"korva", "set_nls_parameters", 0},
        {"korva", "sysdate", 0},
        {"korva", "definir_deslocamento_relogio", 1},
        {"pkg_erro", "mensagem_erro", 1},
        {"pkg_inconsistencia_contabil", "grava_inconsistencia", 0},
        {"pkg_inconsistencia_contabil", "zera_inconsistencia", 0},
        {"pkg_layout_exp", "setar_data_utilizacao", 1},
        {"korva_ven", "peso_bruto_produto", 5},
        {"pkg_historico_horas_tabela_pcp", "situacao_tabela_pcp", 1},
        {"pkg_historico_horas_tabela_pcp", "situacao_historico", 1},
        {"pkg_linha_producao", "visualizaopturno", 3},
        {"pkg_lote_separacao", "etiqueta_lote", 4},
        {"pkg_parametro_balanca_item", "setar_porta_serial_balanca", 2},
        {"pkg_conta_corrente_lote", "incluir", 17},
        {"pkg_lote_entrada", "cancelar_lote_entrada", 2},
        {"pkg_lote_entrada", "reprocessar_lote_entrada", 1},
        {"pkg_lote_entrada", "restaurar_lote_reprocessado", 1},
        {"korva_pcp", "atualizar_lote_entrada_lote_abate", 4},
        {"korva_pcp", "atualizar_prateleira", 3},
        {"korva_pec", "marcar_segunda_via_registro_abate", 3},
        {"public", "to_char", 3},
        {"public", "trunc", 1},
    };
    // The join on the namespace ties the function to its schema, so a routine of the same name
    // elsewhere does not count. One match or more is enough, which lets overloads with the same
    // argument count pass. Argument types are not compared, so a parameter changed from number to
    // text would go undetected here.
    for (const auto& r : rotinas)
        EXPECT_EQ(
            plant.scalar(std::string("select count(*) > 0 from pg_proc p join pg_namespace n on n.oid = "
                                     "p.pronamespace where n.nspname = '") +
                         r.esquema + "' and p.proname = '" + r.nome +
                         "' and p.pronargs = " + std::to_string(r.argumentos)),
            "t")
            << r.esquema << "." << r.nome;

    // Exactly one row matters: selecting an expression from dual gives one result per row, so an
    // empty table would return nothing and a second row would double the answers. The name carries
    // no schema, so it must also be reachable through the search path.
    EXPECT_EQ(plant.scalar("select count(*) from dual"), "1");
}

// The lookups the cycle runs for every box are served by an index (with sequential scans priced out,
// the planner shows an index whenever one fits).
TEST(CatalogoPlanta, ConsultasPorCaixaUsamIndice) {
    TestPlant plant;
    // The columns and expressions in the conditions matter, not the values. An ordinary index on
    // data_criacao cannot serve trunc(data_criacao); that takes an index on the expression itself,
    // which PostgreSQL accepts only if trunc is declared immutable. Likewise korva.sysdate() must
    // not be volatile, since a volatile value cannot be used as an index condition.
    const char* consultas[] = {
        "select * from korva_pcp.pre_etiqueta where id_pre_etiqueta = 1000000001",
        "select * from korva_pcp.pre_etiqueta where id_alfa = 'A100001'",
        "select * from korva_pcp.producao_automatica where id_pre_etiqueta = 1000000001",
        "select * from korva_pcp.producao_automatica where trunc(data_criacao) = trunc(korva.sysdate()) "
        "and id_linha_producao = 4",
        "select * from korva_pcp.lote_entrada where id_item_tabela_pcp = 1041",
        "select * from korva_pcp.lote_entrada where numero_caixa = '000000001'",
        "select * from korva_pcp.lote_separacao where sequencial_produto = 4 and data_lote = "
        "trunc(korva.sysdate())",
        "select * from korva_pcp.lote_separacao where data_lote = trunc(korva.sysdate())",
        "select * from korva_pcp.tabela_pcp where id_linha_producao = 4 and data_programacao = "
        "trunc(korva.sysdate())",
        "select * from korva_pcp.item_tabela_pcp where id_tabela_pcp = 104 and sequencial_produto = 1",
        "select * from korva_pcp.pre_etiqueta where trunc(data_criacao) = trunc(korva.sysdate())",
    };
    // On a table with few rows the planner prefers a sequential scan even where an index fits,
    // which would hide what is being tested. The setting only makes such scans look very
    // expensive, so a query without a fitting index still gets a plan. It belongs to the session,
    // so the explain statements have to run on the same connection.
    plant.exec("set enable_seqscan = off");
    for (const char* consulta : consultas) {
        std::string plano;
        // Plain explain plans a statement without running it, so the ids in the conditions need
        // not exist. It returns one row per line of the plan, and these are joined to be searched,
        // and shown on failure, as one text.
        for (const auto& linha : plant.rows(std::string("explain ") + consulta))
            plano += linha[0] + "\n";
        // The word occurs in Index Scan, Index Only Scan and Bitmap Index Scan, so each of these
        // kinds of access is accepted, and so is the index behind a primary key. The check does
        // not say which index was chosen.
        EXPECT_NE(plano.find("Index"), std::string::npos) << consulta << "\n" << plano;
    }
}
