-- 1 when the current shift may see the order: orders without a shift are always visible, others only
-- between their shift's start (inclusive) and end (exclusive), on the server clock; shifts may cross
-- midnight. Null for an unknown order (callers treat null as visible). The line and the view kind ('I')
-- are accepted for the callers' sake; visibility depends on the order's shift alone.
create function pkg_linha_producao.visualizaOpTurno(p_id_tabela_pcp numeric, p_id_linha_producao numeric,
                                                    p_tipo text) returns numeric
    language sql stable
    return (select case
                       when tu.id_turno is null then 1
                       when tu.hora_inicio <= tu.hora_fim then
                           case when agora >= tu.hora_inicio and agora < tu.hora_fim then 1 else 0 end
                       else case when agora >= tu.hora_inicio or agora < tu.hora_fim then 1 else 0 end
                   end
              from korva_pcp.tabela_pcp t
                   left join korva_pcp.turno tu on tu.id_turno = t.id_turno
                   cross join (select to_char(korva.sysdate(), 'HH24:MI') as agora) relogio
             where t.id_tabela_pcp = p_id_tabela_pcp);
