-- The box rules of the production cycle: the indexes of their per-box lookups, the lot number's
-- uniqueness, and the remaining piece count of an order item.

-- Lots of a product on a day, newest key first (the current lot).
create index lote_separacao_produto_dia_chave
    on korva_pcp.lote_separacao (sequencial_produto, data_lote, id_lote_separacao);
-- Lot numbers restart every day and are shared by every product: two stations drawing a number at
-- once must not both get it. The insert of a new lot skips a taken number (on conflict) and the
-- station draws again.
create unique index lote_separacao_dia_sequencia on korva_pcp.lote_separacao (data_lote, sequencia_lote);

-- Pre-labels of an order and product: the newest lot of the day, the weight already separated.
create index pre_etiqueta_ordem_produto
    on korva_pcp.pre_etiqueta (sequencial_produto, id_tabela_pcp, public.trunc(data_criacao), id_lote_separacao)
    include (peso_liquido);
-- Orders that already closed a lot with their last box.
create index pre_etiqueta_ultima_lote on korva_pcp.pre_etiqueta (id_tabela_pcp, sequencial_produto)
    where ultima_etiqueta_lote = 1;
-- The line's active orders (the priority search), whatever the number of old orders.
create index tabela_pcp_linha_ativa on korva_pcp.tabela_pcp (id_linha_producao, prioridade)
    where situacao = 'A';

-- Remaining piece count of an order item's raw material: the heads that entered its order's
-- production (deboning weighings, carcass weighings of the order's slaughter day) times the item's
-- traceability factor, less the pieces already boxed from them (the product, the other products of
-- its group, the composition groups). Null when the item is not of that product. A product of the
-- group whose own item has no factor counts its pieces as they are (divided by 1). The cycle's
-- piece rule and the label validation both read it here.
create function korva_pcp.quantidade_pc_restante(p_id_item_tabela_pcp numeric, p_codigo_produto text)
    returns numeric
    language sql stable
    return (
        select round(
                   (coalesce((select count(*)
                                from korva_pec.pesagem_desossa pd
                                     join korva_pcp.ordem_producao op on op.id_ordem_producao = pd.id_ordem_producao
                                     join korva_pcp.linha_producao lp on lp.id_linha_producao = op.id_linha_producao
                                     join korva_pcp.grupo_materia_prima g
                                       on g.sequencial_produto = pd.sequencial_produto and g.id_grupo = p.id_grupo
                               where op.id_tabela_pcp = i.id_tabela_pcp and lp.tipo_processo = 'D'), 0)
                    + coalesce((select count(*)
                                  from korva_pec.pesagem_desossa pd
                                       join korva_pcp.ordem_producao op on op.id_ordem_producao = pd.id_ordem_producao
                                       join korva_pcp.linha_producao lp on lp.id_linha_producao = op.id_linha_producao
                                 where op.id_tabela_pcp = i.id_tabela_pcp and lp.tipo_processo = 'D'
                                   and not exists (select 1 from korva_pcp.grupo_materia_prima g
                                                    where g.sequencial_produto = pd.sequencial_produto
                                                      and g.id_grupo = p.id_grupo)), 0)
                    + coalesce((select count(*)
                                  from korva_pec.carcaca_pesagem cp
                                       join korva_pec.lote_abate la on la.id_lote_abate = cp.id_lote_abate
                                       join korva_pec.ordem_compra_gado ocg
                                         on ocg.id_ordem_compra_gado = la.id_ordem_compra_gado
                                       join korva_pec.registro_abate ra
                                         on ra.id_lote_abate = la.id_lote_abate
                                        and ra.id_carcaca_pesagem = cp.id_carcaca_pesagem
                                       join korva_pcp.linha_producao lp on lp.id_linha_producao = t.id_linha_producao
                                       join korva_ven.ordem_venda ov on ov.id_ordem_venda = i.id_ordem_venda
                                       join korva_pec.destino_abate d on d.id_destino_abate = ov.id_destino_abate
                                 where ocg.data_abate = t.data_programacao and ocg.codigo_empresa = t.codigo_empresa
                                   and lp.tipo_processo = 'M'
                                   and ((d.modelo_rastreabilidade = 'N' and ra.resultado_classificacao in ('EX', 'NR'))
                                        or (d.modelo_rastreabilidade in ('S', 'B')
                                            and ra.resultado_classificacao = 'EX'))), 0)
                    + coalesce((select count(*)
                                  from korva_pec.carcaca_pesagem cp
                                       join korva_pec.lote_abate la on la.id_lote_abate = cp.id_lote_abate
                                       join korva_pec.ordem_compra_gado ocg
                                         on ocg.id_ordem_compra_gado = la.id_ordem_compra_gado
                                       join korva_pec.registro_abate ra
                                         on ra.id_lote_abate = la.id_lote_abate
                                        and ra.id_carcaca_pesagem = cp.id_carcaca_pesagem
                                       join korva_pcp.linha_producao lp on lp.id_linha_producao = t.id_linha_producao
                                       cross join korva_pec.destino_abate d
                                 where i.id_ordem_venda is null
                                   and d.mercado_interno = 1 and d.tipo_destino = 'D'
                                   and ocg.data_abate = t.data_programacao and ocg.codigo_empresa = t.codigo_empresa
                                   and lp.tipo_processo = 'M'
                                   and ((d.modelo_rastreabilidade = 'N' and ra.resultado_classificacao in ('EX', 'NR'))
                                        or (d.modelo_rastreabilidade in ('S', 'B')
                                            and ra.resultado_classificacao = 'EX'))), 0))
                   * i.fator_rastreabilidade_desossa
                   - (coalesce((select sum(l.quantidade) from korva_pcp.lote_entrada l
                                 where l.id_tabela_pcp = i.id_tabela_pcp
                                   and l.sequencial_produto = p.sequencial_produto), 0)
                      + round(coalesce((select sum(case when coalesce(ii.fator_rastreabilidade_desossa, 1) = 0
                                                        then l.quantidade
                                                        else l.quantidade
                                                             / coalesce(ii.fator_rastreabilidade_desossa, 1) end)
                                          from korva_pcp.lote_entrada l
                                               join korva_ven.produto pr on pr.sequencial_produto = l.sequencial_produto
                                               join korva_pcp.item_tabela_pcp ii
                                                 on ii.id_tabela_pcp = l.id_tabela_pcp
                                                and ii.sequencial_produto = l.sequencial_produto
                                                and ii.id_item_tabela_pcp = l.id_item_tabela_pcp
                                         where l.id_tabela_pcp = i.id_tabela_pcp and pr.id_grupo = p.id_grupo
                                           and pr.codigo_produto <> p.codigo_produto), 0)
                              * i.fator_rastreabilidade_desossa, 2)
                      + coalesce((select max(por_produto.total)
                                    from (select sum(l.quantidade) total
                                            from korva_pcp.lote_entrada l
                                                 join korva_ven.produto pr on pr.sequencial_produto = l.sequencial_produto
                                           where pr.id_grupo in (select f.id_grupo
                                                                   from korva_pcp.familia_composicao_produto f
                                                                  where f.sequencial_produto = p.sequencial_produto)
                                             and l.id_tabela_pcp = i.id_tabela_pcp
                                           group by l.sequencial_produto) por_produto), 0)
                      + coalesce((select sum(l.quantidade)
                                    from korva_pcp.lote_entrada l
                                   where l.id_tabela_pcp = i.id_tabela_pcp
                                     and l.sequencial_produto in (select f.sequencial_produto
                                                                   from korva_pcp.familia_composicao_produto f
                                                                  where f.id_grupo = p.id_grupo)), 0)),
                   2)
          from korva_pcp.item_tabela_pcp i
               join korva_ven.produto p on p.sequencial_produto = i.sequencial_produto
               join korva_pcp.tabela_pcp t on t.id_tabela_pcp = i.id_tabela_pcp
         where i.id_item_tabela_pcp = p_id_item_tabela_pcp and p.codigo_produto = p_codigo_produto);

-- Lot work of one product and day runs one station at a time: a transaction-scoped advisory lock named
-- by both. It also covers the day's first box, when there is no lot row to lock yet, so a product never
-- gets two open lots.
create function korva_pcp.bloquear_lotes(p_sequencial_produto numeric, p_data timestamp) returns void
    language plpgsql volatile as $$
begin
    perform pg_advisory_xact_lock(hashtextextended(
        concat('korva_pcp.lote_separacao ', p_sequencial_produto, ' ', cast(p_data as date)), 0));
end $$;

-- The product's newest lot of the day, row-locked, after the lots' lock: one round trip for both. The
-- lot is read by a statement of its own after the wait (each statement of a volatile function takes a
-- new snapshot), so it sees what the station that held the lock committed, a new lot among it.
create function korva_pcp.lote_atual_bloqueado(p_sequencial_produto numeric, p_data timestamp)
    returns setof korva_pcp.lote_separacao
    language plpgsql volatile as $$
begin
    perform korva_pcp.bloquear_lotes(p_sequencial_produto, p_data);
    return query
        select s.* from korva_pcp.lote_separacao s
         where s.sequencial_produto = p_sequencial_produto and s.data_lote = p_data
         order by s.id_lote_separacao desc
         limit 1
           for update;
end $$;
