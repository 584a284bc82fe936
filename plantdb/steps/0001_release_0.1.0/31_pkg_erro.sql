-- The operator's wording for a raw error: the first known error text (korva.mensagem_erro, matched
-- without regard to case anywhere in the raw text) gives its message; an unknown error keeps its text.
create function pkg_erro.mensagem_erro(p_mensagem text) returns text
    language sql stable
    return coalesce((select m.mensagem
                       from korva.mensagem_erro m
                      where strpos(lower(p_mensagem), lower(m.texto_erro)) > 0
                      order by m.id_mensagem_erro
                      limit 1),
                    p_mensagem);
