-- The printed name of a separation lot, from the destination's pattern. Markers: {DD} {MM} {AA} {AAAA}
-- (lot date), {PRODUTO} (product code), {SEQ} (lot number, three digits). Without a pattern:
-- "AAMMDD-PRODUTO-SEQ". Missing values leave their markers empty; it never fails.
create function pkg_lote_separacao.etiqueta_lote(p_data_lote timestamp, p_codigo_produto text,
                                                 p_sequencia_lote numeric, p_formatacao_lote text)
    returns text
    language sql stable
    return replace(replace(replace(replace(replace(replace(
               coalesce(nullif(trim(p_formatacao_lote), ''), '{AA}{MM}{DD}-{PRODUTO}-{SEQ}'),
               '{AAAA}', coalesce(to_char(p_data_lote, 'YYYY'), '')),
               '{AA}', coalesce(to_char(p_data_lote, 'YY'), '')),
               '{MM}', coalesce(to_char(p_data_lote, 'MM'), '')),
               '{DD}', coalesce(to_char(p_data_lote, 'DD'), '')),
               '{PRODUTO}', coalesce(trim(p_codigo_produto), '')),
               '{SEQ}', coalesce(lpad(trunc(p_sequencia_lote)::text, 3, '0'), ''));
