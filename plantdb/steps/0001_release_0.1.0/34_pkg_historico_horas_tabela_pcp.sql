-- Production control's view of an order, from its latest history row: 'Iniciada' while started and not
-- closed, 'Fechada' once closed, 'Encerrada' once finished, 'Não Iniciada' without history.
create function pkg_historico_horas_tabela_pcp.situacao_tabela_pcp(p_id_tabela_pcp numeric) returns text
    language sql stable
    return coalesce((select case
                                when h.data_encerramento is not null then 'Encerrada'
                                when h.data_fechamento is not null then 'Fechada'
                                else 'Iniciada'
                            end
                       from korva_pcp.historico_horas_tabela_pcp h
                      where h.id_tabela_pcp = p_id_tabela_pcp
                      order by h.data_inicio desc, h.id_historico_horas_tabela_pcp desc
                      limit 1),
                    'Não Iniciada');

-- The one-letter state of the order's latest history row; null without history.
create function pkg_historico_horas_tabela_pcp.situacao_historico(p_id_tabela_pcp numeric) returns text
    language sql stable
    return (select h.situacao
              from korva_pcp.historico_horas_tabela_pcp h
             where h.id_tabela_pcp = p_id_tabela_pcp
             order by h.data_inicio desc, h.id_historico_horas_tabela_pcp desc
             limit 1);
