-- Scratch tables private to a database session (Oracle global temporary tables in the original): each
-- row carries the key of the session that wrote it and a view shows a session only its own rows. The
-- key joins the backend pid with its start time, so a later session that reuses the pid sees nothing.

-- Runs as the plant's owner: after SET ROLE the session would no longer see its own start time.
create function korva.sessao_atual() returns text
    language sql stable parallel restricted security definer set search_path = pg_catalog
    return (select pg_backend_pid()::text || '@' || extract(epoch from backend_start)::text
              from pg_stat_get_activity(pg_backend_pid()));

-- Rows of sessions that have ended are dropped whenever a session writes new ones. The activity list is
-- read afresh (it is cached per transaction): a session that connected and wrote since then is alive.
-- Runs as the plant's owner: the installation's role reaches only the views, never the tables beneath.
create function korva.limpar_sessoes_encerradas() returns trigger
    language plpgsql security definer set search_path = pg_catalog as $$
begin
    perform pg_stat_clear_snapshot();
    execute format('delete from %s where split_part(sessao, ''@'', 1)::int not in '
                   '(select pid from pg_stat_activity where pid is not null)', tg_relid::regclass);
    return null;
end $$;

create table korva.korva_session_dados (
    sessao  text not null default korva.sessao_atual(),
    name    varchar(100) not null,
    c_value varchar(4000),
    n_value numeric
);
create index korva_session_dados_sessao on korva.korva_session_dados (sessao, name);
create trigger limpar_sessoes after insert on korva.korva_session_dados
    for each statement execute function korva.limpar_sessoes_encerradas();
create view korva.korva_session as
    select name, c_value, n_value from korva.korva_session_dados where sessao = korva.sessao_atual();

create table korva.clausula_in_dados (
    sessao   text not null default korva.sessao_atual(),
    chave    numeric(10) not null,
    numero   numeric,
    data     timestamp(0),
    caracter varchar(4000)
);
create index clausula_in_dados_sessao on korva.clausula_in_dados (sessao, chave);
create trigger limpar_sessoes after insert on korva.clausula_in_dados
    for each statement execute function korva.limpar_sessoes_encerradas();
-- Order keys reach the list as text (formatted '000000000'); queries read the list through NUMERO, so
-- a numeric text is kept in both columns.
create function korva.clausula_in_numero() returns trigger
    language plpgsql as $$
begin
    if new.numero is null and new.caracter ~ '^\s*[-+]?[0-9]+(\.[0-9]+)?\s*$' then
        new.numero := trim(new.caracter)::numeric;
    end if;
    return new;
end $$;
create trigger clausula_in_numero before insert or update on korva.clausula_in_dados
    for each row execute function korva.clausula_in_numero();
create view korva.clausula_in as
    select chave, numero, data, caracter from korva.clausula_in_dados where sessao = korva.sessao_atual();

-- One monitor per line: the session that runs a line holds the advisory lock (4801, line key) and writes
-- a '*KORVA*LINHA' row naming its station and user. Any session learns here who runs a line; the rows
-- themselves stay private. Runs as the plant's owner, which reads every session's rows.
create function korva.sessao_da_linha(p_linha integer) returns text
    language sql stable security definer set search_path = pg_catalog
    return (select coalesce((select d.c_value from korva.korva_session_dados d
                              where split_part(d.sessao, '@', 1) = l.pid::text and d.name = '*KORVA*LINHA'
                                and d.n_value = p_linha
                              limit 1),
                            'sessão ' || l.pid)
              from pg_locks l
             where l.locktype = 'advisory' and l.classid = 4801::oid and l.objid = p_linha::oid
               and l.objsubid = 2 and l.granted
             limit 1);
