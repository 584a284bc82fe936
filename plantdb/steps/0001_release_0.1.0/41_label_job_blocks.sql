-- Steps of the label job that the original ran as anonymous blocks with binds.

-- Adds an entry's pieces to a slaughter lot, creating the link (with the key drawn by the caller) the
-- first time.
create function korva_pcp.atualizar_lote_entrada_lote_abate(p_quantidade_peca numeric,
                                                            p_id_lote_entrada_lote_abate numeric,
                                                            p_id_lote_entrada numeric, p_id_lote_abate numeric)
    returns void
    language plpgsql as $$
begin
    update korva_pcp.lote_entrada_lote_abate
       set quantidade_peca = quantidade_peca + p_quantidade_peca
     where id_lote_entrada = p_id_lote_entrada and id_lote_abate = p_id_lote_abate;
    if not found then
        insert into korva_pcp.lote_entrada_lote_abate
               (quantidade_peca, id_lote_entrada_lote_abate, id_lote_entrada, id_lote_abate)
        values (p_quantidade_peca, p_id_lote_entrada_lote_abate, p_id_lote_entrada, p_id_lote_abate);
    end if;
end $$;

-- Puts the box in the next shelf slot: the product's shelves ('P') or the shelves without product
-- ('A'); any other kind changes nothing. A shelf is identified by its number. While no shelf has its
-- last slot taken, the shelves fill order by order (the order after the highest taken one); once one
-- has, each shelf's lowest free order is used. Among candidates the first by aisle, then shelf number,
-- wins. Two entries with the box number make it fail.
create function korva_pcp.atualizar_prateleira(p_tipo_prateleira text, p_sequencial_produto numeric,
                                               p_numero_caixa text) returns void
    language plpgsql as $$
declare
    cheias  boolean;
    ordem_alvo numeric;
    escolhido numeric;
begin
    if p_tipo_prateleira is distinct from 'P' and p_tipo_prateleira is distinct from 'A' then
        return;
    end if;
    create temporary table if not exists vaga_prateleira (
        id_item_prateleira numeric, numero_prateleira numeric, corredor numeric, ordem numeric,
        ocupado boolean) on commit drop;
    truncate vaga_prateleira;
    insert into vaga_prateleira
    select i.id_item_prateleira, p.numero_prateleira, p.corredor, i.ordem, i.id_lote_entrada is not null
      from korva_pcp.prateleira p
           join korva_pcp.item_prateleira i on i.id_prateleira = p.id_prateleira
     where (p_tipo_prateleira = 'P' and p.sequencial_produto = p_sequencial_produto)
        or (p_tipo_prateleira = 'A' and p.sequencial_produto is null);

    select coalesce(bool_or(v.ocupado), false) into cheias
      from vaga_prateleira v
     where v.id_item_prateleira = (select max(u.id_item_prateleira) from vaga_prateleira u
                                    where u.numero_prateleira = v.numero_prateleira);
    if cheias then
        select v.id_item_prateleira into escolhido
          from vaga_prateleira v
         where not v.ocupado
           and v.ordem = (select min(u.ordem) from vaga_prateleira u
                           where u.numero_prateleira = v.numero_prateleira and not u.ocupado)
         order by v.corredor, v.numero_prateleira, v.id_item_prateleira
         limit 1;
    else
        select coalesce(max(ordem), 0) + 1 into ordem_alvo from vaga_prateleira where ocupado;
        select v.id_item_prateleira into escolhido
          from vaga_prateleira v
         where not v.ocupado and v.ordem = ordem_alvo
         order by v.corredor, v.numero_prateleira, v.id_item_prateleira
         limit 1;
    end if;
    if escolhido is not null then
        update korva_pcp.item_prateleira
           set id_lote_entrada = (select l.id_lote_entrada from korva_pcp.lote_entrada l
                                   where l.numero_caixa = p_numero_caixa)
         where id_item_prateleira = escolhido;
    end if;
end $$;

-- A second copy of a badge's label: marks the printed slaughter records of the badge (first four
-- characters), day and company as second copies; when none was printed yet, marks them printed.
create function korva_pec.marcar_segunda_via_registro_abate(p_cracha text, p_data_abate timestamp,
                                                            p_codigo_empresa numeric) returns void
    language plpgsql as $$
begin
    update korva_pec.registro_abate
       set segunda_via = 1, usuario_segunda_via = trim(session_user)
     where substr(cracha, 1, 4) = substr(p_cracha, 1, 4)
       and data_abate = p_data_abate
       and codigo_empresa = p_codigo_empresa
       and coalesce(imprimiu, 0) = 1;
    if not found then
        update korva_pec.registro_abate
           set imprimiu = 1
         where substr(cracha, 1, 4) = substr(p_cracha, 1, 4)
           and data_abate = p_data_abate
           and codigo_empresa = p_codigo_empresa;
    end if;
end $$;
