-- The line whose run entered the box (the run's line; null for a run of all the user's lines): a resend
-- is answered from its entry only on that line, at that station. Another line fed the same pre-label
-- (two controllers, one box) gets ERROR_0005 as before.
alter table korva_pcp.lote_entrada add column id_linha_execucao numeric(10);

-- The durable mark that a box's label was printed, written by the station right after the print. A
-- record its line offers again (a controller that resends, a station that died mid-box) is answered
-- from it: with the mark, "200" again and no second label; an entry without it gets its label then.
create table korva_pcp.etiqueta_caixa_impressa (
    id_lote_entrada numeric(12) primary key references korva_pcp.lote_entrada on delete cascade,
    data_impressao  timestamp(0) not null default korva.sysdate(),
    nome_terminal   varchar(60),
    -- 1: printed when its record was offered again, after the station lost it between commit and label
    recuperada      numeric(1) not null default 0
);

-- Entries made before the mark existed were labelled, except those whose label failed (ERROR_9992).
insert into korva_pcp.etiqueta_caixa_impressa (id_lote_entrada, data_impressao, nome_terminal)
select le.id_lote_entrada, coalesce(le.data_etiqueta, korva.sysdate()), le.nome_terminal
  from korva_pcp.lote_entrada le
 where not exists (select 1 from korva_pcp.producao_automatica pa
                    where pa.id_lote_entrada = le.id_lote_entrada and pa.mensagem_erro like 'ERROR\_9992%');
