-- Records when a label layout was last used; an unknown layout changes nothing.
create function pkg_layout_exp.setar_data_utilizacao(p_id_layout_exp numeric) returns void
    language sql
    begin atomic
        update korva_ven.layout_exp set data_utilizacao = korva.sysdate()
         where id_layout_exp = p_id_layout_exp;
    end;
