-- Suite-wide tables.

create table korva.config_korva (
    id                 numeric(1) primary key default 1 check (id = 1),
    utiliza_rendimento numeric(1)
);

-- Companies each database user may work for; korva.empresas_permitidas shows the connected user's.
create table korva.usuario_empresa (
    usuario        varchar(30) not null,
    codigo_empresa numeric(5) not null,
    primary key (usuario, codigo_empresa)
);
-- The login user, as Oracle's USER is: a SET ROLE to the installation's role does not change it.
create view korva.empresas_permitidas as
    select codigo_empresa from korva.usuario_empresa where usuario = session_user;

-- Known error texts and the operator's wording for them (pkg_erro.mensagem_erro).
create table korva.mensagem_erro (
    id_mensagem_erro numeric(10) primary key,
    texto_erro       varchar(400) not null,
    mensagem         varchar(4000) not null
);
