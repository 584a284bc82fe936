-- A plant with history, for measuring the box rules: `dias` past days of `por_dia` boxes of product
-- 1004 on line 4 (closed orders, full lots, pre-labels, entries and records), and `hoje` of today's
-- pre-labels of order 201 in full lots. Run on a clone of the demo plant:
--   psql -v dias=200 -v por_dia=5000 -v hoje=30000 -f plantdb/generate-history.sql DBNAME
\set ON_ERROR_STOP 1
begin;
insert into korva_pcp.tabela_pcp (id_tabela_pcp, codigo_empresa, id_linha_producao, descricao, operacao, origem,
                                  situacao, prioridade, data_programacao, id_ordem_venda, id_familia)
select 10000 + d, 1, 4, 'OP histórica ' || d, 'P', 'P', 'F', 1,
       public.trunc(korva.sysdate()) - d * interval '1 day', 1, 1
  from generate_series(1, :dias) d;
insert into korva_pcp.item_tabela_pcp (id_item_tabela_pcp, id_tabela_pcp, sequencial_produto, situacao,
                                       quantidade, quantidade_produzir, tipo_unidade_medida, id_ordem_venda,
                                       qtd_minima_pecas, qtd_maxima_pecas)
select (10000 + d) * 10 + 4, 10000 + d, 4, 'C', 100000, 100000, 'P', 1, 1, 20 from generate_series(1, :dias) d;
insert into korva_pcp.lote_separacao (id_lote_separacao, codigo_empresa, data_lote, sequencial_produto,
                                      sequencia_lote, peso_limite_lote, peso_produzido, total_amostras, situacao)
select 1000000 + d * 100000 + l, 1, public.trunc(korva.sysdate()) - d * interval '1 day', 4, l, 100, 100, 3, 'F'
  from generate_series(1, :dias) d cross join generate_series(1, :por_dia / 5) l;
insert into korva_pcp.pre_etiqueta (id_pre_etiqueta, id_linha_producao, sequencial_produto, id_tabela_pcp,
                                    data_criacao, peso_liquido, tara, pecas, id_lote_separacao, sequencia_etiqueta,
                                    amostra, amostra_automatica, ultima_etiqueta_lote)
select 5000000000 + d * 100000 + n, 4, 4, 10000 + d,
       public.trunc(korva.sysdate()) - d * interval '1 day' + n * interval '10 seconds', 20, 0.5, 5,
       1000000 + d * 100000 + (n - 1) / 5 + 1, (n - 1) % 5 + 1, 'N', 0, 0
  from generate_series(1, :dias) d cross join generate_series(1, :por_dia) n;
insert into korva_pcp.lote_entrada (id_lote_entrada, numero_caixa, data_producao, sequencial_produto, peso,
                                    tipo_movimento, data_validade, quantidade, producao, id_tabela_pcp,
                                    id_item_tabela_pcp, id_linha_producao)
select 10000000 + d * 100000 + n, lpad((d * 100000 + n)::text, 9, '0') || '004',
       public.trunc(korva.sysdate()) - d * interval '1 day', 4, 20, 10,
       public.trunc(korva.sysdate()) + interval '30 days', 5, 1, 10000 + d, (10000 + d) * 10 + 4, 4
  from generate_series(1, :dias) d cross join generate_series(1, :por_dia) n;
insert into korva_pcp.producao_automatica (id_producao_automatica, id_linha_producao, id_pre_etiqueta,
                                           id_lote_entrada, id_tabela_pcp, data_producao, data_criacao,
                                           mensagem_erro)
select 10000000 + d * 100000 + n, 4, 5000000000 + d * 100000 + n, 10000000 + d * 100000 + n, 10000 + d,
       public.trunc(korva.sysdate()) - d * interval '1 day',
       public.trunc(korva.sysdate()) - d * interval '1 day' + n * interval '10 seconds', 'Gerado Lote Entrada'
  from generate_series(1, :dias) d cross join generate_series(1, :por_dia) n;
-- Today: order 201's boxes so far, five to a full lot.
insert into korva_pcp.lote_separacao (id_lote_separacao, codigo_empresa, data_lote, sequencial_produto,
                                      sequencia_lote, peso_limite_lote, peso_produzido, total_amostras, situacao)
select 900000000 + l, 1, public.trunc(korva.sysdate()), 4, l, 100, 100, 3, 'F'
  from generate_series(1, :hoje / 5) l;
insert into korva_pcp.pre_etiqueta (id_pre_etiqueta, id_linha_producao, sequencial_produto, id_tabela_pcp,
                                    data_criacao, peso_liquido, tara, pecas, id_lote_separacao, sequencia_etiqueta,
                                    amostra, amostra_automatica, ultima_etiqueta_lote)
select 6000000000 + n, 4, 4, 201, public.trunc(korva.sysdate()), 20, 0.5, 5, 900000000 + (n - 1) / 5 + 1,
       (n - 1) % 5 + 1, case when n % 5 = 1 then 'S' else 'N' end, case when n % 5 = 1 then 1 else 0 end, 0
  from generate_series(1, :hoje) n;
select setval('korva_pcp.sq_lote_separacao', 1000000000);
select setval('korva_pcp.sq_lote_entrada', 1000000000);
select setval('korva_pcp.sq_producao_automatica', 1000000000);
commit;
analyze korva_pcp.tabela_pcp, korva_pcp.item_tabela_pcp, korva_pcp.lote_separacao, korva_pcp.pre_etiqueta,
        korva_pcp.lote_entrada, korva_pcp.producao_automatica;
