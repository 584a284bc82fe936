create table korva_mat.almoxarifado (
    codigo_almoxarifado numeric(6) primary key,
    codigo_empresa      numeric(5) not null references korva_fis.empresa,
    descricao           varchar(60)
);

create table korva_mat.parametro_materiais (
    codigo_empresa       numeric(5) primary key references korva_fis.empresa,
    dias_futuros_estoque numeric(5)
);

create table korva_mat.tipo_movimentacao (
    codigo_tipo_movimentacao numeric(6) primary key,
    descricao                varchar(60),
    codigo_especie           varchar(10)
);

create table korva_mat.material (
    codigo_material     numeric(10) primary key,
    descricao           varchar(120),
    id_layout_exp       numeric(10),
    codigo_almoxarifado numeric(6) references korva_mat.almoxarifado
);
