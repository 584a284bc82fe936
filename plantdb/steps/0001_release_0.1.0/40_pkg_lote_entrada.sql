-- Production entries: cancelling an entry's printing, and retiring or restoring a reprocessed entry.
-- Package variables (session settings): pkg_lote_entrada.v_cancelando_impressao (1 while a deletion
-- cancels a print) and pkg_lote_entrada.v_motivo_nao_impressao (the reason).

-- A deletion made to cancel a print keeps the entry's essentials and the reason.
create function pkg_lote_entrada.registrar_cancelamento() returns trigger
    language plpgsql as $$
begin
    if coalesce(current_setting('pkg_lote_entrada.v_cancelando_impressao', true), '') = '1' then
        insert into korva_pcp.lote_entrada_cancelado
               (id_lote_entrada, numero_caixa, sequencial_produto, peso, id_tabela_pcp, id_linha_producao,
                motivo, data_cancelamento, usuario)
        values (old.id_lote_entrada, old.numero_caixa, old.sequencial_produto, old.peso, old.id_tabela_pcp,
                old.id_linha_producao,
                nullif(current_setting('pkg_lote_entrada.v_motivo_nao_impressao', true), ''),
                korva.sysdate(), session_user);
    end if;
    return old;
end $$;

create trigger registrar_cancelamento before delete on korva_pcp.lote_entrada
    for each row execute function pkg_lote_entrada.registrar_cancelamento();

-- Deletes the entry as a cancellation of its print, for the reason given; the flag is down again
-- afterwards whether the deletion worked or not.
create function pkg_lote_entrada.cancelar_lote_entrada(p_motivo text, p_id_lote_entrada numeric)
    returns void
    language plpgsql as $$
begin
    perform set_config('pkg_lote_entrada.v_cancelando_impressao', '1', false);
    perform set_config('pkg_lote_entrada.v_motivo_nao_impressao', coalesce(p_motivo, ''), false);
    delete from korva_pcp.lote_entrada where id_lote_entrada = p_id_lote_entrada;
    perform set_config('pkg_lote_entrada.v_cancelando_impressao', '0', false);
exception
    when others then
        perform set_config('pkg_lote_entrada.v_cancelando_impressao', '0', false);
        raise;
end $$;

-- Retires the entry that a new box reprocesses: marks it reprocessed and cancelled and records its
-- stock going out. An unknown entry (or one whose product has no material) changes nothing.
create function pkg_lote_entrada.reprocessar_lote_entrada(p_id_lote_entrada numeric) returns void
    language plpgsql as $$
declare
    l record;
begin
    select le.id_lote_entrada, le.sequencial_produto,
           coalesce(le.codigo_almoxarifado, m.codigo_almoxarifado) as codigo_almoxarifado,
           le.numero_caixa, le.data_producao, le.peso, le.tipo_movimento, le.especie_movimento
      into l
      from korva_pcp.lote_entrada le
           join korva_ven.produto p on p.sequencial_produto = le.sequencial_produto
           join korva_mat.material m on m.codigo_material = p.codigo_material
     where le.id_lote_entrada = p_id_lote_entrada;
    if not found then
        return;
    end if;
    update korva_pcp.lote_entrada set reprocessamento = 1, cancelado = 1
     where id_lote_entrada = l.id_lote_entrada;
    perform pkg_conta_corrente_lote.incluir(l.id_lote_entrada, null, null, null, null, null,
                                            l.sequencial_produto, l.codigo_almoxarifado, l.numero_caixa,
                                            l.data_producao, l.peso, l.id_lote_entrada, l.tipo_movimento,
                                            l.especie_movimento, null, 'S', 0);
end $$;

-- Undoes reprocessar_lote_entrada after the new box was cancelled: the entry is active again and
-- today's latest stock movement of it is removed.
create function pkg_lote_entrada.restaurar_lote_reprocessado(p_id_lote_entrada numeric) returns void
    language sql
    begin atomic
        update korva_pcp.lote_entrada set reprocessamento = 0, cancelado = 0
         where id_lote_entrada = p_id_lote_entrada;
        delete from korva_pcp.conta_corrente_lote
         where id_conta_corrente_lote =
               (select max(c.id_conta_corrente_lote)
                  from korva_pcp.conta_corrente_lote c
                 where c.id_lote_entrada = p_id_lote_entrada
                   and c.data_criacao between public.trunc(korva.sysdate())
                                          and public.trunc(korva.sysdate()) + interval '0.99999 day');
    end;
