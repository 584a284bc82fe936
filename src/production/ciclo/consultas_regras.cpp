/*
 * Answers what a box needs to know while it is produced: the order it belongs to, its product's
 * weights, tares and validity, and the separation lot that takes it. SQL constants sit at the top;
 * the methods bind them, run them and hand rows back as Registro records. The order search yields
 * the order and item that DetalhesProduto takes, and DestinoOP then reads the destination out of
 * that detail without another query. Reading the current lot locks its row until the transaction
 * ends, so the lot and pre-label updates that depend on it belong in the same transaction.
 */
#include "consultas_regras.h"

#include "consultas_aquisicao.h"
#include "consultas_registros.h"

#include "platform/db/query.h"
#include "platform/errors.h"

namespace korva::consultas {

namespace {

// Both times leave the database as zero-padded HH24:MI text, so they compare as text the way they
// do as times: 06:00 comes before 13:45. The start of the day is a subselect so that a company
// without a row in parametros still gets the clock, with a null HORA_INICIO_DIA.
const QString kRelogio = QStringLiteral(R"(
select korva.sysdate() agora, to_char(korva.sysdate(), 'HH24:MI') hora_transacao,
       (select to_char(p.hora_inicio_dia, 'HH24:MI') from korva_pcp.parametros p
         where p.codigo_empresa = :codigo_empresa) hora_inicio_dia
  from dual)");

// The order search in one statement. Search 1: the company's default order, then the line's orders
// programmed for the day (production control either off for the company, or the order started and in
// the given states); not on a line whose process type is "I". Search 2, only when 1 found none: the
// line's active orders for the product by priority; search 3, only when 2 found none either: the same
// with the product code trimmed. Every order the first search with rows found is listed (BUSCA_ORDENS);
// the chosen order is the first item of them (only the first unless the line lets the operator choose),
// with the first found row's GENERICA and DATA_ETIQUETA (BUSCA_*). No row: no search found an order.
const QString kBuscaOrdem = QStringLiteral(R"(
with padrao as (
select u.id_tabela_pcp, u.generica, u.data_etiqueta,
       row_number() over (order by parte, prioridade, prioridade_producao,
                                   to_char(u.id_tabela_pcp, '000000000'), id_item_tabela_pcp) n
  from (select t.id_tabela_pcp, i.id_item_tabela_pcp,
               case when t.data_programacao is null then 1 else 0 end generica,
               i.data_etiqueta, 1 parte, 0 prioridade, 0 prioridade_producao
          from korva_pcp.parametros p
               join korva_pcp.tabela_pcp t on t.id_tabela_pcp = p.id_tabela_pcp
               join korva_pcp.item_tabela_pcp i on i.id_tabela_pcp = t.id_tabela_pcp
               join korva_ven.produto pr on pr.sequencial_produto = i.sequencial_produto
         where p.codigo_empresa = :codigo_empresa
           and (pr.codigo_produto = cast(:codigo_padrao as varchar) or cast(:codigo_padrao as varchar) = '0')
           and i.situacao not in ('C', 'P') and i.situacao = 'A' and t.situacao = 'A'
           and t.id_linha_producao = :id_linha_producao
           and (coalesce(i.id_processo, 0) = cast(:id_processo as numeric) or cast(:id_processo as numeric) = 0)
           and (p.utiliza_controle_producao = 0
                or (p.utiliza_controle_producao = 1
                    and korva_pcp_situacao(t.id_tabela_pcp) = 'Iniciada'
                    and pkg_historico_horas_tabela_pcp.situacao_historico(t.id_tabela_pcp) = 'S'))
        union all
        select t.id_tabela_pcp, i.id_item_tabela_pcp,
               case when t.data_programacao is null then 1 else 0 end, i.data_etiqueta,
               2, t.prioridade, i.prioridade_producao
          from korva_pcp.tabela_pcp t
               join korva_pcp.item_tabela_pcp i on i.id_tabela_pcp = t.id_tabela_pcp
               join korva_ven.produto pr on pr.sequencial_produto = i.sequencial_produto
               left join korva_pcp.parametros p on p.codigo_empresa = :codigo_empresa
         where t.data_programacao = :data
           and (pr.codigo_produto = cast(:codigo_padrao as varchar) or cast(:codigo_padrao as varchar) = '0')
           and i.situacao not in ('C', 'P') and i.situacao = 'A' and t.situacao = 'A'
           and t.id_linha_producao = :id_linha_producao
           and (coalesce(i.id_processo, 0) = cast(:id_processo as numeric) or cast(:id_processo as numeric) = 0)
           and (coalesce(p.utiliza_controle_producao, 0) = 0
                or (p.utiliza_controle_producao = 1
                    and korva_pcp_situacao(t.id_tabela_pcp) = 'Iniciada'
                    and pkg_historico_horas_tabela_pcp.situacao_historico(t.id_tabela_pcp) in ('A', 'S')))) u
 where cast(:usa_padrao as numeric) = 1),
prioridade as (
select case when pr.codigo_produto = cast(:codigo_produto as varchar) then 2 else 3 end busca,
       t.id_tabela_pcp, case when t.data_programacao is null then 1 else 0 end generica, i.data_etiqueta,
       row_number() over (order by case when pr.codigo_produto = cast(:codigo_produto as varchar) then 2 else 3 end,
                                   t.prioridade, i.prioridade_producao,
                                   trunc(coalesce(i.data_etiqueta, korva.sysdate())), t.id_tabela_pcp,
                                   i.id_item_tabela_pcp) n
  from korva_pcp.tabela_pcp t
       join korva_pcp.linha_producao lp on lp.id_linha_producao = t.id_linha_producao
       join korva_pcp.item_tabela_pcp i on i.id_tabela_pcp = t.id_tabela_pcp
       join korva_ven.produto pr on pr.sequencial_produto = i.sequencial_produto
       left join korva_pcp.parametros p on p.codigo_empresa = lp.codigo_empresa
 where not exists (select 1 from padrao)
   and t.id_linha_producao = :id_linha_producao and t.situacao = 'A' and i.situacao = 'A'
   and pr.codigo_produto in (cast(:codigo_produto as varchar), cast(:codigo_aparado as varchar))
   and (coalesce(i.id_processo, 0) = cast(:id_processo as numeric) or cast(:id_processo as numeric) = 0)
   and (coalesce(p.utiliza_controle_producao, 0) = 0
        or (p.utiliza_controle_producao = 1
            and korva_pcp_situacao(t.id_tabela_pcp) = 'Iniciada'
            and pkg_historico_horas_tabela_pcp.situacao_historico(t.id_tabela_pcp) in ('A', 'S')))
   and coalesce(pkg_linha_producao.visualizaOpTurno(t.id_tabela_pcp, lp.id_linha_producao, 'I'), 1) = 1),
achadas as (
select 1 busca, id_tabela_pcp, generica, data_etiqueta, n from padrao
union all
select busca, id_tabela_pcp, generica, data_etiqueta, n from prioridade
 where busca = (select min(busca) from prioridade)),
lista as (
select array_agg(id_tabela_pcp order by busca, n) ordens,
       string_agg(cast(round(id_tabela_pcp) as bigint)::text, ',' order by busca, n) texto
  from achadas),
primeira as (
select generica, data_etiqueta from achadas order by busca, n limit 1)
select primeira.generica busca_generica, primeira.data_etiqueta busca_data_etiqueta, lista.texto busca_ordens,
       o.*
  from primeira cross join lista
       left join (%1) o on true)");

// The chosen order among the listed ones: only the first item of them unless the line lets the operator
// choose among them.
const QString kOrdemProducao = QStringLiteral(R"(
select t.id_tabela_pcp, concat(t.id_tabela_pcp, ' - ', t.descricao) descricao, t.operacao,
       it.id_item_tabela_pcp, it.situacao, it.codigo_produto, it.prioridade_producao,
       it.id_tabela_pcp id_tabela_pcp_item, it.codigo_almoxarifado, it.imprime_etiqueta_pallet,
       it.id_layout_etiqueta_pallet, it.quantidade_produzida_pallet, it.unidade_produzida_pallet,
       it.enderecar_automaticamente, it.id_endereco_almoxarifado, it.pallet_distinto, it.exige_etiqueta_interna
  from korva_pcp.tabela_pcp t
       left join (select i.id_item_tabela_pcp, i.situacao, pr.codigo_produto, i.prioridade_producao,
                         i.id_tabela_pcp, m.codigo_almoxarifado, i.imprime_etiqueta_pallet,
                         i.id_layout_etiqueta_pallet, i.quantidade_produzida_pallet,
                         case when i.unidade_produzida_pallet = 'C' then 'Cx' else 'Kg' end unidade_produzida_pallet,
                         coalesce(i.enderecar_automaticamente, 0) enderecar_automaticamente,
                         i.id_endereco_almoxarifado, i.pallet_distinto, da.exige_etiqueta_interna,
                         row_number() over (order by tt.prioridade, i.prioridade_producao, i.id_item_tabela_pcp) n
                    from korva_pcp.item_tabela_pcp i
                         join korva_pcp.tabela_pcp tt on tt.id_tabela_pcp = i.id_tabela_pcp
                         join korva_ven.produto pr on pr.sequencial_produto = i.sequencial_produto
                         left join korva_mat.material m on m.codigo_material = pr.codigo_material
                         left join korva_ven.ordem_venda ov on ov.id_ordem_venda = i.id_ordem_venda
                         left join korva_pec.destino_abate da on da.id_destino_abate = ov.id_destino_abate
                   where i.id_tabela_pcp = any(cast((select l.ordens from lista l) as numeric[]))
                     and pr.codigo_produto = cast(:codigo_ordem as varchar)
                     and i.situacao <> 'C') it
              on it.id_tabela_pcp = t.id_tabela_pcp and (it.n = 1 or cast(:permite_selecionar_op as numeric) = 1)
 where t.id_tabela_pcp = any(cast((select l.ordens from lista l) as numeric[]))
   and coalesce(pkg_linha_producao.visualizaOpTurno(t.id_tabela_pcp, t.id_linha_producao, 'I'), 1) = 1
 order by t.prioridade, it.prioridade_producao, t.id_tabela_pcp
 limit 1)");

// The box's tare for its pieces (null: the packaging's own count), over the detail's product and the
// order item; read with the detail.
const QString kTaraDoProduto = QStringLiteral(R"(
select coalesce(emb.utiliza_embalagem_plastica, 0) utiliza_embalagem_plastica,
       coalesce(emb.peso_embalagem_plastica, 0) peso_embalagem_plastica,
       case when coalesce(it.tara_ordem_producao, 0) <> 0 then it.tara_ordem_producao
            else coalesce(emb.peso, 0) end peso_embalagem,
       coalesce(it.tara_embalagem, 0) + coalesce(it.tara_ordem_producao, 0) tara_embalagem_prg,
       coalesce(it.tara_embalagem,
                korva_ven.peso_bruto_produto(p.sequencial_produto, 0, cast(:p_qtd_pc as numeric), 1,
                                             it.tara_ordem_producao)
                - case when coalesce(it.tara_ordem_producao, 0) <> 0 then it.tara_ordem_producao
                       else coalesce(emb.peso, 0) end) tara_embalagem,
       korva_ven.peso_bruto_produto(p.sequencial_produto, 0, cast(:p_qtd_pc as numeric), 1, 0) tara_total
  from (select 1) um
       left join korva_ven.embalagem emb on emb.id_embalagem = p.id_embalagem
       left join korva_pcp.item_tabela_pcp it
              on it.sequencial_produto = p.sequencial_produto and it.id_item_tabela_pcp = :id_item_tabela_pcp)");

// Q_DestinoOP, read with the detail: the destination of the order's first item of the product, its
// columns named DESTINO_OP_*.
const QString kDestinoOP = QStringLiteral(R"(
select d.id_destino_abate destino_op_id_destino_abate, d.sigla destino_op_sigla,
       d.utiliza_separacao_lote destino_op_utiliza_separacao_lote,
       d.qtde_maxima_kg_lote destino_op_qtde_maxima_kg_lote, d.formatacao_lote destino_op_formatacao_lote,
       d.tempo_parada_lote destino_op_tempo_parada_lote,
       d.coleta_primeira_caixa_lote destino_op_coleta_primeira_caixa_lote,
       d.coleta_aleatoria_caixa_lote destino_op_coleta_aleatoria_caixa_lote,
       d.qtde_caixa_coleta_lote destino_op_qtde_caixa_coleta_lote,
       d.coleta_ultima_caixa_lote destino_op_coleta_ultima_caixa_lote,
       d.utiliza_coleta_lote destino_op_utiliza_coleta_lote, t.id_familia destino_op_id_familia,
       case when it.tipo_unidade_medida = 'P' then it.quantidade_produzir
            else it.quantidade_produzir * pr.peso_liquido end destino_op_quantidade_produzir,
       d.controle_lote_por_op destino_op_controle_lote_por_op
  from korva_pcp.item_tabela_pcp it
       join korva_pcp.tabela_pcp t on t.id_tabela_pcp = it.id_tabela_pcp
       join korva_ven.produto pr on pr.sequencial_produto = it.sequencial_produto
       join korva_ven.ordem_venda ov on ov.id_ordem_venda = it.id_ordem_venda
       join korva_pec.destino_abate d on d.id_destino_abate = ov.id_destino_abate
 where it.id_tabela_pcp = :ordem_producao and it.sequencial_produto = p.sequencial_produto
 order by it.id_item_tabela_pcp
 limit 1)");

// Validity over the label date, or over the slaughter date when the product says so.
const QString kDetalhesProduto = QStringLiteral(R"(
select p.sequencial_produto, p.codigo_produto, p.descricao, p.codigo_barra, p.id_embalagem, p.ativo,
       p.exige_etiqueta_interna, p.codigo_unidade_medida, p.permite_peso_padrao, p.tipo_peso_padrao,
       coalesce(p.peso_liquido, 0) peso_liquido, coalesce(p.peso_bruto, 0) peso_bruto, p.tipo_classificacao,
       p.utiliza_gancheira, p.tara_gancheira, p.tara_carretilha, p.variacao_peso_padrao_minimo,
       p.variacao_peso_padrao_maximo, t.id_tabela_pcp, i.id_item_tabela_pcp,
       coalesce(t.id_ordem_venda, i.id_ordem_venda) id_ordem_venda, t.data_producao, t.operacao,
       coalesce(i.qtd_minima_pecas, 0) qtd_minima_pecas, coalesce(i.qtd_maxima_pecas, 0) qtd_maxima_pecas,
       i.quantidade * (1 + coalesce(i.tolerancia, 0) / 100) quantidade_produzir,
       coalesce(i.dias_validade, p.dias_validade) dias_validade,
       coalesce(i.tipo_unidade_medida, 'U') tipo_unidade_medida,
       coalesce(i.limite_minimo_peso, 0) limite_minimo_peso, coalesce(i.limite_maximo_peso, 0) limite_maximo_peso,
       pl.numero_lote, pl.operacao_lote, i.id_parametro_lote, coalesce(i.id_idioma, le.id_idioma) id_idioma,
       case when coalesce(p.calcula_validade_sobre, 'E') = 'E'
            then i.data_etiqueta + coalesce(i.dias_validade, p.dias_validade) * interval '1 day'
            else i.data_abate + coalesce(i.dias_validade, p.dias_validade) * interval '1 day'
       end data_validade,
       i.data_etiqueta, i.data_abate, i.dias_congelamento, i.sexo,
       coalesce(i.id_layout_exp, m.id_layout_exp) id_layout_exp, i.id_layout_exp_reprocesso,
       da.id_destino_abate, da.exige_etiqueta_interna exige_etiqueta_interna_destino,
       i.situacao situacao_item, i.id_processo id_processo_item, da.utiliza_controle_peca,
       tara.utiliza_embalagem_plastica, tara.peso_embalagem_plastica, tara.peso_embalagem,
       tara.tara_embalagem_prg, tara.tara_embalagem, tara.tara_total, destino_op.*
  from korva_ven.produto p
       join korva_ven.linha l on l.id_linha = p.id_linha
       join korva_mat.material m on m.codigo_material = p.codigo_material
       left join korva_ven.layout_exp le on le.id_layout_exp = m.id_layout_exp
       left join korva_pcp.item_tabela_pcp i
              on i.id_item_tabela_pcp = :id_item_tabela_pcp and i.id_tabela_pcp = :ordem_producao
             and i.sequencial_produto = p.sequencial_produto
       left join korva_pcp.parametro_lote pl on pl.id_parametro_lote = i.id_parametro_lote
       left join korva_pcp.tabela_pcp t on t.id_tabela_pcp = i.id_tabela_pcp
       left join korva_ven.ordem_venda ov on ov.id_ordem_venda = coalesce(t.id_ordem_venda, i.id_ordem_venda)
       left join korva_pec.destino_abate da on da.id_destino_abate = ov.id_destino_abate
       cross join lateral (%1) tara
       left join lateral (%2) destino_op on true
 where p.codigo_produto = cast(:codigo_produto as varchar)
   and coalesce(t.origem, l.origem) = cast(:origem as varchar))").arg(kTaraDoProduto, kDestinoOP);

// Several destinations may fit; the order by picks the lowest key each time. Without it, limit 1
// could return a different row from one run to the next.
const QString kControlePecaPadrao = QStringLiteral(R"(
select d.utiliza_controle_peca from korva_pec.destino_abate d
 where d.mercado_interno = 1 and d.tipo_destino = 'D'
 order by d.id_destino_abate limit 1)");

// These are the product's own days. kDetalhesProduto prefers the order item's days when it has
// them, so an item with 30 days on a product with 45 gives 30 there and 45 here.
const QString kDiasValidadeProduto = QStringLiteral("select p.dias_validade from korva_ven.produto p where "
                                                    "p.codigo_produto = cast(:codigo_produto as varchar)");

// The same statement as the label validation's traceability rule.
const QString kValidarEtiqueta = QStringLiteral(
    "select korva_pcp.quantidade_pc_restante(:id_item_tabela_pcp, cast(:codigo_produto as varchar)) "
    "quantidade_pc_restante from dual");

const QString kPesoLiquidoProduto = QStringLiteral("select p.peso_liquido from korva_ven.produto p where "
                                                   "p.codigo_produto = cast(:codigo_produto as varchar)");

// The lots' lock and the current lot are plant functions (plantdb/steps/0001_release_0.1.0/
// 42_regras_caixa.sql): the lot must be read by a statement that starts after the wait, which one
// statement of ours cannot do.
const QString kBloquearLotes = QStringLiteral(
    "select korva_pcp.bloquear_lotes(cast(:sequencial_produto as numeric), cast(:data_producao as timestamp))");
// Calling the function in the from clause spreads the lot it returns into ordinary columns, which
// a Registro can then hold by name.
const QString kLoteAtual = QStringLiteral(
    "select s.* from korva_pcp.lote_atual_bloqueado(cast(:sequencial_produto as numeric), "
    "cast(:data_producao as timestamp)) s");
// What korva_pcp.lote_atual_bloqueado reads after the lock, for the index plans only.
const QString kLoteAtualDentroDaFuncao = QStringLiteral(R"(
select s.* from korva_pcp.lote_separacao s
 where s.sequencial_produto = :sequencial_produto and s.data_lote = :data_producao
 order by s.id_lote_separacao desc
 limit 1
   for update)");

// The statistics of a lot are computed over the rows the conditions select: the boxes of one lot, of
// every order that feeds it (or of one order, where the destination separates lots per order), on
// whichever calendar day they were made; or one pre-label alone in a lot of the production day.
const QString kEstatisticaCampos = QStringLiteral(R"(
select t.*, s.data_lote,
       sum(t.peso_liquido) over (partition by s.id_lote_separacao) total_peso_liquido,
       max(t.sequencia_etiqueta) over (partition by s.id_lote_separacao) ultima_sequencia,
       sum(t.amostra_automatica) over (partition by s.id_lote_separacao) total_amostra_automatica,
       round(sum(t.peso_liquido) over (partition by s.id_lote_separacao)
             / count(*) over (partition by s.id_lote_separacao), 2) media_peso_liquido,
       case when t.amostra = 'S' then 'Pesagem Selecionada para Amostra' end descricao_amostra,
       pkg_lote_separacao.etiqueta_lote(s.data_lote, pr.codigo_produto, s.sequencia_lote, d.formatacao_lote)
           etiqueta_lote,
       d.qtde_maxima_kg_lote, d.qtde_caixa_coleta_lote, pr.codigo_produto, pr.descricao descricao_produto,
       to_char(t.data_criacao, 'HH24:MI') hora_criacao,
       concat(lpad(pr.codigo_produto, 9, '0'), lpad(t.id_pre_etiqueta::text, 10, '0')) etiqueta
  from korva_pcp.pre_etiqueta t
       join korva_pcp.item_tabela_pcp it
         on it.id_tabela_pcp = t.id_tabela_pcp and it.sequencial_produto = t.sequencial_produto
       join korva_ven.ordem_venda ov on ov.id_ordem_venda = it.id_ordem_venda
       join korva_pec.destino_abate d on d.id_destino_abate = ov.id_destino_abate
       join korva_pcp.lote_separacao s on s.id_lote_separacao = t.id_lote_separacao
       join korva_ven.produto pr on pr.sequencial_produto = t.sequencial_produto)");

// With the lot's samples (Q_PreEtiquetaQtdAmostra) in the same round trip: one row even when the lot has
// no box of the order.
const QString kEstatisticaLote = QStringLiteral(R"(
select (select count(p.amostra) from korva_pcp.pre_etiqueta p
         where p.amostra = 'S' and p.id_lote_separacao = :id_lote_separacao) qtd_amostras, e.*
  from dual
       left join lateral (%1
 where t.id_lote_separacao = :id_lote_separacao
   and (cast(:id_tabela_pcp as numeric) = 0 or t.id_tabela_pcp = cast(:id_tabela_pcp as numeric))
 order by t.sequencia_etiqueta desc, t.data_criacao desc
 limit 1) e on true)")
                                     .arg(kEstatisticaCampos);

// The where clause cuts the rows down before the window sums run, so the lot totals cover this
// pre-label alone: with one matching order item, a box of 25.40 gives a total and an average of
// 25.40, whatever else the lot holds. A pre-label without a lot, or with a lot of another day,
// gives no row, since the lot is an inner join.
const QString kEstatisticaPreEtiqueta = kEstatisticaCampos + QStringLiteral(R"(
 where t.id_pre_etiqueta = :id_pre_etiqueta and s.data_lote = :data_producao
 limit 1)");

// The lateral sum has no group by, so it yields one row even for an order without boxes, and
// coalesce turns its null into 0. Only pre-labels already in a lot count: a limit of 1000 with 250
// in lots leaves a RESTANTE of 750. An order drops out once one of its pre-labels of this product
// is marked as the last of a lot. The history is a left join, so an order without history still
// appears, and one with several history rows appears once for each.
const QString kBuscaOPAtiva = QStringLiteral(R"(
select t.id_tabela_pcp, to_char(t.id_tabela_pcp, '000000000') op, t.descricao, t.prioridade, h.data_fechamento,
       h.usuario_fechamento, h.data_encerramento, h.situacao situacao_op, it.quantidade_produzir,
       it.quantidade programado_op, d.qtde_maxima_kg_lote, coalesce(s.peso_liquido, 0) peso_liquido,
       d.qtde_maxima_kg_lote - coalesce(s.peso_liquido, 0) restante
  from korva_pcp.tabela_pcp t
       join korva_pcp.item_tabela_pcp it
         on it.id_tabela_pcp = t.id_tabela_pcp and it.sequencial_produto = :sequencial_produto
       join korva_ven.ordem_venda ov on ov.id_ordem_venda = it.id_ordem_venda
       join korva_pec.destino_abate d on d.id_destino_abate = ov.id_destino_abate
       left join korva_pcp.historico_horas_tabela_pcp h on h.id_tabela_pcp = t.id_tabela_pcp
       cross join lateral (select sum(pe.peso_liquido) peso_liquido from korva_pcp.pre_etiqueta pe
                            where pe.sequencial_produto = it.sequencial_produto
                              and pe.id_tabela_pcp = t.id_tabela_pcp
                              and pe.id_lote_separacao is not null) s
 where t.id_linha_producao = :id_linha_producao and t.data_programacao = :data_producao
   and d.id_destino_abate = :id_destino_abate
   and not exists (select 1 from korva_pcp.pre_etiqueta u
                    where u.id_tabela_pcp = t.id_tabela_pcp and u.sequencial_produto = :sequencial_produto
                      and u.ultima_etiqueta_lote = 1)
 order by t.prioridade, t.id_tabela_pcp, h.data_inicio)");

const QString kFecharLote = QStringLiteral(
    " UPDATE KORVA_PCP.LOTE_SEPARACAO SET SITUACAO = 'F'\n  WHERE ID_LOTE_SEPARACAO = :ID_LOTE_SEPARACAO ");

// The weight grows in the statement, never from a value read earlier.
const QString kAdicionarAoLote =
    QStringLiteral(" UPDATE KORVA_PCP.LOTE_SEPARACAO \n"
                   "    SET PESO_PRODUZIDO = coalesce(PESO_PRODUZIDO, 0) + :PESO_LIQUIDO\n"
                   "      , SITUACAO       = :SITUACAO\n"
                   "  WHERE ID_LOTE_SEPARACAO = :ID_LOTE_SEPARACAO ");

// The highest number is taken over every product of the day, because the lot number is unique per
// day and not per product, as the conflict clause of kInsereLoteSeparacao shows. On a day without
// lots the max is a single null row, not an empty result.
const QString kMaiorSequenciaLote =
    QStringLiteral(" select max(l.sequencia_lote) sequencia_lote from korva_pcp.lote_separacao l where "
                   "l.data_lote = :data_lote");

// Without a key given, the lot's key is drawn here; a number taken meanwhile inserts nothing.
const QString kInsereLoteSeparacao = QStringLiteral(R"(
insert into korva_pcp.lote_separacao (id_lote_separacao, codigo_empresa, data_lote, sequencial_produto,
                                      sequencia_lote, peso_limite_lote, peso_produzido, total_amostras, situacao)
values (coalesce(cast(:id_lote_separacao as numeric), nextval('korva_pcp.sq_lote_separacao')), :codigo_empresa,
        :data_lote, :sequencial_produto, :sequencia_lote, :peso_limite_lote, :peso_produzido, :total_amostras,
        :situacao)
on conflict (data_lote, sequencia_lote) do nothing
returning *)");

// Every column in the set list is overwritten, so the caller must also supply the values that
// should stay as they are. A key that matches no pre-label updates nothing and raises no error.
const QString kAlteraPreEtiqueta = QStringLiteral(R"(
update korva_pcp.pre_etiqueta
   set peso_liquido = :peso_liquido, tara = :tara, pecas = :pecas, id_lote_separacao = :id_lote_separacao,
       data_criacao = :data_criacao, sequencia_etiqueta = :sequencia_etiqueta, amostra = :amostra,
       amostra_automatica = :amostra_automatica, user_separacao_amostra = :user_separacao_amostra,
       data_separacao_amostra = :data_separacao_amostra, ultima_etiqueta_lote = :ultima_etiqueta_lote,
       id_tabela_pcp = :id_tabela_pcp
 where id_pre_etiqueta = :id_pre_etiqueta)");

// The order search has to pass through here before it runs or is listed, since the short name
// korva_pcp_situacao stands only for the package routine put in its place. It must come after
// kOrdemProducao has been inserted if that text ever uses the short name too.
QString comSituacao(const QString& sql) {
    // One name for the package routine keeps the statements readable.
    QString s = sql;
    // The opening parenthesis is part of the search, so only calls are rewritten and a column or
    // alias that merely starts with the same name is left alone.
    return s.replace(QStringLiteral("korva_pcp_situacao("),
                     QStringLiteral("pkg_historico_horas_tabela_pcp.situacao_tabela_pcp("));
}

// The query must have its SQL and parameters set already. Further rows are ignored, so where
// several can match, the statement's own order by decides which one the caller sees.
Registro primeira(db::Query& q) {
    q.open();
    return Registro::daLinhaAtual(q);
}

std::vector<Registro> todas(db::Query& q) {
    q.open();
    std::vector<Registro> out;
    out.reserve(q.recordCount());
    // daLinhaAtual reads wherever the cursor stands, so each row has to be copied before next
    // moves on. The order of the statement is kept in the vector.
    for (q.first(); !q.eof(); q.next())
        out.push_back(Registro::daLinhaAtual(q));
    return out;
}

} // namespace

// The time is the database's, so stations whose own clocks disagree still get the same one. The
// company only affects the start of the day.
Relogio RelogioPlanta(double codigoEmpresa) {
    db::Query q;
    q.setSql(kRelogio);
    q.setParam(QStringLiteral("codigo_empresa"), codigoEmpresa);
    const Registro r = primeira(q);
    return {r.valor(QStringLiteral("AGORA")).toDateTime(), r.texto(QStringLiteral("HORA_TRANSACAO")),
            r.texto(QStringLiteral("HORA_INICIO_DIA"))};
}

Registro BuscaOrdem(const BuscaDaOrdem& b) {
    db::Query q = consultaBuscaOrdem(b);
    return primeira(q);
}

// kOrdemProducao reads the step named lista, so it works only inside kBuscaOrdem, where arg places
// it. It is left joined: when a search found orders but none of them can be chosen, the row still
// comes back with the BUSCA columns filled and the order columns null. A caller must therefore
// test ID_TABELA_PCP, not just whether a row came.
db::Query consultaBuscaOrdem(const BuscaDaOrdem& b) {
    db::Query q;
    q.setSql(comSituacao(kBuscaOrdem.arg(kOrdemProducao)));
    // With 0 the padrao step selects nothing, and the not exists test in prioridade then lets
    // searches 2 and 3 run at once. With 1 they run only when the company's default and the day's
    // orders gave nothing.
    q.setParam(QStringLiteral("usa_padrao"), b.usaPadrao ? 1 : 0);
    // The text 0 stands for every product in search 1. Searches 2 and 3 ignore this parameter and
    // go by codigo_produto.
    q.setParam(QStringLiteral("codigo_padrao"), b.codigoPadrao);
    q.setParam(QStringLiteral("codigo_produto"), b.codigoProduto);
    // Search 2 keeps rows whose product code equals the code as given, search 3 those that equal
    // it only after trimming. For the code "1234 ", an order for exactly that text ranks 2 and one
    // for "1234" ranks 3, and achadas keeps only the lowest rank found. When the code has no outer
    // spaces both values are equal, so every match ranks 2 and search 3 adds nothing.
    q.setParam(QStringLiteral("codigo_aparado"), b.codigoProduto.trimmed());
    // This code selects the items among the listed orders, and it is separate from the codes that
    // find the orders. An order found for one product can thus be listed without having an item
    // for this one.
    q.setParam(QStringLiteral("codigo_ordem"), b.codigoOrdem);
    q.setParam(QStringLiteral("id_linha_producao"), b.idLinhaProducao);
    // Only search 1 uses this company. The other two take the production control setting from the
    // company of the line itself.
    q.setParam(QStringLiteral("codigo_empresa"), b.codigoEmpresa);
    q.setParam(QStringLiteral("data"), b.data);
    // 0 accepts items of any process. Otherwise an item without a process counts as 0 and is left
    // out: a search for 7 matches only items of process 7.
    q.setParam(QStringLiteral("id_processo"), b.idProcesso);
    // With 0 only the item numbered first, by order priority, item priority and item key, is
    // joined to its order. With 1 all open items of the listed orders take part, and the final
    // order by and limit 1 still return a single row.
    q.setParam(QStringLiteral("permite_selecionar_op"), b.permiteSelecionarOp ? 1 : 0);
    return q;
}

Registro DetalhesProduto(const Variant& ordemProducao, const Variant& idItemTabelaPcp,
                         const QString& codigoProduto, const QString& origem, const Variant& pecas) {
    db::Query q = consultaDetalhesProduto(ordemProducao, idItemTabelaPcp, codigoProduto, origem, pecas);
    return primeira(q);
}

// The product leads and the order item is left joined, so a product can come back without its
// order. The item must match its key, the order and the product together; if one of them differs,
// the item and order columns are null and the product's own days, 0 limits and unit U apply. When
// calcula_validade_sobre is E or null the label date counts, otherwise the slaughter date: with 30
// days, a label date of 3 June gives 3 July, and a slaughter date of 1 June gives 1 July.
db::Query consultaDetalhesProduto(const Variant& ordemProducao, const Variant& idItemTabelaPcp,
                                  const QString& codigoProduto, const QString& origem, const Variant& pecas) {
    db::Query q;
    q.setSql(kDetalhesProduto);
    q.setParam(QStringLiteral("ordem_producao"), ordemProducao);
    q.setParam(QStringLiteral("id_item_tabela_pcp"), idItemTabelaPcp);
    q.setParam(QStringLiteral("codigo_produto"), codigoProduto);
    // The origin is compared with the order's own origin when there is one, and with that of the
    // product's line otherwise. The same product code can therefore give a row for one order and
    // none for another.
    q.setParam(QStringLiteral("origem"), origem);
    // The pieces change the tare through korva_ven.peso_bruto_produto. If that function gives 1.30
    // and the packaging weighs 0.80, with no tare on the order item, TARA_EMBALAGEM is 1.30 - 0.80
    // = 0.50. A packaging tare set on the item is taken as it is, without this subtraction.
    q.setParam(QStringLiteral("p_qtd_pc"), pecas);
    return q;
}

Registro ControlePecaDestinoPadrao() {
    db::Query q;
    q.setSql(kControlePecaPadrao);
    return primeira(q);
}

Variant DiasValidadeProduto(const QString& codigoProduto) {
    db::Query q;
    q.setSql(kDiasValidadeProduto);
    q.setParam(QStringLiteral("codigo_produto"), codigoProduto);
    return primeira(q).valor(QStringLiteral("DIAS_VALIDADE"));
}

double QuantidadePcRestante(const Variant& idItemTabelaPcp, const QString& codigoProduto) {
    db::Query q;
    q.setSql(kValidarEtiqueta);
    q.setParam(QStringLiteral("id_item_tabela_pcp"), idItemTabelaPcp);
    q.setParam(QStringLiteral("codigo_produto"), codigoProduto);
    return primeira(q).numero(QStringLiteral("QUANTIDADE_PC_RESTANTE"));
}

// Returning the record instead of the number lets the caller tell an unknown product, which has no
// row, from a product whose weight is null.
Registro PesoLiquidoProduto(const QString& codigoProduto) {
    db::Query q;
    q.setSql(kPesoLiquidoProduto);
    q.setParam(QStringLiteral("codigo_produto"), codigoProduto);
    return primeira(q);
}

// Works on the record DetalhesProduto returned and copies its DESTINO_OP_ columns under their
// plain names. The prefix is needed because both sides have a QUANTIDADE_PRODUZIR: the detail's
// includes the tolerance, while the destination's is a weight, such as 200 pieces of 25 giving
// 5000, or the quantity itself when the unit is P.
Registro DestinoOP(const Registro& detalhe) {
    // Each name must match an alias of kDestinoOP without its prefix. A column added to that
    // statement reaches callers only when it is listed here as well.
    static const char* const colunas[] = {
        "ID_DESTINO_ABATE", "SIGLA", "UTILIZA_SEPARACAO_LOTE", "QTDE_MAXIMA_KG_LOTE", "FORMATACAO_LOTE",
        "TEMPO_PARADA_LOTE", "COLETA_PRIMEIRA_CAIXA_LOTE", "COLETA_ALEATORIA_CAIXA_LOTE",
        "QTDE_CAIXA_COLETA_LOTE", "COLETA_ULTIMA_CAIXA_LOTE", "UTILIZA_COLETA_LOTE", "ID_FAMILIA",
        "QUANTIDADE_PRODUZIR", "CONTROLE_LOTE_POR_OP"};
    Registro destino;
    // The destination is a left join, so a null key means the order has no item of this product
    // with a sales order and destination. The empty record passes that on.
    if (detalhe.nulo(QStringLiteral("DESTINO_OP_ID_DESTINO_ABATE"))) return destino;
    for (const char* coluna : colunas)
        destino.definir(QString::fromLatin1(coluna),
                        detalhe.valor(QStringLiteral("DESTINO_OP_") + QString::fromLatin1(coluna)));
    return destino;
}

// The select is run for its effect and its result is not read. A database lock belongs to the
// connection that took it, so conexao must be the one that goes on to read or change the lots.
void BloquearLotes(const Variant& sequencialProduto, DateTime dataProducao, const QString& conexao) {
    db::Query q(conexao);
    q.setSql(kBloquearLotes);
    q.setParam(QStringLiteral("sequencial_produto"), sequencialProduto);
    q.setParam(QStringLiteral("data_producao"), dataProducao);
    q.open();
}

// Uses the default connection, so it sees a lock taken by BloquearLotes as its own only when that
// was called for the same connection. Of several lots of the product on that day, the one with the
// highest key is the current one.
Registro LoteAtualBloqueado(const Variant& sequencialProduto, DateTime dataProducao) {
    db::Query q;
    q.setSql(kLoteAtual);
    q.setParam(QStringLiteral("sequencial_produto"), sequencialProduto);
    q.setParam(QStringLiteral("data_producao"), dataProducao);
    return primeira(q);
}

// Returns the lot's latest label with the totals beside it. The window sums run after the where
// clause but before limit 1, so they cover all selected boxes although one row is returned: boxes
// of 20, 22 and 21.5 give a total of 63.5 and an average of 63.5 / 3, rounded to 21.17.
Registro EstatisticaLote(double idLoteSeparacao, double idTabelaPcp) {
    db::Query q;
    q.setSql(kEstatisticaLote);
    q.setParam(QStringLiteral("id_lote_separacao"), idLoteSeparacao);
    // 0 takes the boxes of every order in the lot. Another value narrows the totals and the
    // sequence to that order, but QTD_AMOSTRAS still counts the samples of the whole lot.
    q.setParam(QStringLiteral("id_tabela_pcp"), idTabelaPcp);
    return primeira(q);
}

Registro EstatisticaPreEtiqueta(double idPreEtiqueta, DateTime dataProducao) {
    db::Query q;
    q.setSql(kEstatisticaPreEtiqueta);
    q.setParam(QStringLiteral("id_pre_etiqueta"), idPreEtiqueta);
    q.setParam(QStringLiteral("data_producao"), dataProducao);
    return primeira(q);
}

// The rows come by order priority, then order key, then history start, so the first one belongs to
// the order to fill next.
std::vector<Registro> BuscaOPAtiva(const Variant& sequencialProduto, double idLinhaProducao,
                                   const Variant& idDestinoAbate, DateTime dataProducao) {
    db::Query q;
    q.setSql(kBuscaOPAtiva);
    q.setParam(QStringLiteral("sequencial_produto"), sequencialProduto);
    q.setParam(QStringLiteral("id_linha_producao"), idLinhaProducao);
    q.setParam(QStringLiteral("id_destino_abate"), idDestinoAbate);
    q.setParam(QStringLiteral("data_producao"), dataProducao);
    return todas(q);
}

// Only the state changes. When the closing box also adds weight, AdicionarAoLote can do both in
// one update.
void FecharLote(double idLoteSeparacao) {
    db::Query q;
    q.setSql(kFecharLote);
    q.setParam(QStringLiteral("ID_LOTE_SEPARACAO"), idLoteSeparacao);
    q.execSql();
}

// The state is replaced on each call, so a caller that only adds weight must pass the state the
// lot should keep. The coalesce lets a lot without a weight start from 0: adding 20 to null would
// otherwise leave null.
void AdicionarAoLote(double idLoteSeparacao, double pesoLiquido, const QString& situacao,
                     const QString& conexao) {
    db::Query q(conexao);
    q.setSql(kAdicionarAoLote);
    q.setParam(QStringLiteral("PESO_LIQUIDO"), pesoLiquido);
    q.setParam(QStringLiteral("SITUACAO"), situacao);
    q.setParam(QStringLiteral("ID_LOTE_SEPARACAO"), idLoteSeparacao);
    q.execSql();
}

// Numbers the lot by trying the day's highest number plus one until the insert is accepted. The
// return value is that number within the day, not the lot's key, which comes back in inserido with
// the rest of the row. Both queries must be on the connection of the caller's transaction, so that
// the lot is undone together with the box.
double InserirLoteSeparacao(const NovoLote& lote, const QString& conexao, Registro* inserido) {
    db::Query maior(conexao);
    maior.setSql(kMaiorSequenciaLote);
    maior.setParam(QStringLiteral("data_lote"), lote.dataLote);
    db::Query insere(conexao);
    insere.setSql(kInsereLoteSeparacao);
    // A null key makes the insert draw one from the sequence. A key given by the caller is kept
    // through all tries, as only the number changes between them.
    insere.setParam(QStringLiteral("id_lote_separacao"),
                    lote.idLoteSeparacao == 0 ? Variant::null() : Variant(lote.idLoteSeparacao));
    insere.setParam(QStringLiteral("codigo_empresa"), lote.codigoEmpresa);
    insere.setParam(QStringLiteral("data_lote"), lote.dataLote);
    insere.setParam(QStringLiteral("sequencial_produto"), lote.sequencialProduto);
    insere.setParam(QStringLiteral("peso_limite_lote"), lote.pesoLimiteLote);
    insere.setParam(QStringLiteral("peso_produzido"), lote.pesoProduzido);
    insere.setParam(QStringLiteral("total_amostras"), lote.totalAmostras);
    insere.setParam(QStringLiteral("situacao"), QStringLiteral("A"));
    // A station that loses the race waits for the winner's transaction and then sees its number taken;
    // the few stations of a plant settle within a handful of tries.
    for (int tentativa = 0; tentativa < 50; ++tentativa) {
        // The highest number is read again on each try, because the one read before may be out of
        // date. If two stations both read 7, both try 8; once the first commits, the second
        // inserts nothing, reads 8 and goes on with 9. This needs an isolation level where each
        // statement sees newly committed rows, which is PostgreSQL's default.
        maior.open();
        const double numero = maior.fieldByName(QStringLiteral("SEQUENCIA_LOTE")).asFloat() + 1;
        insere.setParam(QStringLiteral("sequencia_lote"), numero);
        insere.open();
        // The insert returns its row only when it took place, so an empty result means the number
        // was taken. The conflict clause covers just the day and number; other errors are not
        // retried.
        if (!insere.isEmpty()) {
            // The copy includes values the database filled in, such as a key drawn by the insert.
            // inserido may be null, and it is left untouched when no try succeeds.
            if (inserido) *inserido = Registro::daLinhaAtual(insere);
            return numero;
        }
    }
    throw Error(QStringLiteral("Não foi possível numerar o lote de separação."));
}

// The lot, order and last-label values written here feed the other statements: EstatisticaLote
// sums the pre-labels by lot, and BuscaOPAtiva adds up an order's weight from them.
void AlterarPreEtiqueta(const AlteracaoPreEtiqueta& a) {
    db::Query q;
    q.setSql(kAlteraPreEtiqueta);
    q.setParam(QStringLiteral("peso_liquido"), a.pesoLiquido);
    q.setParam(QStringLiteral("tara"), a.tara);
    q.setParam(QStringLiteral("pecas"), a.pecas);
    // Without a lot the pre-label no longer counts in the weight that BuscaOPAtiva reports for its
    // order, and both statistics skip it.
    q.setParam(QStringLiteral("id_lote_separacao"), a.idLoteSeparacao);
    q.setParam(QStringLiteral("data_criacao"), a.dataCriacao);
    q.setParam(QStringLiteral("sequencia_etiqueta"), a.sequenciaEtiqueta);
    q.setParam(QStringLiteral("amostra"), a.amostra);
    q.setParam(QStringLiteral("amostra_automatica"), a.amostraAutomatica);
    q.setParam(QStringLiteral("user_separacao_amostra"), a.userSeparacaoAmostra);
    q.setParam(QStringLiteral("data_separacao_amostra"), a.dataSeparacaoAmostra);
    // The value 1 removes the order from BuscaOPAtiva for this product, so it must be set only on
    // the box that ends the order's lot.
    q.setParam(QStringLiteral("ultima_etiqueta_lote"), a.ultimaEtiquetaLote);
    q.setParam(QStringLiteral("id_tabela_pcp"), a.idTabelaPcp);
    q.setParam(QStringLiteral("id_pre_etiqueta"), a.idPreEtiqueta);
    q.execSql();
}

std::vector<ConsultaNomeada> consultasPorCaixa() {
    // Inside this method the name todas is the list and hides the helper that reads all rows.
    std::vector<ConsultaNomeada> todas = consultasDaAquisicao();
    // The loop keeps the returned vector alive until it ends, so its elements can be moved out
    // instead of copied.
    for (ConsultaNomeada& c : consultasDosRegistros()) todas.push_back(std::move(c));
    for (ConsultaNomeada& c : consultasDasRegras()) todas.push_back(std::move(c));
    return todas;
}

// The texts must be the ones that really run, which is why the order search is assembled and
// passed through comSituacao just as in consultaBuscaOrdem. The exception is
// kLoteAtualDentroDaFuncao, which no method here executes: the plan of a function call does not
// show the statements inside it, so its query is listed on its own.
std::vector<ConsultaNomeada> consultasDasRegras() {
    return {{"relogio", kRelogio},
            {"busca da ordem (Q_OrdemProducaoDefault, Q_Prioridade_OP, Q_OrdemProducao)",
             comSituacao(kBuscaOrdem.arg(kOrdemProducao))},
            {"Q_DetalhesProduto", kDetalhesProduto},
            {"destino padrao", kControlePecaPadrao},
            {"bloqueio dos lotes", kBloquearLotes},
            {"Q_LoteSeparacao", kLoteAtual},
            {"Q_LoteSeparacao em korva_pcp.lote_atual_bloqueado", kLoteAtualDentroDaFuncao},
            {"Q_PreEtiqueta do lote e Q_PreEtiquetaQtdAmostra", kEstatisticaLote},
            {"Q_PreEtiqueta da pre-etiqueta", kEstatisticaPreEtiqueta},
            {"Q_BuscaOPAtiva", kBuscaOPAtiva},
            {"numero do lote", kMaiorSequenciaLote},
            {"novo lote", kInsereLoteSeparacao},
            {"peso do lote", kAdicionarAoLote},
            {"lote fechado", kFecharLote},
            {"Q_AlteraPreEtiqueta", kAlteraPreEtiqueta}};
}

} // namespace korva::consultas
