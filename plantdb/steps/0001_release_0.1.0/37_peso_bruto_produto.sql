-- Gross weight of boxes of a product in kg: the net weight plus, per box, the packaging (box weight, the
-- plastic bag when the packaging uses one, the collective packaging and the individual packaging of each
-- piece) plus an extra tare. Null arguments count as 0 (boxes as 1; pieces as the product's pieces per
-- box). With a net weight of 0 it is the tare of a box. An unknown product gives the net weight plus
-- the extra tare.
create function korva_ven.peso_bruto_produto(p_sequencial_produto numeric, p_peso_liquido numeric,
                                             p_quantidade_pecas numeric, p_quantidade_embalagens numeric,
                                             p_tara_adicional numeric) returns numeric
    language sql stable
    return round(coalesce(p_peso_liquido, 0) + coalesce(p_tara_adicional, 0)
           + coalesce((select coalesce(p_quantidade_embalagens, 1)
                              * (coalesce(e.peso, 0)
                                 + case when e.utiliza_embalagem_plastica = 1
                                        then coalesce(e.peso_embalagem_plastica, 0) else 0 end
                                 + coalesce(p.embalagem_coletiva, 0)
                                 + coalesce(p.embalagem_individual, 0)
                                   * coalesce(nullif(p_quantidade_pecas, 0), p.quantidade_embalagem, 0))
                         from korva_ven.produto p
                              left join korva_ven.embalagem e on e.id_embalagem = p.id_embalagem
                        where p.sequencial_produto = p_sequencial_produto), 0), 3);
