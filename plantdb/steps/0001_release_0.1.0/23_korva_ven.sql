-- Sales side: label layouts, packaging, product lines, products, sales orders, receptions.

create table korva_ven.layout_exp (
    id_layout_exp          numeric(10) primary key,
    descricao              varchar(100) not null,
    prefixo                varchar(20),
    extensao               varchar(10),
    tipo                   varchar(10),
    id_idioma              numeric(3),
    sql                    text,
    ativo                  numeric(1),
    novo_layout            numeric(1),
    layout_etiqueta        text,
    layout_etiqueta_300dpi text,
    layout_etiqueta_600dpi text,
    data_utilizacao        timestamp(0)
);
alter table korva_mat.material add foreign key (id_layout_exp) references korva_ven.layout_exp;

create table korva_ven.layout_exp_registro (
    id_layout_exp_registro numeric(10) primary key,
    id_layout_exp          numeric(10) not null references korva_ven.layout_exp on delete cascade,
    ordem                  numeric(5) not null,
    fixo                   numeric(1)
);
create index layout_exp_registro_layout on korva_ven.layout_exp_registro (id_layout_exp, ordem);

create table korva_ven.layout_exp_campo (
    id_layout_exp_campo    numeric(10) primary key,
    id_layout_exp_registro numeric(10) not null references korva_ven.layout_exp_registro on delete cascade,
    ordem                  numeric(5) not null,
    tipo                   varchar(1),
    formato                varchar(60),
    tamanho                numeric(5),
    conteudo               varchar(4000),
    nome                   varchar(60),
    elimina_espaco_vazio   numeric(1)
);
create index layout_exp_campo_registro on korva_ven.layout_exp_campo (id_layout_exp_registro, ordem);

create table korva_ven.embalagem (
    id_embalagem               numeric(10) primary key,
    descricao                  varchar(60),
    peso                       numeric(15, 3),
    utiliza_embalagem_plastica numeric(1),
    peso_embalagem_plastica    numeric(15, 3)
);

create table korva_ven.linha (
    id_linha  numeric(10) primary key,
    descricao varchar(60),
    origem    varchar(2)
);

create table korva_ven.produto (
    sequencial_produto          numeric(10) primary key,
    codigo_produto              varchar(20) not null unique,
    descricao                   varchar(120) not null,
    codigo_barra                varchar(20),
    ativo                       numeric(1) default 1,
    id_linha                    numeric(10) references korva_ven.linha,
    codigo_material             numeric(10) references korva_mat.material,
    codigo_almoxarifado         numeric(6) references korva_mat.almoxarifado,
    id_grupo                    numeric(10),
    codigo_unidade_medida       varchar(6),
    id_embalagem                numeric(10) references korva_ven.embalagem,
    quantidade_embalagem        numeric(10, 3),
    embalagem_individual        numeric(15, 3),
    embalagem_coletiva          numeric(15, 3),
    tara_producao               numeric(15, 3),
    peso_liquido                numeric(15, 3),
    peso_bruto                  numeric(15, 3),
    permite_peso_padrao         numeric(1),
    tipo_peso_padrao            varchar(1),
    variacao_peso_padrao_minimo numeric(15, 3),
    variacao_peso_padrao_maximo numeric(15, 3),
    tipo_classificacao          varchar(3),
    utiliza_gancheira           numeric(1),
    tara_gancheira              numeric(15, 3),
    tara_carretilha             numeric(15, 3),
    dias_validade               numeric(5),
    calcula_validade_sobre      varchar(1),
    dias_congelamento           numeric(5),
    tipo_peca                   varchar(10),
    exige_etiqueta_interna      numeric(1)
);
create index produto_material on korva_ven.produto (codigo_material);
create index produto_grupo on korva_ven.produto (id_grupo);

create table korva_ven.produto_pcp (
    sequencial_produto numeric(10) not null references korva_ven.produto,
    id_idioma          numeric(3) not null,
    descricao          varchar(120),
    primary key (sequencial_produto, id_idioma)
);

create table korva_ven.ordem_venda (
    id_ordem_venda   numeric(10) primary key,
    codigo_empresa   numeric(5) references korva_fis.empresa,
    cliente          varchar(120),
    id_destino_abate numeric(10) references korva_pec.destino_abate
);

create table korva_ven.recepcao_produto (
    id_recepcao_produto numeric(12) primary key,
    codigo_empresa      numeric(5) references korva_fis.empresa,
    data_recepcao       timestamp(0),
    sif                 varchar(20),
    tipo_documento      varchar(10),
    numero_documento    varchar(30)
);
