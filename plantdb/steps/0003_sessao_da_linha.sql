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
               -- pg_locks lists the whole cluster's; an advisory lock is its database's own
               and l.database = (select oid from pg_database where datname = current_database())
             limit 1);
