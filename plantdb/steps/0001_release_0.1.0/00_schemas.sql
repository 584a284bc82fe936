-- The plant's schemas, and one schema per server package (a package's routines are the functions of
-- its schema; its variables are session settings named after it).
create schema korva;
create schema korva_fis;
create schema korva_mat;
create schema korva_ven;
create schema korva_pec;
create schema korva_pcp;

create schema pkg_korva;
create schema pkg_erro;
create schema pkg_inconsistencia_contabil;
create schema pkg_layout_exp;
create schema pkg_historico_horas_tabela_pcp;
create schema pkg_linha_producao;
create schema pkg_lote_separacao;
create schema pkg_parametro_balanca_item;
create schema pkg_lote_entrada;
create schema pkg_conta_corrente_lote;
