-- Adds a packing line to a plant database, modelled on one of its lines, and optionally a workstation
-- modelled on one of its stations and a generic production order for the new line. Every setting not
-- given is copied from the model, so columns a later release adds come along. Run it in one transaction
-- as the database's owner (docs/admin/plant-database.md, "Adding a line and a station"):
--
--   psql -X -1 -v ON_ERROR_STOP=1 -f /usr/share/korva/plantdb/add-line.sql \
--        -v linha=5 -v modelo=3 -v descricao='Linha 5 - Torfresma' -v fornecedor=Torfresma \
--        -v host= -v porta=9305 -v fabrica=05 -v usuario=korva \
--        -v estacao=ESTACAO02 -v estacao_modelo=ESTACAO01 -v ordem=105 'CONNINFO'
--
--   linha           key of the new line (korva_pcp.linha_producao.id_linha_producao)
--   modelo          key of the line whose settings it takes (company, warehouse, layouts, process steps)
--   descricao       the name operators pick in the monitor
--   fornecedor      line maker: Asuan, Aplipack, Torfresma, or empty for a pre-label reader and scale
--   host, porta     the line controller: Aplipack, the controller's address and port; Torfresma, empty
--                   host and the port the station listens on; empty for the others
--   fabrica         the factory code appended to box numbers
--   usuario         the database login that runs the line (one row per login; run again with the
--                   others' names in korva_pcp.usuario_linha_producao)
--   estacao         optional (leave the -v out for none): a new workstation's name, stored upper case
--   estacao_modelo  with estacao: the station whose scale, reader and printer settings it takes
--   ordem           optional: key of a generic production order for the line, copied from the model
--                   line's generic order and started (planning usually makes orders)
-- Values are passed as quoted literals (:'name'), never spliced into the statements.

create temporary table nova_linha on commit drop as
    select * from korva_pcp.linha_producao where id_linha_producao = :'modelo';
select count(*) = 1 as modelo_existe from nova_linha \gset
\if :modelo_existe
\else
    do $$ begin raise exception 'add-line: the model line does not exist'; end $$;
\endif
update nova_linha
   set id_linha_producao = :'linha', descricao = :'descricao',
       fornecedor_esteira_automat = nullif(:'fornecedor', ''), host_automatizacao = nullif(:'host', ''),
       port_automatizacao = nullif(:'porta', '')::numeric, codigo_fabrica = :'fabrica';
insert into korva_pcp.linha_producao select * from nova_linha;

-- Who may run it (the monitor lists a user's lines), and the company the user works for.
insert into korva_pcp.usuario_linha_producao (id_linha_producao, usuario) values (:'linha', :'usuario');
insert into korva.usuario_empresa (usuario, codigo_empresa)
select :'usuario', codigo_empresa from nova_linha
on conflict do nothing;

-- The model's process steps, under new keys (each old key plus the highest one stays unique).
create temporary table novos_processos on commit drop as
    select * from korva_pcp.linha_producao_processo where id_linha_producao = :'modelo';
update novos_processos
   set id_linha_producao = :'linha',
       id_linha_producao_processo = id_linha_producao_processo
                                    + (select max(id_linha_producao_processo) from korva_pcp.linha_producao_processo);
insert into korva_pcp.linha_producao_processo select * from novos_processos;

\if :{?estacao}
-- The station: the model's scale, reader and printer settings, and its scales, under new keys.
create temporary table nova_estacao on commit drop as
    select * from korva_pcp.parametro_balanca
     where upper(estacao) = upper(:'estacao_modelo')
       and codigo_empresa = (select codigo_empresa from nova_linha);
select count(*) = 1 as estacao_existe from nova_estacao \gset
\if :estacao_existe
\else
    do $$ begin raise exception 'add-line: the model station does not exist for the line''s company'; end $$;
\endif
create temporary table novas_balancas on commit drop as
    select i.* from korva_pcp.parametro_balanca_item i join nova_estacao e using (id_parametro_balanca);
update nova_estacao
   set estacao = upper(:'estacao'),
       id_parametro_balanca = (select max(id_parametro_balanca) + 1 from korva_pcp.parametro_balanca);
update novas_balancas
   set id_parametro_balanca = (select id_parametro_balanca from nova_estacao),
       id_parametro_balanca_item = id_parametro_balanca_item
                                   + (select max(id_parametro_balanca_item) from korva_pcp.parametro_balanca_item);
insert into korva_pcp.parametro_balanca select * from nova_estacao;
insert into korva_pcp.parametro_balanca_item select * from novas_balancas;
\endif

\if :{?ordem}
-- A generic order of the line (no programmed date) with the model's generic order's items, started.
create temporary table nova_ordem on commit drop as
    select * from korva_pcp.tabela_pcp
     where id_linha_producao = :'modelo' and data_programacao is null and situacao = 'A'
     order by id_tabela_pcp limit 1;
create temporary table novos_itens on commit drop as
    select i.* from korva_pcp.item_tabela_pcp i join nova_ordem o using (id_tabela_pcp);
update nova_ordem set id_tabela_pcp = :'ordem', id_linha_producao = :'linha',
                      descricao = 'OP genérica ' || :'descricao';
update novos_itens
   set id_tabela_pcp = :'ordem', quantidade_produzida = 0,
       id_item_tabela_pcp = id_item_tabela_pcp + (select max(id_item_tabela_pcp) from korva_pcp.item_tabela_pcp);
insert into korva_pcp.tabela_pcp select * from nova_ordem;
insert into korva_pcp.item_tabela_pcp select * from novos_itens;
insert into korva_pcp.historico_horas_tabela_pcp (id_tabela_pcp, situacao, data_inicio, usuario_inicio)
values (:'ordem', 'S', public.trunc(korva.sysdate()), :'usuario');
\endif
