-- Keeps the serial port found for a scale, so the next load of the station's parameters uses it.
create function pkg_parametro_balanca_item.setar_porta_serial_balanca(p_id_parametro_balanca_item numeric,
                                                                      p_porta text) returns void
    language sql
    begin atomic
        update korva_pcp.parametro_balanca_item
           set porta = p_porta
         where id_parametro_balanca_item = p_id_parametro_balanca_item;
    end;
