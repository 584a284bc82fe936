-- The server clock of the plant. Every production date comes from korva.sysdate(); a test plant moves
-- it with korva.definir_deslocamento_relogio so that the clock rules can be exercised.

create table korva.relogio (
    id                    numeric(1) primary key default 1 check (id = 1),
    deslocamento_segundos numeric not null default 0
);
insert into korva.relogio default values;

-- Oracle's SYSDATE: local date and time to the second, constant within a statement.
create function korva.sysdate() returns timestamp
    language sql stable parallel safe
    return date_trunc('second', localtimestamp
                                + make_interval(secs => coalesce((select deslocamento_segundos from korva.relogio),
                                                                 0)::float8));

create function korva.definir_deslocamento_relogio(segundos numeric) returns void
    language sql
    begin atomic
        update korva.relogio set deslocamento_segundos = coalesce(segundos, 0);
    end;
