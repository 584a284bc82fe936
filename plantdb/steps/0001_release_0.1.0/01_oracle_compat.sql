-- The few Oracle built-ins the plant's statements use that PostgreSQL spells differently. They live in
-- public so that statements find them unqualified, as they found Oracle's.

create view public.dual as select 'X'::varchar(1) as dummy;

-- TRUNC(date): midnight of the same day.
create function public.trunc(valor timestamp) returns timestamp
    language sql immutable strict parallel safe
    return date_trunc('day', valor);

create function public.trunc(valor timestamptz) returns timestamp
    language sql stable strict parallel safe
    return date_trunc('day', valor::timestamp);

-- TO_CHAR(number, format, 'NLS_NUMERIC_CHARACTERS=''dg''') : D and G of the format take the decimal and
-- group characters given, whatever the session's locale. Like Oracle's, the result keeps the leading
-- position reserved for the sign ("990D000" of 1.5 is "   1,500").
create function public.to_char(valor numeric, formato text, nls text) returns text
    language plpgsql immutable parallel safe as $$
declare
    caracteres text[] := regexp_match(nls, 'nls_numeric_characters\s*=\s*''(.)(.)''', 'i');
begin
    if caracteres is null or formato !~* '[dg]' then
        return pg_catalog.to_char(valor, formato);
    end if;
    return translate(pg_catalog.to_char(valor, translate(formato, 'DdGg', '..,,')), '.,',
                     caracteres[1] || caracteres[2]);
end $$;

create function public.to_char(valor integer, formato text, nls text) returns text
    language sql immutable parallel safe
    return public.to_char(valor::numeric, formato, nls);

create function public.to_char(valor bigint, formato text, nls text) returns text
    language sql immutable parallel safe
    return public.to_char(valor::numeric, formato, nls);

create function public.to_char(valor double precision, formato text, nls text) returns text
    language sql immutable parallel safe
    return public.to_char(valor::numeric, formato, nls);

-- A stored label statement may hand over a number as text; Oracle converted it implicitly.
create function public.to_char(valor text, formato text, nls text) returns text
    language sql immutable parallel safe
    return public.to_char(nullif(trim(valor), '')::numeric, formato, nls);

-- Dates ignore the NLS argument (only numeric characters are ever passed).
create function public.to_char(valor timestamp, formato text, nls text) returns text
    language sql stable parallel safe
    return pg_catalog.to_char(valor, formato);
