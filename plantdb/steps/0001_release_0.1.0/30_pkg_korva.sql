-- The session's company (package variable pkg_korva.v_empresa, private to the session).
create function pkg_korva.set_empresa(p_empresa numeric) returns void
    language sql
    begin atomic
        select set_config('pkg_korva.v_empresa', trim_scale(p_empresa)::text, false);
    end;

-- Null until set_empresa has run in this session, as an uninitialised package variable.
create function pkg_korva.get_empresa() returns numeric
    language sql stable
    return nullif(current_setting('pkg_korva.v_empresa', true), '')::numeric;

-- The session's national-language settings: dates are read day first (dd/mm/yyyy) and written ISO.
create function korva.set_nls_parameters() returns void
    language sql
    begin atomic
        select set_config('datestyle', 'ISO, DMY', false);
    end;
