-- The demo plant: company 1, four automated lines (one per maker), the workstation ESTACAO01, products
-- with packaging and label layouts, production orders and pre-labels ready to be boxed. Dates are
-- relative to the day this is loaded. plantdb/README.md lists the keys.

-- Company and its parameters
insert into korva_fis.empresa (codigo_empresa, razao_social, sif)
values (1, 'Frigorífico Korva Demonstração Ltda', '4507');
insert into korva.usuario_empresa (usuario, codigo_empresa) values ('korva', 1);
insert into korva.config_korva (utiliza_rendimento) values (0);

insert into korva_mat.tipo_movimentacao (codigo_tipo_movimentacao, descricao, codigo_especie) values
    (10, 'Entrada de produção', 'PRD'),
    (11, 'Entrada de reprocessamento', 'RPR'),
    (12, 'Entrada de reclassificação', 'RCL');
insert into korva_mat.almoxarifado (codigo_almoxarifado, codigo_empresa, descricao) values
    (1, 1, 'Câmara de resfriados'),
    (2, 1, 'Câmara de congelados');
insert into korva_mat.parametro_materiais (codigo_empresa, dias_futuros_estoque) values (1, 2);
insert into korva_pec.parametros (codigo_empresa, habilitado_ue) values (1, 1);
insert into korva_pcp.parametro_numero_etiqueta (codigo_empresa, formato_numero_caixa, imprime_empresa)
values (1, '000000000', 1);
-- The default order (parametros.id_tabela_pcp) is set below, once the orders exist.
insert into korva_pcp.parametros
       (codigo_empresa, producao, reprocessamento, reclassificacao, hora_inicio_dia, atualiza_tara_embalagem,
        informar_layout_reprocesso, impressao_automatica_producao, utiliza_estocagem_producao, tara_carretilha,
        tara_gancheira, imprime_lote_abate_testeira, utiliza_controle_paradas, utiliza_controle_producao)
values (1, 10, 11, 12, null, 0, 0, 1, 0, 1.200, 0.300, 0, 0, 0);

insert into korva.mensagem_erro (id_mensagem_erro, texto_erro, mensagem) values
    (1, 'duplicate key value violates unique constraint',
        'Registro já cadastrado.' || chr(10) || 'Verifique os dados informados.'),
    (2, 'violates foreign key constraint',
        'Registro relacionado a outro cadastro inexistente ou em uso.' || chr(10) || 'Operação não permitida.'),
    (3, 'violates not-null constraint', 'Campo obrigatório não informado.'),
    (4, 'could not obtain lock', 'Registro em uso por outro usuário. Tente novamente.'),
    (5, 'deadlock detected', 'Registro em uso por outro usuário. Tente novamente.'),
    (6, 'server closed the connection', 'Conexão com o banco de dados perdida. Reinicie o sistema.');

-- Label layouts: 1 template (ZPL) layout, 2 field layout, 3 error label (template).
insert into korva_ven.layout_exp (id_layout_exp, descricao, prefixo, extensao, tipo, id_idioma, ativo, novo_layout,
                                  sql, layout_etiqueta, layout_etiqueta_300dpi, layout_etiqueta_600dpi)
values (1, 'Etiqueta de caixa ZPL', 'CX', 'zpl', 'ZPL', 1, 1, 1,
$sql$select p.codigo_produto, p.descricao descricao_produto, p.codigo_barra, l.numero_caixa,
       to_char(l.peso, 'FM99990D000', 'NLS_NUMERIC_CHARACTERS='',.''') peso_liquido,
       to_char(l.tara_total, 'FM99990D000', 'NLS_NUMERIC_CHARACTERS='',.''') tara, l.quantidade pecas,
       to_char(l.data_producao, 'DD/MM/YYYY') data_producao, to_char(l.data_validade, 'DD/MM/YYYY') data_validade,
       e.razao_social empresa, e.sif
  from korva_pcp.lote_entrada l
       join korva_ven.produto p on p.sequencial_produto = l.sequencial_produto
       left join korva_pcp.linha_producao lp on lp.id_linha_producao = l.id_linha_producao
       left join korva_fis.empresa e on e.codigo_empresa = lp.codigo_empresa
 where l.id_lote_entrada = :ID_LOTE_ENTRADA$sql$,
$zpl$^XA
^CI28
^FO30,30^A0N,28,28^FD<<EMPRESA>> - SIF <<SIF>>^FS
^FO30,70^A0N,40,40^FD<<CODIGO_PRODUTO>> <<DESCRICAO_PRODUTO>>^FS
^FO30,130^A0N,32,32^FDPeso liquido: <<PESO_LIQUIDO>> kg  Tara: <<TARA>> kg  Pecas: <<PECAS>>^FS
^FO30,180^A0N,28,28^FDProducao: <<DATA_PRODUCAO>>  Validade: <<DATA_VALIDADE>>^FS
^FO30,230^BY2^BCN,90,Y,N,N^FD<<NUMERO_CAIXA>>^FS
^XZ
$zpl$,
$zpl$^XA
^CI28
^FO45,45^A0N,42,42^FD<<EMPRESA>> - SIF <<SIF>>^FS
^FO45,105^A0N,60,60^FD<<CODIGO_PRODUTO>> <<DESCRICAO_PRODUTO>>^FS
^FO45,195^A0N,48,48^FDPeso liquido: <<PESO_LIQUIDO>> kg  Tara: <<TARA>> kg  Pecas: <<PECAS>>^FS
^FO45,270^A0N,42,42^FDProducao: <<DATA_PRODUCAO>>  Validade: <<DATA_VALIDADE>>^FS
^FO45,345^BY3^BCN,135,Y,N,N^FD<<NUMERO_CAIXA>>^FS
^XZ
$zpl$,
$zpl$^XA
^CI28
^FO90,90^A0N,84,84^FD<<EMPRESA>> - SIF <<SIF>>^FS
^FO90,210^A0N,120,120^FD<<CODIGO_PRODUTO>> <<DESCRICAO_PRODUTO>>^FS
^FO90,390^A0N,96,96^FDPeso liquido: <<PESO_LIQUIDO>> kg  Tara: <<TARA>> kg  Pecas: <<PECAS>>^FS
^FO90,540^A0N,84,84^FDProducao: <<DATA_PRODUCAO>>  Validade: <<DATA_VALIDADE>>^FS
^FO90,690^BY6^BCN,270,Y,N,N^FD<<NUMERO_CAIXA>>^FS
^XZ
$zpl$);

insert into korva_ven.layout_exp (id_layout_exp, descricao, prefixo, extensao, tipo, id_idioma, ativo, novo_layout, sql)
values (2, 'Etiqueta de caixa por campos', 'CP', 'txt', 'TXT', 1, 1, 0,
$sql$select p.codigo_produto, p.descricao, l.numero_caixa, l.peso, l.quantidade, l.data_producao, l.data_validade
  from korva_pcp.lote_entrada l
       join korva_ven.produto p on p.sequencial_produto = l.sequencial_produto
 where l.id_lote_entrada = :ID_LOTE_ENTRADA$sql$);
-- Items name the base statement's columns as PostgreSQL reports them (lower case).
insert into korva_ven.layout_exp_registro (id_layout_exp_registro, id_layout_exp, ordem, fixo) values
    (21, 2, 1, 0),
    (22, 2, 2, 1),
    (23, 2, 3, 0),
    (24, 2, 4, 0);
insert into korva_ven.layout_exp_campo (id_layout_exp_campo, id_layout_exp_registro, ordem, tipo, formato, tamanho,
                                        conteudo, nome, elimina_espaco_vazio) values
    (211, 21, 1, 'C', null, null, 'PRODUTO: ', 'rotulo produto', 0),
    (212, 21, 2, 'V', null, null, 'codigo_produto', 'codigo', 1),
    (213, 21, 3, 'C', null, null, ' - ', 'separador', 0),
    (214, 21, 4, 'V', null, null, 'descricao', 'descricao', 1),
    (221, 22, 1, 'C', null, 10, 'CAIXA', 'rotulo caixa', 0),
    (222, 22, 2, 'V', null, 12, 'numero_caixa', 'numero da caixa', 0),
    (231, 23, 1, 'C', null, null, 'PESO LIQ: ', 'rotulo peso', 0),
    (232, 23, 2, 'V', '990D000', null, 'peso', 'peso liquido', 1),
    (233, 23, 3, 'C', null, null, ' KG', 'unidade', 0),
    (241, 24, 1, 'C', null, null, 'PROD: ', 'rotulo producao', 0),
    (242, 24, 2, 'V', 'DD/MM/YYYY', null, 'data_producao', 'producao', 1),
    (243, 24, 3, 'C', null, null, ' VAL: ', 'rotulo validade', 0),
    (244, 24, 4, 'V', 'DD/MM/YYYY', null, 'data_validade', 'validade', 1);

insert into korva_ven.layout_exp (id_layout_exp, descricao, prefixo, extensao, tipo, id_idioma, ativo, novo_layout,
                                  sql, layout_etiqueta, layout_etiqueta_300dpi, layout_etiqueta_600dpi)
values (3, 'Etiqueta de caixa rejeitada', 'ER', 'zpl', 'ZPL', 1, 1, 1,
$sql$select e.razao_social empresa, :NUMERO_CAIXA numero_caixa, to_char(korva.sysdate(), 'DD/MM/YYYY HH24:MI') data_hora
  from korva_fis.empresa e
 where e.codigo_empresa = :CODIGO_EMPRESA$sql$,
$zpl$^XA
^CI28
^FO30,30^A0N,40,40^FDCAIXA REJEITADA^FS
^FO30,90^A0N,28,28^FD<<EMPRESA>>^FS
^FO30,130^A0N,28,28^FD<<DATA_HORA>>^FS
^FO30,180^BY2^BCN,90,Y,N,N^FD<<NUMERO_CAIXA>>^FS
^XZ
$zpl$,
$zpl$^XA
^CI28
^FO45,45^A0N,60,60^FDCAIXA REJEITADA^FS
^FO45,135^A0N,42,42^FD<<EMPRESA>>^FS
^FO45,195^A0N,42,42^FD<<DATA_HORA>>^FS
^FO45,270^BY3^BCN,135,Y,N,N^FD<<NUMERO_CAIXA>>^FS
^XZ
$zpl$,
$zpl$^XA
^CI28
^FO90,90^A0N,120,120^FDCAIXA REJEITADA^FS
^FO90,270^A0N,84,84^FD<<EMPRESA>>^FS
^FO90,390^A0N,84,84^FD<<DATA_HORA>>^FS
^FO90,540^BY6^BCN,270,Y,N,N^FD<<NUMERO_CAIXA>>^FS
^XZ
$zpl$);

-- Packaging, product lines, materials, products
insert into korva_ven.embalagem (id_embalagem, descricao, peso, utiliza_embalagem_plastica, peso_embalagem_plastica) values
    (1, 'Caixa de papelão 20 kg', 0.600, 0, 0),
    (2, 'Caixa de papelão com saco plástico', 0.500, 1, 0.050);
insert into korva_ven.linha (id_linha, descricao, origem) values (1, 'Cortes bovinos', 'P');
insert into korva_mat.material (codigo_material, descricao, id_layout_exp, codigo_almoxarifado) values
    (1, 'Cortes resfriados', 1, 1),
    (2, 'Cortes embalados a vácuo', 2, 1),
    (3, 'Cortes congelados', 1, 2);
insert into korva_pcp.familia (id_familia, descricao) values (1, 'Traseiro bovino');
insert into korva_pcp.grupo (id_grupo, id_familia, descricao) values (1, 1, 'Cortes nobres');

insert into korva_ven.produto (sequencial_produto, codigo_produto, descricao, codigo_barra, ativo, id_linha,
                               codigo_material, codigo_almoxarifado, id_grupo, codigo_unidade_medida, id_embalagem,
                               quantidade_embalagem, embalagem_individual, embalagem_coletiva, tara_producao,
                               peso_liquido, peso_bruto, permite_peso_padrao, tipo_peso_padrao,
                               variacao_peso_padrao_minimo, variacao_peso_padrao_maximo, tipo_classificacao,
                               utiliza_gancheira, tara_gancheira, tara_carretilha, dias_validade,
                               calcula_validade_sobre, dias_congelamento, exige_etiqueta_interna) values
    (1, '1001', 'Contra-filé bovino resfriado', '7890000010019', 1, 1, 1, 1, 1, 'KG', 1,
        4, 0, 0, 0, 20.000, 21.000, 0, null, 0, 0, null, 0, 0, 0, 30, 'E', null, 0),
    (2, '1002', 'Picanha bovina embalada a vácuo', '7890000010026', 1, 1, 2, 1, 1, 'KG', 2,
        6, 0.010, 0, 0, 12.000, 13.000, 0, null, 0, 0, null, 0, 0, 0, 45, 'E', null, 0),
    (3, '1003', 'Costela bovina congelada (peso padrão)', '7890000010033', 1, 1, 3, 2, 1, 'KG', 1,
        2, 0, 0, 0, 10.000, 11.000, 1, 'V', 0.200, 0.300, null, 0, 0, 0, 365, 'E', 2, 0),
    (4, '1004', 'Alcatra bovina exportação', '7890000010040', 1, 1, 1, 1, 1, 'KG', 1,
        3, 0, 0, 0, 20.000, 21.000, 0, null, 0, 0, null, 0, 0, 0, 30, 'E', null, 0);
insert into korva_ven.produto_pcp (sequencial_produto, id_idioma, descricao) values
    (1, 1, 'Contra-filé bovino resfriado'), (1, 3, 'Chilled beef striploin'),
    (2, 1, 'Picanha bovina embalada a vácuo'), (3, 1, 'Costela bovina congelada'),
    (4, 1, 'Alcatra bovina exportação'), (4, 3, 'Beef rump for export');

-- Slaughter destinations and sales orders. Destination 2 separates lots of 100 kg and collects the
-- first box of every lot plus 2 boxes at random as samples.
insert into korva_pec.destino_abate (id_destino_abate, descricao, sigla, mercado_interno, tipo_destino,
                                     utiliza_controle_peca, exige_etiqueta_interna, utiliza_separacao_lote,
                                     qtde_maxima_kg_lote, formatacao_lote, tempo_parada_lote,
                                     coleta_primeira_caixa_lote, coleta_aleatoria_caixa_lote,
                                     qtde_caixa_coleta_lote, coleta_ultima_caixa_lote, utiliza_coleta_lote,
                                     controle_lote_por_op, modelo_rastreabilidade) values
    (1, 'Mercado interno', 'MI', 1, 'D', 0, 0, 0, null, null, null, 0, 0, 0, 0, 0, 0, 'N'),
    (2, 'União Europeia', 'UE', 0, 'E', 0, 0, 1, 100.000, 'UE{AA}{MM}{DD}-{PRODUTO}-{SEQ}', 0.041667,
        1, 1, 2, 0, 1, 0, 'S');
insert into korva_ven.ordem_venda (id_ordem_venda, codigo_empresa, cliente, id_destino_abate) values
    (1, 1, 'Importadora Europa BV', 2);

-- Lines: one active automated line per maker, all assigned to the database user korva.
insert into korva_pcp.linha_producao (id_linha_producao, codigo_empresa, descricao, ativa, utiliza_esteira_automatizada,
                                      fornecedor_esteira_automat, host_automatizacao, port_automatizacao,
                                      codigo_almoxarifado_producao, tipo_processo, codigo_fabrica,
                                      desativar_controle_pc_produz, permite_selecionar_op, id_layout_pre_etq_erro,
                                      imprime_etiqueta_erro, timeout_pesagem) values
    (1, 1, 'Linha 1 - Asuan', 1, 1, 'Asuan', null, null, 1, 'D', '01', 1, 0, 3, 0, null),
    (2, 1, 'Linha 2 - Aplipack', 1, 1, 'Aplipack', '127.0.0.1', 9201, 1, 'D', '02', 1, 0, 3, 0, null),
    (3, 1, 'Linha 3 - Torfresma', 1, 1, 'Torfresma', '127.0.0.1', 9301, 1, 'D', '03', 1, 0, 3, 1, null),
    (4, 1, 'Linha 4 - Leitor serial', 1, 1, null, null, null, 1, 'D', '04', 1, 0, 3, 1, 3000);
insert into korva_pcp.usuario_linha_producao (id_linha_producao, usuario)
select id_linha_producao, 'korva' from korva_pcp.linha_producao;

insert into korva_pcp.processo (id_processo, descricao) values (1, 'Embalagem secundária');
insert into korva_pcp.linha_producao_processo (id_linha_producao_processo, id_linha_producao, id_processo, sequencia,
                                               pesagem_entrada, pesagem_saida, agrupar, imprimir_etiqueta)
select id_linha_producao, id_linha_producao, 1, 1, 'A', 'A', 'EMB', 1 from korva_pcp.linha_producao;

insert into korva_pcp.turno (id_turno, descricao, hora_inicio, hora_fim) values
    (1, 'Primeiro turno', '05:00', '13:30'),
    (2, 'Segundo turno', '13:30', '22:00');

-- Production orders. 101-104: the generic order of each line (no programmed date), with an item for
-- each of the products 1001, 1002 and 1003. 201: programmed today on line 4 for product 1004, sold to
-- destination 2, so its boxes are separated in lots and sampled.
insert into korva_pcp.tabela_pcp (id_tabela_pcp, codigo_empresa, id_linha_producao, descricao, operacao, origem, situacao,
                                  prioridade, data_programacao, data_producao, id_ordem_venda, id_familia)
select 100 + id_linha_producao, 1, id_linha_producao, 'OP genérica ' || descricao, 'P', 'P', 'A', 1,
       null::timestamp, null::timestamp, null::numeric, 1
  from korva_pcp.linha_producao;
insert into korva_pcp.tabela_pcp (id_tabela_pcp, codigo_empresa, id_linha_producao, descricao, operacao, origem, situacao,
                                  prioridade, data_programacao, data_producao, id_ordem_venda, id_familia)
values (201, 1, 4, 'OP exportação UE', 'P', 'P', 'A', 2, public.trunc(korva.sysdate()), null, 1, 1);

insert into korva_pcp.parametro_lote (id_parametro_lote, numero_lote, operacao_lote) values (1, '1', null);

insert into korva_pcp.item_tabela_pcp (id_item_tabela_pcp, id_tabela_pcp, sequencial_produto, situacao,
                                       prioridade_producao, quantidade, tolerancia, quantidade_produzir,
                                       quantidade_produzida, tipo_unidade_medida, id_idioma, id_parametro_lote,
                                       qtd_minima_pecas, qtd_maxima_pecas, limite_minimo_peso, limite_maximo_peso,
                                       tara_ordem_producao, tara_embalagem, fator_rastreabilidade_desossa)
select t.id_tabela_pcp * 10 + p.sequencial_produto, t.id_tabela_pcp, p.sequencial_produto, 'A', p.sequencial_produto,
       100000, 0, 100000, 0, 'P', 1, 1, 1, 20,
       case p.sequencial_produto when 3 then null else 0.5 * p.peso_liquido end,
       case p.sequencial_produto when 3 then null else 1.5 * p.peso_liquido end,
       0, null, 1
  from korva_pcp.tabela_pcp t
       cross join korva_ven.produto p
 where t.id_tabela_pcp between 101 and 104 and p.sequencial_produto in (1, 2, 3);
insert into korva_pcp.item_tabela_pcp (id_item_tabela_pcp, id_tabela_pcp, sequencial_produto, situacao,
                                       prioridade_producao, quantidade, tolerancia, quantidade_produzir,
                                       quantidade_produzida, tipo_unidade_medida, id_idioma, id_ordem_venda,
                                       id_parametro_lote, qtd_minima_pecas, qtd_maxima_pecas, limite_minimo_peso,
                                       limite_maximo_peso, tara_ordem_producao, tara_embalagem,
                                       fator_rastreabilidade_desossa)
values (2014, 201, 4, 'A', 1, 1000, 5, 1050, 0, 'P', 3, 1, 1, 1, 20, 10.000, 30.000, 0, null, 1);
-- Box labels: the template layout for every item, the field layout for the vacuum-packed product 1002.
update korva_pcp.item_tabela_pcp set id_layout_exp = case sequencial_produto when 2 then 2 else 1 end;

update korva_pcp.parametros set id_tabela_pcp = 104 where codigo_empresa = 1;

-- Production control has started every order.
insert into korva_pcp.historico_horas_tabela_pcp (id_tabela_pcp, situacao, data_inicio, usuario_inicio)
select id_tabela_pcp, 'S', public.trunc(korva.sysdate()), 'korva' from korva_pcp.tabela_pcp;

-- Pre-labels ready to be boxed: line L has L000000001-L000000010 for product 1001, -011 to -020 for
-- 1002 and -021 to -030 for 1003; line 4 also has 4000000031-4000000050 for 1004 (order 201). The
-- alphanumeric id (read by Aplipack lines) is "A", the line and the last five digits.
insert into korva_pcp.pre_etiqueta (id_pre_etiqueta, id_alfa, id_linha_producao, sequencial_produto, id_tabela_pcp,
                                    data_criacao, amostra, ultima_etiqueta_lote)
select l.id_linha_producao * 1000000000 + n, 'A' || l.id_linha_producao || lpad(n::text, 5, '0'), l.id_linha_producao,
       (n - 1) / 10 + 1, 100 + l.id_linha_producao, korva.sysdate(), 'N', 0
  from korva_pcp.linha_producao l
       cross join generate_series(1, 30) n;
insert into korva_pcp.pre_etiqueta (id_pre_etiqueta, id_alfa, id_linha_producao, sequencial_produto, id_tabela_pcp,
                                    data_criacao, amostra, ultima_etiqueta_lote)
select 4000000000 + n, 'A4' || lpad(n::text, 5, '0'), 4, 4, 201, korva.sysdate(), 'N', 0
  from generate_series(31, 50) n;

-- Workstation ESTACAO01: a serial scale (default item, COM1), a TCP scale (127.0.0.1:9101) and the
-- pre-label reader on COM2. Scale frames look like "ST,001250kg" ("S" stable, "U" unstable, weight in
-- grams from position 4, six digits) ended by a carriage return.
insert into korva_pcp.balanca (id_balanca, nome_modelo_balanca, rotina, forma_envio_peso, posicao_inicio_seq_pesagem,
                               tamanho_seq_pesagem) values
    (1, 'Genérica contínua', 'G', 0, 0, 0);
insert into korva_pcp.parametro_balanca (id_parametro_balanca, codigo_empresa, estacao, balanca, plc_comunicacao,
                                         plc_tag_server, plc_tag_identificador, plc_tag_read_item1,
                                         plc_tag_write_item1, resolucao_impressora_zebra, porta_impressora_1,
                                         porta_impressora_2, armazena_buffer, bits_dados, bits_parada, bits_segundos,
                                         caracter_estab, caracter_zerada, casas_decimais_arredonda_peso,
                                         controle_fluxo, fim_string, inicio_string, intervalo_peso,
                                         mascara_string_peso, numero_decimais, paridade, porta, posicoes_estab,
                                         posicoes_peso, quantidade_verificacao_peso, sleep, tamanho_string,
                                         utiliza_estabilizacao_balanca, variacao_verificacao_peso,
                                         utiliza_estabilizacao_balancao, porta_leitor, tipo_leitor,
                                         string_inicio_leitor, string_fim_leitor, bits_segundos_leitor,
                                         bits_dados_leitor, bits_parada_leitor, paridade_leitor,
                                         controle_fluxo_leitor, usa_spool_impressao_etiqueta,
                                         terminal_sem_porta_serial, utiliza_rfid, utiliza_leitor_ph,
                                         equip_clas_utiliza, trocar_prod_balanca_zerada, terminal_dif,
                                         enviar_feedback_leitor_serial, ativa_leitor_2)
values (1, 1, 'ESTACAO01', 'Genérica contínua', 'OPC', '127.0.0.1:1502', 'HR99', 'HR100', 'HR98', '1',
        'GENERIC', null, 0, 8, 1, 9600, 'S', 'U', 3, 'NENHUM', 13, 0, 0, 'XX,000000kg', 3, 'NENHUM', 'COM1', 1, 4,
        3, 100, 6, 1, 0, 1, 'COM2', 'SERIAL', null, chr(13), 9600, 8, 1, 'NENHUM', 'NENHUM', 0, 0, 0, 0, 0, 0, 0,
        0, 0);
insert into korva_pcp.parametro_balanca_item (id_parametro_balanca_item, id_parametro_balanca, id_balanca,
                                              descricao_balanca, padrao, comunicacao, ip, ip_porta,
                                              detectar_porta_serial, comando_leitura_balanca, protocolo_captura_peso,
                                              tamanho_buffer, porta) values
    (1, 1, 1, 'Balança serial da esteira', 1, 'S', null, null, 0, 0, 0, 0, 'COM1'),
    (2, 1, 1, 'Balança TCP de conferência', 0, 'I', '127.0.0.1', 9101, 0, 0, 0, 0, null);

-- Shelves of the chilled store: two shelves for product 1001 and one without product, three orders each.
insert into korva_pcp.prateleira (id_prateleira, numero_prateleira, corredor, sequencial_produto) values
    (1, 1, 1, 1), (2, 2, 1, 1), (3, 3, 2, null);
insert into korva_pcp.item_prateleira (id_item_prateleira, id_prateleira, ordem)
select p.id_prateleira * 10 + o, p.id_prateleira, o
  from korva_pcp.prateleira p cross join generate_series(1, 3) o;
