/*
 * Builds the monitor window's SQL as text; nothing runs here, and the values that vary are named
 * parameters. Two statements share the from and where parts that limit lines to the session user's
 * own in permitted companies, so a change there reaches both. The grid is read with a pair:
 * InstantaneoGrade() runs first and its result is kept, and the next MainTable() takes it as
 * :instantaneo. The halves of each union must agree in column count and order.
 */
#include "consultas_janela.h"

namespace korva::consultas {

namespace {

// The columns of a line as the window's list and the thread's line query carry them.
const char* const kColunasLinha =
    "l.id_linha_producao, l.codigo_empresa, l.descricao, l.codigo_almoxarifado_producao,"
    " l.fornecedor_esteira_automat, l.utiliza_esteira_automatizada, l.id_layout_pre_etq_produto,"
    " %1, l.tipo_processo, l.codigo_fabrica, l.desativar_controle_pc_produz,"
    " l.permite_selecionar_op, l.lote_abate_etiqueta_op_destino, l.informar_qtde_pecas,"
    " l.possui_etapas_producao, l.localiza_op_said_prod_codbarra, l.identifica_produto_produzir,"
    " l.permite_alt_dt_impres_sd_prd, l.id_layout_etq_entrada_desossa, l.id_layout_pre_etq_erro,"
    " l.imprime_etiqueta_erro, l.timeout_pesagem, l.host_automatizacao, l.port_automatizacao";

// The user's active automated lines; the assignment is joined on the line so a line comes once.
const char* const kLinhasDoUsuario =
    " from korva_pcp.linha_producao l"
    " join korva_fis.empresa e on e.codigo_empresa = l.codigo_empresa"
    " join korva_pcp.usuario_linha_producao u on u.id_linha_producao = l.id_linha_producao"
    " where e.codigo_empresa in (select codigo_empresa from korva.empresas_permitidas)"
    "   and l.ativa = 1 and l.utiliza_esteira_automatizada = 1"
    "   and u.usuario = trim(session_user)";

} // namespace

// The pseudo-row has id 0, which MainTable() takes as no line filter. It has no table behind it,
// so its timeout of 7000 is fixed here. The order by covers the whole union and places the row by
// its description, not necessarily first.
QString Q_Empresa() {
    // These 24 columns match kColunasLinha one for one, the eighth standing at its %1; a column
    // added to one list must go into the other at the same position. The union drops equal rows,
    // so a line assigned twice is listed once.
    return QStringLiteral(
               "select 0::numeric id_linha_producao, 1::numeric codigo_empresa, 'TODAS'::varchar descricao,"
               " null::numeric codigo_almoxarifado_producao, null::varchar fornecedor_esteira_automat,"
               " 1::numeric utiliza_esteira_automatizada, null::numeric id_layout_pre_etq_produto,"
               " null::numeric layout_pre_etq_quantidade, null::varchar tipo_processo,"
               " null::varchar codigo_fabrica, null::numeric desativar_controle_pc_produz,"
               " null::numeric permite_selecionar_op, null::numeric lote_abate_etiqueta_op_destino,"
               " null::numeric informar_qtde_pecas, null::numeric possui_etapas_producao,"
               " null::numeric localiza_op_said_prod_codbarra, null::numeric identifica_produto_produzir,"
               " null::numeric permite_alt_dt_impres_sd_prd, null::numeric id_layout_etq_entrada_desossa,"
               " null::numeric id_layout_pre_etq_erro, 1::numeric imprime_etiqueta_erro,"
               " 7000::numeric timeout_pesagem, null::varchar host_automatizacao,"
               " null::numeric port_automatizacao"
               " union select ") +
           QString::fromLatin1(kColunasLinha)
               .arg(QLatin1String("l.id_layout_pre_etq_quantidade layout_pre_etq_quantidade")) +
           QLatin1String(kLinhasDoUsuario) + QStringLiteral(" order by descricao");
}

// The maker's condition can be appended because kLinhasDoUsuario ends inside its where clause; an
// order by or group by added there would stop it from filtering. The pseudo-row is absent here.
QString Q_ValidaTodasLinhas() {
    return QStringLiteral("select l.id_linha_producao, l.codigo_empresa, l.descricao, l.timeout_pesagem,"
                          " l.host_automatizacao, l.port_automatizacao") +
           QLatin1String(kLinhasDoUsuario) + QStringLiteral(" and l.fornecedor_esteira_automat = :fornecedor");
}

// The joins are inner: a company with no row in parametro_numero_etiqueta or empresa gets no
// parameters at all, not a row with gaps. The korva_pec.parametros lookup is a subselect, so a
// company missing there keeps its row, with habilitado_ue 0.
QString Q_Parametros() {
    // Both hours leave as zero-padded HH24:MI text, so the start of the day and the current time
    // have one form and also order correctly as text: '05:00' before '14:30'.
    return QStringLiteral(
        "select coalesce(t.producao::text, '') producao, coalesce(t.reprocessamento::text, '') reprocessamento,"
        " coalesce(t.reclassificacao::text, '') reclassificacao, t.miudos, t.desossa,"
        " to_char(t.hora_inicio_dia, 'HH24:MI') hora_inicio_dia,"
        " to_char(korva.sysdate(), 'HH24:MI') hora_transacao, t.atualiza_tara_embalagem,"
        " t.informar_layout_reprocesso, t.impressao_automatica_producao, t.impressao_automatica_miudos,"
        " t.impressao_automatica_tendal, t.sql_carne_com_osso, t.utiliza_estocagem_producao,"
        " t.utiliza_estocagem_miudos, t.tipo_mov_industrializado, t.tara_carretilha, t.tara_gancheira,"
        " t.desmontar_pallet_ler_etq_exp,"
        " coalesce((select pp.habilitado_ue from korva_pec.parametros pp"
        "            where pp.codigo_empresa = t.codigo_empresa), 0) habilitado_ue,"
        " t.imprime_lote_abate_testeira, t.utiliza_controle_paradas, t.id_motivo_estorno,"
        " p.imprime_empresa, e.sif"
        " from korva_pcp.parametros t"
        " join korva_pcp.parametro_numero_etiqueta p on p.codigo_empresa = t.codigo_empresa"
        " join korva_fis.empresa e on e.codigo_empresa = t.codigo_empresa"
        " where t.codigo_empresa = :codigo_empresa");
}

// Only steps with manual exit weighing come back, but possui_processo_irmao counts all of the
// line's steps with the same agrupar, this one included: 1 means alone, 2 means one other. A null
// agrupar equals nothing and counts 0.
QString Q_Processo() {
    return QStringLiteral(
        "select lp.id_linha_producao_processo, lp.id_linha_producao, lp.id_processo,"
        " p.descricao descricao_processo, lp.sequencia, lp.pesagem_entrada,"
        " case when lp.pesagem_entrada = 'A' then 'Automática' else 'Manual' end descricao_entrada,"
        " case when lp.pesagem_saida = 'A' then 'Automática' else 'Manual' end descricao_saida,"
        " lp.pesagem_saida, lp.agrupar, lp.imprimir_etiqueta, lp.codigo_almoxarifado,"
        " (select count(*) from korva_pcp.linha_producao_processo x"
        "   where x.id_linha_producao = lp.id_linha_producao and x.agrupar = lp.agrupar) possui_processo_irmao"
        " from korva_pcp.processo p"
        " join korva_pcp.linha_producao_processo lp on lp.id_processo = p.id_processo"
        " where lp.id_linha_producao = :ID_LINHA_PRODUCAO and lp.pesagem_saida = 'M'"
        " order by lp.sequencia");
}

// Run this before the grid's read, not after: a transaction open here may commit later, and its id
// is not below this bound, so the next refresh finds its records. A bound taken after the read
// could step past a record committed in between. The snapshot's id has 64 bits and a row's xmin
// 32, hence the remainder by 2 to the 32nd: 4294967396 becomes 100. A company without parameters
// still gets the bound and clock, with a null starting hour.
QString InstantaneoGrade() {
    // The oldest transaction still open when the statement began, as a 32-bit transaction id; and the
    // plant's clock with the hour its day starts, which decide the production day the grid shows.
    return QStringLiteral(
        "select cast(mod(cast(cast(pg_snapshot_xmin(pg_current_snapshot()) as text) as numeric),"
        " 4294967296) as text) instantaneo,"
        " korva.sysdate() agora, to_char(korva.sysdate(), 'HH24:MI') hora_transacao,"
        " (select to_char(p.hora_inicio_dia, 'HH24:MI') from korva_pcp.parametros p"
        "   where p.codigo_empresa = :codigo_empresa) hora_inicio_dia");
}

// The first half lists automatic records whose pre-label and product exist; the second lists
// records lacking either, and its not exists must mirror the first half's inner joins. With :desde
// 500 and :instantaneo 1000, record 498 written by transaction 1005 is fetched, but 499 written by
// 990 is not. A refresh can return rows already shown, so they have to be matched by key. Gross
// weight is net plus the product's tare, or the entry's when that is 0 or null: 20 with 0.5 gives
// 20.5. Taking a second off :fim keeps a midnight end from adding a date.
QString MainTable() {
    // The production day's moments [:inicio, :fim) are also bounded by their calendar dates, so the
    // (trunc(data_criacao), line) index serves them.
    // A record committed since the last read may have a lower key than the newest shown (its station
    // drew the key first and committed later): such a record was written by a transaction no older
    // than the oldest one open at that read (:instantaneo), which age() compares across wraparound.
    return QStringLiteral(
        "select * from ("
        " select pa.id_producao_automatica, pa.id_pre_etiqueta::text id_pre_etiqueta, pa.id_linha_producao,"
        "  pa.data_criacao, pa.mensagem_erro mensagem, le.data_etiqueta,"
        "  coalesce(le.id_tabela_pcp, pa.id_tabela_pcp) op, le.numero_caixa,"
        "  le.peso + case when coalesce(pr.tara_producao, 0) = 0 then le.tara_total else pr.tara_producao end peso,"
        "  case when coalesce(pr.tara_producao, 0) = 0 then le.tara_total else pr.tara_producao end tara,"
        "  coalesce(le.peso, pe.peso_liquido) peso_liquido, pr.codigo_produto, pr.descricao descproduto,"
        "  le.quantidade qtd_pecas, pa.id_lote_entrada,"
        // In stock without its label: entered, its label failed, and none printed since.
        "  case when coalesce(le.cancelado, 0) = 0"
        "   and not exists (select 1 from korva_pcp.etiqueta_caixa_impressa e"
        "                    where e.id_lote_entrada = le.id_lote_entrada)"
        "   and exists (select 1 from korva_pcp.producao_automatica f"
        "                where f.id_lote_entrada = le.id_lote_entrada"
        "                  and f.mensagem_erro like 'ERROR\\_9992%')"
        "  then 1 else 0 end sem_etiqueta"
        " from korva_pcp.producao_automatica pa"
        " left join korva_pcp.lote_entrada le on le.id_lote_entrada = pa.id_lote_entrada"
        " join korva_pcp.pre_etiqueta pe on pe.id_pre_etiqueta = pa.id_pre_etiqueta"
        " join korva_ven.produto pr on pr.sequencial_produto = pe.sequencial_produto"
        " where public.trunc(pa.data_criacao) between public.trunc(CAST(:inicio AS timestamp))"
        "   and public.trunc(CAST(:fim AS timestamp) - interval '1 second')"
        "  and pa.data_criacao >= CAST(:inicio AS timestamp) and pa.data_criacao < CAST(:fim AS timestamp)"
        "  and pa.origem_automatica = 1"
        "  and (pa.id_producao_automatica > CAST(:desde AS numeric)"
        "       or age(pa.xmin) <= age(CAST(CAST(:instantaneo AS text) AS xid)))"
        "  and (coalesce(pa.id_linha_producao, 0) = CAST(:id_linha_producao AS numeric)"
        "       or CAST(:id_linha_producao AS numeric) = 0)"
        " union"
        // A record whose pre-label matches none is listed too, with what it has.
        " select pa.id_producao_automatica, pa.id_pre_etiqueta::text, pa.id_linha_producao, pa.data_criacao,"
        "  pa.mensagem_erro, null, null, null, null, null, null, null, null, null, null, 0"
        " from korva_pcp.producao_automatica pa"
        " where public.trunc(pa.data_criacao) between public.trunc(CAST(:inicio AS timestamp))"
        "   and public.trunc(CAST(:fim AS timestamp) - interval '1 second')"
        "  and pa.data_criacao >= CAST(:inicio AS timestamp) and pa.data_criacao < CAST(:fim AS timestamp)"
        "  and (pa.id_producao_automatica > CAST(:desde AS numeric)"
        "       or age(pa.xmin) <= age(CAST(CAST(:instantaneo AS text) AS xid)))"
        "  and (pa.id_pre_etiqueta is null or not exists (select 1 from korva_pcp.pre_etiqueta pe"
        "        join korva_ven.produto pr on pr.sequencial_produto = pe.sequencial_produto"
        "        where pe.id_pre_etiqueta = pa.id_pre_etiqueta))"
        "  and (coalesce(pa.id_linha_producao, 0) = CAST(:id_linha_producao AS numeric)"
        "       or CAST(:id_linha_producao AS numeric) = 0)"
        ") t order by id_producao_automatica desc");
}

// Entries without a printed label are absent from the result, and '{}' returns no row. A single
// array parameter keeps the statement the same for any number of entries.
QString EtiquetasImpressas() {
    return QStringLiteral("select id_lote_entrada from korva_pcp.etiqueta_caixa_impressa"
                          " where id_lote_entrada = any(cast(:entradas as numeric[]))");
}

// The left join keeps a record that has no line: its text still comes, with a null name.
QString RegistroDaCaixa() {
    return QStringLiteral(
        "select pa.string_plc, l.descricao linha from korva_pcp.producao_automatica pa"
        " left join korva_pcp.linha_producao l on l.id_linha_producao = pa.id_linha_producao"
        " where pa.id_producao_automatica = :id_producao_automatica");
}

QString Q_ParametrosPLC() {
    return QStringLiteral("select plc_comunicacao, plc_tag_server, plc_tag_identificador, plc_tag_read_item1,"
                          " plc_tag_write_item1 from korva_pcp.parametro_balanca"
                          " where codigo_empresa = :codigo_empresa and estacao = :estacao");
}

} // namespace korva::consultas
