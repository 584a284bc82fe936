-- The error window's accounting reset in one statement, so the pending inconsistencies and the
-- session's list are emptied together or not at all.
create function korva_fis.zerar_inconsistencias_contabilizacao() returns void
    language sql
    begin atomic
        select pkg_inconsistencia_contabil.zera_inconsistencia();
        delete from korva_fis.inconsistencia_contabilizacao;
    end;
