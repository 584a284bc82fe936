-- Records a stock movement of a production entry (the 17 arguments of the plant's procedure).
create function pkg_conta_corrente_lote.incluir(
    p_id_lote_entrada numeric, p_id_documento numeric, p_tipo_documento text, p_id_item_documento numeric,
    p_id_pedido numeric, p_id_nota_fiscal numeric, p_sequencial_produto numeric,
    p_codigo_almoxarifado numeric, p_numero_caixa text, p_data_movimento timestamp, p_peso numeric,
    p_id_lote_origem numeric, p_tipo_movimento numeric, p_especie_movimento text, p_observacao text,
    p_saida text, p_quantidade numeric) returns void
    language sql
    begin atomic
        insert into korva_pcp.conta_corrente_lote
               (id_lote_entrada, id_documento, tipo_documento, id_item_documento, id_pedido, id_nota_fiscal,
                sequencial_produto, codigo_almoxarifado, numero_caixa, data_movimento, peso, id_lote_origem,
                tipo_movimento, especie_movimento, observacao, saida, quantidade, data_criacao)
        values (p_id_lote_entrada, p_id_documento, p_tipo_documento, p_id_item_documento, p_id_pedido,
                p_id_nota_fiscal, p_sequencial_produto, p_codigo_almoxarifado, p_numero_caixa,
                p_data_movimento, p_peso, p_id_lote_origem, p_tipo_movimento, p_especie_movimento,
                p_observacao, p_saida, p_quantidade, korva.sysdate());
    end;
