-- The session key read the backend's start time as the plant's owner, and PostgreSQL shows it only for
-- the owner's own sessions: a workstation logging in as another role (as a plant's do) got a null key,
-- so it could write no session-private row. The key is now the backend pid and a random value drawn once
-- per session, kept in the session's setting korva.sessao; a later session that gets the same pid draws
-- its own, and a key naming another pid is never taken.
create or replace function korva.sessao_atual() returns text
    language plpgsql stable parallel unsafe set search_path = pg_catalog as $$
declare
    chave text := current_setting('korva.sessao', true);
begin
    if chave is null or split_part(chave, '@', 1) <> pg_backend_pid()::text then
        chave := pg_backend_pid()::text || '@' || gen_random_uuid()::text;
        perform set_config('korva.sessao', chave, false);
    end if;
    return chave;
end $$;
