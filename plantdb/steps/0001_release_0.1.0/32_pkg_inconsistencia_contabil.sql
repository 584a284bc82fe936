-- Copies the inconsistencies pending for the connected user into this session's list.
create function pkg_inconsistencia_contabil.grava_inconsistencia() returns void
    language sql
    begin atomic
        insert into korva_fis.inconsistencia_contabilizacao
               (codigo_empresa, data, chave, especie, documento, descricao_erro)
        select codigo_empresa, data, chave, especie, documento, descricao_erro
          from korva_fis.inconsistencia_pendente
         where usuario = session_user;
    end;

-- The user has seen them: they are no longer pending.
create function pkg_inconsistencia_contabil.zera_inconsistencia() returns void
    language sql
    begin atomic
        delete from korva_fis.inconsistencia_pendente where usuario = session_user;
    end;
