-- The installation's role korva_user (the library may SET ROLE to it) works on every object of the
-- plant, and on nothing else. Run by plantdb/migrate after the steps, every time: a step's new objects
-- get their privileges here, so no step grants anything itself. Every statement here can run again.
do $$
declare
    esquema name;
begin
    for esquema in select nspname from pg_namespace
                    where (nspname like 'korva%' or nspname like 'pkg\_%') and nspname <> 'korva_versao' loop
        execute format('grant usage on schema %I to korva_user', esquema);
        execute format('grant select, insert, update, delete on all tables in schema %I to korva_user',
                       esquema);
        execute format('grant usage, select, update on all sequences in schema %I to korva_user', esquema);
        execute format('grant execute on all functions in schema %I to korva_user', esquema);
    end loop;
end $$;
-- Only the plant's owner moves the test clock.
revoke execute on function korva.definir_deslocamento_relogio(numeric) from public, korva_user;
-- The one-row source of every "select ... from dual" is everyone's, as in the original.
grant select on public.dual to public;
-- Session-private rows are reached only through their views, which show a session its own rows: the
-- tables beneath hold every workstation's rows (the host's connection parameters among them).
revoke all on korva.korva_session_dados, korva.clausula_in_dados, korva_fis.inconsistencia_contabilizacao_dados
    from korva_user;
-- The library reads which steps the plant holds; only plantdb/migrate writes them.
grant usage on schema korva_versao to korva_user;
grant select on korva_versao.passo to korva_user;
