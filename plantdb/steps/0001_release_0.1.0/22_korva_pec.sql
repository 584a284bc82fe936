-- Slaughter: destinations (markets), parameters and the traceability records of the label validation.

create table korva_pec.parametros (
    codigo_empresa numeric(5) primary key references korva_fis.empresa,
    habilitado_ue  numeric(1)
);

create table korva_pec.destino_abate (
    id_destino_abate            numeric(10) primary key,
    descricao                   varchar(60),
    sigla                       varchar(10),
    mercado_interno             numeric(1),
    tipo_destino                varchar(1),
    utiliza_controle_peca       numeric(1),
    exige_etiqueta_interna      numeric(1),
    utiliza_separacao_lote      numeric(1),
    qtde_maxima_kg_lote         numeric(15, 3),
    formatacao_lote             varchar(60),
    tempo_parada_lote           numeric(12, 6),
    coleta_primeira_caixa_lote  numeric(1),
    coleta_aleatoria_caixa_lote numeric(1),
    qtde_caixa_coleta_lote      numeric(5),
    coleta_ultima_caixa_lote    numeric(1),
    utiliza_coleta_lote         numeric(1),
    controle_lote_por_op        numeric(1),
    modelo_rastreabilidade      varchar(1),
    -- The label validation reads the classification beside the destination's traceability model.
    resultado_classificacao     varchar(2)
);
-- The default domestic destination is one row: the piece control takes "the first" and the label
-- validation counts "every" such destination, which then agree.
create unique index destino_abate_padrao on korva_pec.destino_abate ((true))
    where mercado_interno = 1 and tipo_destino = 'D';

create table korva_pec.ordem_compra_gado (
    id_ordem_compra_gado numeric(10) primary key,
    codigo_empresa       numeric(5) references korva_fis.empresa,
    data_abate           timestamp(0)
);

create table korva_pec.lote_abate (
    id_lote_abate        numeric(10) primary key,
    id_ordem_compra_gado numeric(10) references korva_pec.ordem_compra_gado
);

create table korva_pec.carcaca_pesagem (
    id_carcaca_pesagem numeric(12) primary key,
    id_lote_abate      numeric(10) references korva_pec.lote_abate,
    peso               numeric(15, 3)
);

create table korva_pec.registro_abate (
    id_registro_abate   numeric(12) primary key,
    codigo_empresa      numeric(5) references korva_fis.empresa,
    cracha              varchar(20),
    data_abate          timestamp(0),
    id_lote_abate       numeric(10) references korva_pec.lote_abate,
    id_carcaca_pesagem  numeric(12) references korva_pec.carcaca_pesagem,
    resultado_classificacao varchar(2),
    imprimiu            numeric(1),
    segunda_via         numeric(1),
    usuario_segunda_via varchar(30)
);
create index registro_abate_cracha
    on korva_pec.registro_abate (codigo_empresa, data_abate, substr(cracha, 1, 4));

create table korva_pec.pesagem_desossa (
    id_pesagem_desossa numeric(12) primary key,
    id_ordem_producao  numeric(12),
    sequencial_produto numeric(10),
    peso               numeric(15, 3)
);

create table korva_pec.entrada_desossa_retorno (
    id_entrada_desossa_retorno numeric(12) primary key,
    id_ordem_producao          numeric(12),
    peso_retorno               numeric(15, 3)
);
