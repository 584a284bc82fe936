-- Production: lines, plant parameters, scale parameters, orders, pre-labels, entries and records.

create sequence korva_pcp.sq_producao_automatica;
create sequence korva_pcp.sq_lote_entrada;
create sequence korva_pcp.sq_numero_caixa;
create sequence korva_pcp.sq_lote_separacao;
create sequence korva_pcp.sq_lote_entrada_lote_abate;
create sequence korva_pcp.sq_conta_corrente_lote;
create sequence korva_pcp.sq_segunda_via;

create table korva_pcp.linha_producao (
    id_linha_producao              numeric(10) primary key,
    codigo_empresa                 numeric(5) not null references korva_fis.empresa,
    descricao                      varchar(60) not null,
    ativa                          numeric(1) not null default 1,
    utiliza_esteira_automatizada   numeric(1) not null default 0,
    fornecedor_esteira_automat     varchar(30),
    host_automatizacao             varchar(100),
    port_automatizacao             numeric(5),
    codigo_almoxarifado_producao   numeric(6) references korva_mat.almoxarifado,
    tipo_processo                  varchar(2),
    codigo_fabrica                 varchar(10),
    desativar_controle_pc_produz   numeric(1) default 0,
    permite_selecionar_op          numeric(1) default 0,
    lote_abate_etiqueta_op_destino numeric(1) default 0,
    informar_qtde_pecas            numeric(1) default 0,
    possui_etapas_producao         numeric(1) default 0,
    localiza_op_said_prod_codbarra numeric(1) default 0,
    identifica_produto_produzir    numeric(1) default 0,
    permite_alt_dt_impres_sd_prd   numeric(1) default 0,
    id_layout_pre_etq_produto      numeric(10) references korva_ven.layout_exp,
    id_layout_pre_etq_quantidade   numeric(10) references korva_ven.layout_exp,
    id_layout_etq_entrada_desossa  numeric(10) references korva_ven.layout_exp,
    id_layout_pre_etq_erro         numeric(10) references korva_ven.layout_exp,
    imprime_etiqueta_erro          numeric(1) default 0,
    timeout_pesagem                numeric(8)
);

create table korva_pcp.usuario_linha_producao (
    id_linha_producao numeric(10) not null references korva_pcp.linha_producao on delete cascade,
    usuario           varchar(30) not null,
    primary key (id_linha_producao, usuario)
);
create index usuario_linha_producao_usuario on korva_pcp.usuario_linha_producao (usuario);

create table korva_pcp.processo (
    id_processo numeric(10) primary key,
    descricao   varchar(60) not null
);

create table korva_pcp.linha_producao_processo (
    id_linha_producao_processo numeric(10) primary key,
    id_linha_producao          numeric(10) not null references korva_pcp.linha_producao on delete cascade,
    id_processo                numeric(10) not null references korva_pcp.processo,
    sequencia                  numeric(5),
    pesagem_entrada            varchar(1),
    pesagem_saida              varchar(1),
    agrupar                    varchar(10),
    imprimir_etiqueta          numeric(1),
    codigo_almoxarifado        numeric(6) references korva_mat.almoxarifado
);
create index linha_producao_processo_linha
    on korva_pcp.linha_producao_processo (id_linha_producao, sequencia);

-- Shifts: an order assigned to a shift is shown only while the shift runs (visualizaOpTurno).
create table korva_pcp.turno (
    id_turno    numeric(5) primary key,
    descricao   varchar(30),
    hora_inicio varchar(5) not null check (hora_inicio ~ '^[0-2][0-9]:[0-5][0-9]$'),
    hora_fim    varchar(5) not null check (hora_fim ~ '^[0-2][0-9]:[0-5][0-9]$')
);

-- Production orders ("OP") and their items.
create table korva_pcp.tabela_pcp (
    id_tabela_pcp     numeric(10) primary key,
    codigo_empresa    numeric(5) not null references korva_fis.empresa,
    id_linha_producao numeric(10) references korva_pcp.linha_producao,
    descricao         varchar(100),
    operacao          varchar(2),
    origem            varchar(2),
    situacao          varchar(1) not null default 'A',
    prioridade        numeric(5),
    data_programacao  timestamp(0),
    data_producao     timestamp(0),
    id_ordem_venda    numeric(10) references korva_ven.ordem_venda,
    id_familia        numeric(10),
    id_turno          numeric(5) references korva_pcp.turno
);
create index tabela_pcp_linha_data on korva_pcp.tabela_pcp (id_linha_producao, data_programacao);

create table korva_pcp.parametro_lote (
    id_parametro_lote numeric(10) primary key,
    numero_lote       varchar(20),
    operacao_lote     varchar(2)
);
create index parametro_lote_numero on korva_pcp.parametro_lote (numero_lote);

create table korva_pcp.item_tabela_pcp (
    id_item_tabela_pcp             numeric(10) primary key,
    id_tabela_pcp                  numeric(10) not null references korva_pcp.tabela_pcp on delete cascade,
    sequencial_produto             numeric(10) not null references korva_ven.produto,
    situacao                       varchar(1) not null default 'A',
    prioridade_producao            numeric(5),
    id_processo                    numeric(10) references korva_pcp.processo,
    data_etiqueta                  timestamp(0),
    data_abate                     timestamp(0),
    sexo                           varchar(1),
    dias_congelamento              numeric(5),
    quantidade                     numeric(15, 3),
    tolerancia                     numeric(7, 3),
    quantidade_produzir            numeric(15, 3),
    quantidade_produzida           numeric(15, 3) default 0,
    tipo_unidade_medida            varchar(1),
    dias_validade                  numeric(5),
    id_idioma                      numeric(3),
    id_ordem_venda                 numeric(10) references korva_ven.ordem_venda,
    id_parametro_lote              numeric(10) references korva_pcp.parametro_lote,
    qtd_minima_pecas               numeric(5),
    qtd_maxima_pecas               numeric(5),
    limite_minimo_peso             numeric(15, 3),
    limite_maximo_peso             numeric(15, 3),
    tara_ordem_producao            numeric(15, 3),
    tara_embalagem                 numeric(15, 3),
    id_layout_exp                  numeric(10) references korva_ven.layout_exp,
    id_layout_exp_reprocesso       numeric(10) references korva_ven.layout_exp,
    imprime_etiqueta_pallet        numeric(1),
    id_layout_etiqueta_pallet      numeric(10) references korva_ven.layout_exp,
    quantidade_produzida_pallet    numeric(15, 3),
    unidade_produzida_pallet       varchar(1),
    enderecar_automaticamente      numeric(1),
    id_endereco_almoxarifado       numeric(10),
    pallet_distinto                numeric(1),
    fator_rastreabilidade_desossa  numeric(12, 6)
);
create index item_tabela_pcp_ordem on korva_pcp.item_tabela_pcp (id_tabela_pcp, sequencial_produto);
create index item_tabela_pcp_produto on korva_pcp.item_tabela_pcp (sequencial_produto);

-- Production-control history of an order: one row per start; closing and finishing fill the dates.
create table korva_pcp.historico_horas_tabela_pcp (
    id_historico_horas_tabela_pcp bigint primary key generated by default as identity,
    id_tabela_pcp                 numeric(10) not null references korva_pcp.tabela_pcp on delete cascade,
    situacao                      varchar(1) not null,
    data_inicio                   timestamp(0) not null,
    usuario_inicio                varchar(30),
    data_fechamento               timestamp(0),
    usuario_fechamento            varchar(30),
    data_encerramento             timestamp(0)
);
create index historico_horas_tabela_pcp_ordem on korva_pcp.historico_horas_tabela_pcp (id_tabela_pcp);

-- The plant's production parameters, one row per company.
create table korva_pcp.parametros (
    codigo_empresa                numeric(5) primary key references korva_fis.empresa,
    producao                      numeric(6) references korva_mat.tipo_movimentacao,
    reprocessamento               numeric(6) references korva_mat.tipo_movimentacao,
    reclassificacao               numeric(6) references korva_mat.tipo_movimentacao,
    miudos                        numeric(6),
    desossa                       numeric(6),
    hora_inicio_dia               timestamp(0),
    atualiza_tara_embalagem       numeric(1),
    informar_layout_reprocesso    numeric(1),
    impressao_automatica_producao numeric(1),
    impressao_automatica_miudos   numeric(1),
    impressao_automatica_tendal   numeric(1),
    sql_carne_com_osso            text,
    utiliza_estocagem_producao    numeric(1),
    utiliza_estocagem_miudos      numeric(1),
    tipo_mov_industrializado      numeric(6),
    tara_carretilha               numeric(15, 3),
    tara_gancheira                numeric(15, 3),
    desmontar_pallet_ler_etq_exp  numeric(1),
    imprime_lote_abate_testeira   numeric(1),
    utiliza_controle_paradas      numeric(1),
    id_motivo_estorno             numeric(10),
    id_tabela_pcp                 numeric(10) references korva_pcp.tabela_pcp,
    utiliza_controle_producao     numeric(1) not null default 0
);

-- Box-number settings, one row per company.
create table korva_pcp.parametro_numero_etiqueta (
    codigo_empresa       numeric(5) primary key references korva_fis.empresa,
    formato_numero_caixa varchar(20),
    imprime_empresa      numeric(1)
);

-- Scale model catalogue.
create table korva_pcp.balanca (
    id_balanca                 numeric(10) primary key,
    nome_modelo_balanca        varchar(60),
    rotina                     varchar(1),
    forma_envio_peso           numeric(2),
    posicao_inicio_seq_pesagem numeric(5),
    tamanho_seq_pesagem        numeric(5)
);

-- Peripheral parameters of a workstation (scale, reader, printer), one row per company and station.
-- Columns also present in parametro_balanca_item are station defaults that an item may override.
create table korva_pcp.parametro_balanca (
    id_parametro_balanca           numeric(10) primary key,
    codigo_empresa                 numeric(5) not null references korva_fis.empresa,
    estacao                        varchar(60) not null,
    balanca                        varchar(60),
    plc_comunicacao                varchar(20),
    plc_tag_server                 varchar(200),
    plc_tag_identificador          varchar(200),
    plc_tag_read_item1             varchar(200),
    plc_tag_write_item1            varchar(200),
    resolucao_impressora_zebra     varchar(1),
    porta_impressora_1             varchar(200),
    porta_impressora_2             varchar(200),
    armazena_buffer                numeric(1),
    bits_dados                     numeric(2),
    bits_parada                    numeric(3, 1),
    bits_segundos                  numeric(7),
    caracter_estab                 varchar(10),
    caracter_zerada                varchar(10),
    casas_decimais_arredonda_peso  numeric(2),
    controle_fluxo                 varchar(10),
    fim_string                     numeric(3),
    inicio_string                  numeric(3),
    intervalo_peso                 numeric(7),
    mascara_string_peso            varchar(60),
    numero_decimais                numeric(2),
    paridade                       varchar(10),
    porta                          varchar(100),
    posicoes_estab                 numeric(5),
    posicoes_peso                  numeric(5),
    quantidade_verificacao_peso    numeric(5),
    sleep                          numeric(7),
    tamanho_string                 numeric(5),
    utiliza_estabilizacao_balanca  numeric(1),
    variacao_verificacao_peso      numeric(10, 3),
    utiliza_estabilizacao_balancao numeric(1),
    porta_leitor                   varchar(100),
    tipo_leitor                    varchar(20),
    string_inicio_leitor           varchar(20),
    string_fim_leitor              varchar(20),
    bits_segundos_leitor           numeric(7),
    bits_dados_leitor              numeric(2),
    bits_parada_leitor             numeric(3, 1),
    paridade_leitor                varchar(10),
    controle_fluxo_leitor          varchar(10),
    usa_spool_impressao_etiqueta   numeric(1),
    terminal_sem_porta_serial      numeric(1),
    tamanho_string_leitor_ph       numeric(5),
    numero_decimais_medicao_ph     numeric(2),
    posicao_inicio_medicao_ph      numeric(5),
    tamanho_medicao_ph             numeric(5),
    string_fim_leitor_ph           varchar(20),
    string_inicio_leitor_ph        varchar(20),
    controle_fluxo_leitor_ph       varchar(10),
    bits_parada_leitor_ph          numeric(3, 1),
    paridade_leitor_ph             varchar(10),
    bits_dados_leitor_ph           numeric(2),
    bits_segundos_leitor_ph        numeric(7),
    porta_leitor_ph                varchar(100),
    tipo_leitor_ph                 varchar(20),
    utiliza_rfid                   numeric(1),
    utiliza_leitor_ph              numeric(1),
    equip_clas_confirmacao_auto    numeric(1),
    equip_clas_carc_ini_str        varchar(20),
    equip_clas_carc_fim_str        varchar(20),
    equip_clas_utiliza             numeric(1),
    equip_clas_porta               varchar(100),
    equip_clas_bits_segundos       numeric(7),
    equip_clas_bits_dados          numeric(2),
    equip_clas_paridade            varchar(10),
    equip_clas_bits_parada         numeric(3, 1),
    equip_clas_controle_fluxo      varchar(10),
    equip_clas_inicio_toucinho     numeric(5),
    equip_clas_tamanho_toucinho    numeric(5),
    equip_clas_inicio_lombo        numeric(5),
    equip_clas_tamanho_lombo       numeric(5),
    equip_clas_inicio_pcm          numeric(5),
    equip_clas_tamanho_pcm         numeric(5),
    trocar_prod_balanca_zerada     numeric(1),
    terminal_dif                   numeric(1),
    enviar_feedback_leitor_serial  numeric(1),
    tipo_leitor_2                  varchar(20),
    porta_leitor_2                 varchar(100),
    bits_segundos_leitor_2         numeric(7),
    bits_dados_leitor_2            numeric(2),
    paridade_leitor_2              varchar(10),
    bits_parada_leitor_2           numeric(3, 1),
    controle_fluxo_leitor_2        varchar(10),
    tamanho_string_leitor_2        numeric(5),
    string_inicio_leitor_2         varchar(20),
    string_fim_leitor_2            varchar(20),
    env_feedback_leitor_serial_2   numeric(1),
    ativa_leitor_2                 numeric(1),
    unique (codigo_empresa, estacao)
);
create index parametro_balanca_estacao on korva_pcp.parametro_balanca (upper(estacao));

-- One row per physical scale of a station.
create table korva_pcp.parametro_balanca_item (
    id_parametro_balanca_item     numeric(10) primary key,
    id_parametro_balanca          numeric(10) not null references korva_pcp.parametro_balanca on delete cascade,
    id_balanca                    numeric(10) references korva_pcp.balanca,
    descricao_balanca             varchar(60),
    padrao                        numeric(1),
    comunicacao                   varchar(1),
    ip                            varchar(100),
    ip_porta                      numeric(5),
    detectar_porta_serial         numeric(1),
    comando_leitura_balanca       numeric(3),
    protocolo_captura_peso        numeric(2),
    tamanho_buffer                numeric(7),
    forma_envio_peso              numeric(2),
    posicao_inicio_seq_pesagem    numeric(5),
    tamanho_seq_pesagem           numeric(5),
    armazena_buffer               numeric(1),
    bits_dados                    numeric(2),
    bits_parada                   numeric(3, 1),
    bits_segundos                 numeric(7),
    caracter_estab                varchar(10),
    caracter_zerada               varchar(10),
    casas_decimais_arredonda_peso numeric(2),
    controle_fluxo                varchar(10),
    fim_string                    numeric(3),
    inicio_string                 numeric(3),
    intervalo_peso                numeric(7),
    mascara_string_peso           varchar(60),
    numero_decimais               numeric(2),
    paridade                      varchar(10),
    porta                         varchar(100),
    posicoes_estab                numeric(5),
    posicoes_peso                 numeric(5),
    quantidade_verificacao_peso   numeric(5),
    sleep                         numeric(7),
    tamanho_string                numeric(5),
    utiliza_estabilizacao_balanca numeric(1),
    variacao_verificacao_peso     numeric(10, 3)
);
create index parametro_balanca_item_parametro on korva_pcp.parametro_balanca_item (id_parametro_balanca);

-- Separation lots: consecutive boxes of one product and day, up to a weight limit.
create table korva_pcp.lote_separacao (
    id_lote_separacao  numeric(10) primary key,
    codigo_empresa     numeric(5) references korva_fis.empresa,
    data_lote          timestamp(0) not null,
    sequencial_produto numeric(10) not null references korva_ven.produto,
    sequencia_lote     numeric(5) not null,
    peso_limite_lote   numeric(15, 3),
    peso_produzido     numeric(15, 3),
    total_amostras     numeric(5),
    situacao           varchar(1) not null default 'A'
);
create index lote_separacao_produto_dia on korva_pcp.lote_separacao (sequencial_produto, data_lote);
create index lote_separacao_dia on korva_pcp.lote_separacao (data_lote);

-- Box pre-labels, printed before the box is filled; the reader sends their number or id_alfa.
create table korva_pcp.pre_etiqueta (
    id_pre_etiqueta        numeric(10) primary key,
    id_alfa                varchar(7) unique,
    id_linha_producao      numeric(10) references korva_pcp.linha_producao,
    sequencial_produto     numeric(10) references korva_ven.produto,
    id_tabela_pcp          numeric(10),
    data_criacao           timestamp(0),
    peso_liquido           numeric(15, 3),
    tara                   numeric(15, 3),
    pecas                  numeric(5),
    id_lote_separacao      numeric(10) references korva_pcp.lote_separacao,
    sequencia_etiqueta     numeric(5),
    amostra                varchar(1),
    amostra_automatica     numeric(1),
    user_separacao_amostra varchar(30),
    data_separacao_amostra timestamp(0),
    data_coleta_amostra    timestamp(0),
    ultima_etiqueta_lote   numeric(1) default 0
);
create index pre_etiqueta_lote on korva_pcp.pre_etiqueta (id_lote_separacao);
create index pre_etiqueta_dia on korva_pcp.pre_etiqueta (public.trunc(data_criacao), sequencial_produto);

-- The automatic production record of every box read by a line (and of the label job's boxes).
create table korva_pcp.producao_automatica (
    id_producao_automatica numeric(12) primary key,
    id_linha_producao      numeric(10),
    id_pre_etiqueta        numeric(10),
    id_lote_entrada        numeric(12),
    id_tabela_pcp          numeric(10),
    data_producao          timestamp(0),
    data_criacao           timestamp(0) not null default korva.sysdate(),
    usuario_criacao        varchar(30) not null default session_user,
    string_plc             varchar(4000),
    mensagem_erro          varchar(4000),
    -- The cycle's insert leaves it out: its records are the automatic ones.
    origem_automatica      numeric(1) not null default 1
);
create index producao_automatica_pre_etiqueta on korva_pcp.producao_automatica (id_pre_etiqueta);
create index producao_automatica_dia
    on korva_pcp.producao_automatica (public.trunc(data_criacao), id_linha_producao);
create index producao_automatica_lote_entrada on korva_pcp.producao_automatica (id_lote_entrada);

-- Production entries, one per box.
create table korva_pcp.lote_entrada (
    id_lote_entrada           numeric(12) primary key,
    numero_caixa              varchar(30),
    data_producao             timestamp(0),
    sequencial_produto        numeric(10) not null references korva_ven.produto,
    peso                      numeric(15, 3),
    tipo_movimento            numeric(6),
    especie_movimento         varchar(10),
    data_validade             timestamp(0),
    quantidade                numeric(10),
    tipo_embalagem            numeric(5),
    tara_total                numeric(15, 3),
    estorno                   numeric(1) default 0,
    segunda_via               numeric(1) default 0,
    liberado                  numeric(1) default 0,
    reprocessamento           numeric(1) default 0,
    reimpressao               numeric(1) default 0,
    producao                  numeric(1),
    cancelado                 numeric(1) default 0,
    codigo_almoxarifado       numeric(6),
    tara_embalagem            numeric(15, 3),
    tara_caixa                numeric(15, 3),
    data_etiqueta             timestamp(0),
    usuario_criacao           varchar(30) default session_user,
    id_idioma                 numeric(3),
    data_impressa             timestamp(0),
    sexo                      varchar(1),
    origem                    varchar(2),
    nome_terminal             varchar(60),
    id_tabela_pcp             numeric(10),
    id_item_tabela_pcp        numeric(10),
    id_parametro_lote         numeric(10),
    id_linha_producao         numeric(10),
    codigo_sif                varchar(20),
    utiliza_processo_producao numeric(1),
    peso_recipiente           numeric(15, 3),
    qtde_vara                 numeric(10),
    tara_total_vara           numeric(15, 3),
    id_ordem_venda            numeric(10),
    data_abate                timestamp(0),
    peso_padrao_real          numeric(15, 3),
    id_processo               numeric(10),
    id_lote_anterior          numeric(12),
    data_congelamento         timestamp(0),
    id_local_producao         numeric(10),
    id_pallet                 numeric(12),
    agruparprocesso           varchar(10),
    id_recipiente_industrial  numeric(12),
    id_recepcao_origem        numeric(12),
    id_rastreio_origem        numeric(12),
    id_item_recepcao_produto  numeric(12),
    id_item_lote_devolucao    numeric(12)
);
create index lote_entrada_item on korva_pcp.lote_entrada (id_item_tabela_pcp);
create index lote_entrada_ordem on korva_pcp.lote_entrada (id_tabela_pcp, sequencial_produto);
create index lote_entrada_numero_caixa on korva_pcp.lote_entrada (numero_caixa);
create index lote_entrada_rastreio on korva_pcp.lote_entrada (id_rastreio_origem);

-- Entries deleted to cancel their printing, with the reason the label job gave.
create table korva_pcp.lote_entrada_cancelado (
    id_lote_entrada    numeric(12) not null,
    numero_caixa       varchar(30),
    sequencial_produto numeric(10),
    peso               numeric(15, 3),
    id_tabela_pcp      numeric(10),
    id_linha_producao  numeric(10),
    motivo             varchar(4000),
    data_cancelamento  timestamp(0) not null,
    usuario            varchar(30) not null
);
create index lote_entrada_cancelado_lote on korva_pcp.lote_entrada_cancelado (id_lote_entrada);

create table korva_pcp.segunda_via (
    id_segunda_via        numeric(12) primary key default nextval('korva_pcp.sq_segunda_via'),
    id_lote_entrada       numeric(12) not null,
    id_motivo_segunda_via numeric(10),
    estacao               varchar(60),
    data_criacao          timestamp(0) not null default korva.sysdate(),
    usuario_criacao       varchar(30) not null default session_user
);

create table korva_pcp.etiqueta_interna (
    id_etiqueta_interna numeric(12) primary key,
    id_lote_entrada     numeric(12)
);

create table korva_pcp.lote_entrada_lote_abate (
    id_lote_entrada_lote_abate numeric(12) primary key,
    id_lote_entrada            numeric(12) not null references korva_pcp.lote_entrada on delete cascade,
    id_lote_abate              numeric(10) not null references korva_pec.lote_abate,
    quantidade_peca            numeric(10) not null default 0,
    unique (id_lote_entrada, id_lote_abate)
);

create table korva_pcp.prateleira (
    id_prateleira      numeric(10) primary key,
    numero_prateleira  numeric(5) not null,
    corredor           numeric(5) not null,
    sequencial_produto numeric(10) references korva_ven.produto
);

create table korva_pcp.item_prateleira (
    id_item_prateleira numeric(12) primary key,
    id_prateleira      numeric(10) not null references korva_pcp.prateleira on delete cascade,
    ordem              numeric(5) not null,
    id_lote_entrada    numeric(12) references korva_pcp.lote_entrada on delete set null
);
create index item_prateleira_prateleira on korva_pcp.item_prateleira (id_prateleira, ordem);
create index item_prateleira_lote on korva_pcp.item_prateleira (id_lote_entrada);

-- Stock movements of entries (pkg_conta_corrente_lote.incluir).
create table korva_pcp.conta_corrente_lote (
    id_conta_corrente_lote numeric(12) primary key default nextval('korva_pcp.sq_conta_corrente_lote'),
    id_lote_entrada        numeric(12) not null,
    id_documento           numeric(12),
    tipo_documento         varchar(10),
    id_item_documento      numeric(12),
    id_pedido              numeric(12),
    id_nota_fiscal         numeric(12),
    sequencial_produto     numeric(10),
    codigo_almoxarifado    numeric(6),
    numero_caixa           varchar(30),
    data_movimento         timestamp(0),
    peso                   numeric(15, 3),
    id_lote_origem         numeric(12),
    tipo_movimento         numeric(6),
    especie_movimento      varchar(10),
    observacao             varchar(400),
    saida                  varchar(1),
    quantidade             numeric(10),
    data_criacao           timestamp(0) not null default korva.sysdate(),
    usuario_criacao        varchar(30) not null default session_user
);
create index conta_corrente_lote_lote on korva_pcp.conta_corrente_lote (id_lote_entrada, data_criacao);

-- Yield and traceability structures read by the label validation.
create table korva_pcp.familia (
    id_familia numeric(10) primary key,
    descricao  varchar(60)
);

create table korva_pcp.grupo (
    id_grupo   numeric(10) primary key,
    id_familia numeric(10) references korva_pcp.familia,
    descricao  varchar(60)
);
alter table korva_ven.produto add foreign key (id_grupo) references korva_pcp.grupo;

create table korva_pcp.familia_materia_prima (
    id_familia      numeric(10) not null references korva_pcp.familia,
    codigo_material numeric(10) not null references korva_mat.material,
    primary key (id_familia, codigo_material)
);

create table korva_pcp.familia_composicao_produto (
    id_familia_composicao_produto numeric(10) primary key,
    sequencial_produto            numeric(10) references korva_ven.produto,
    id_grupo                      numeric(10) references korva_pcp.grupo
);

create table korva_pcp.grupo_materia_prima (
    id_grupo           numeric(10) not null references korva_pcp.grupo,
    sequencial_produto numeric(10) not null references korva_ven.produto,
    primary key (id_grupo, sequencial_produto)
);

create table korva_pcp.ordem_producao (
    id_ordem_producao numeric(12) primary key,
    id_tabela_pcp     numeric(10) not null references korva_pcp.tabela_pcp,
    id_linha_producao numeric(10) references korva_pcp.linha_producao
);
create index ordem_producao_tabela on korva_pcp.ordem_producao (id_tabela_pcp);

create table korva_pcp.parametros_produto_retorno (
    id_parametros_produto_retorno numeric(10) primary key,
    codigo_empresa                numeric(5) not null references korva_pcp.parametros,
    sequencial_produto            numeric(10) not null references korva_ven.produto,
    tipo_peca_retorno             varchar(10)
);

create table korva_pcp.recepcao_item_rastreado (
    id_recepcao_item_rastreado numeric(12) primary key,
    id_recepcao_produto        numeric(12) not null references korva_ven.recepcao_produto,
    sequencial_produto         numeric(10) not null references korva_ven.produto,
    ignorar_recepcao           numeric(1)
);
