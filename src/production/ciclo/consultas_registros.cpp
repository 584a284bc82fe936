/*
 * Builds the SQL that stores a box as a production entry together with its success record, and
 * runs the small lookups for its movement kind, numbering parameters, box number and record key.
 * The two insert texts are only handed out here; the caller binds their parameters and opens them.
 * The constants are assembled when the program loads, in the order written, so a text must stay
 * below those it is built from. Numbers and keys come from database sequences, so stations drawing
 * at the same moment get different values.
 */
#include "consultas_registros.h"

#include "platform/db/query.h"

namespace korva::consultas {

namespace {

// Both inserts into producao_automatica take this list, and their values match it by position. A
// column added or moved here must change in the same place of both values lists, or data lands in
// the wrong column.
const QString kColunasRegistro = QStringLiteral(
    "id_producao_automatica, id_linha_producao, id_pre_etiqueta, id_lote_entrada, data_producao, data_criacao,"
    " usuario_criacao, string_plc, mensagem_erro, id_tabela_pcp");

// The arg call puts in the columns and turns %2 into a new %1, the gap after the entrada step that
// SqlEntradaComRegistro fills with nothing or with a further step. The nullif calls store 0 as
// null, so an id_processo of 0 is kept as no process while 12 stays 12.
const QString kEntradaComRegistro = QStringLiteral(R"(
with entrada as (
insert into korva_pcp.lote_entrada (id_lote_entrada, numero_caixa, data_producao, sequencial_produto,
       peso, tipo_movimento, especie_movimento, data_validade, quantidade, tipo_embalagem, tara_total,
       estorno, segunda_via, liberado, reprocessamento, reimpressao, producao, codigo_almoxarifado,
       tara_embalagem, tara_caixa, data_etiqueta, usuario_criacao, id_idioma, data_impressa, sexo, origem,
       nome_terminal, id_tabela_pcp, id_item_tabela_pcp, id_parametro_lote, id_linha_producao, codigo_sif,
       utiliza_processo_producao, peso_recipiente, qtde_vara, tara_total_vara, id_ordem_venda, data_abate,
       peso_padrao_real, id_processo, id_linha_execucao)
values (nextval('korva_pcp.sq_lote_entrada'), :numero_caixa, :data_producao, :sequencial_produto, :peso,
        :tipo_movimento, :especie_movimento, :data_validade, :quantidade, '1', :tara_total, 0, 0, 0, 0, 0, 1,
        :codigo_almoxarifado, :tara_embalagem, :tara_caixa, :data_etiqueta, session_user, :id_idioma,
        :data_impressa, :sexo, :origem, :nome_terminal, :id_tabela_pcp, :id_item_tabela_pcp,
        :id_parametro_lote, :id_linha_producao, :codigo_sif, 0, 0, 0, 0, :id_ordem_venda,
        cast(:data_abate as timestamp)::date, nullif(cast(:peso_padrao_real as numeric), 0),
        nullif(cast(:id_processo as numeric), 0), nullif(cast(:id_linha_execucao as numeric), 0))
returning id_lote_entrada, id_item_tabela_pcp, peso, producao)%2
insert into korva_pcp.producao_automatica (%1)
values (nextval('korva_pcp.sq_producao_automatica'), :registro_id_linha_producao, :registro_id_pre_etiqueta,
        (select id_lote_entrada from entrada), :registro_data_producao, korva.sysdate(), session_user,
        :registro_string_plc, :registro_mensagem_erro, :registro_id_tabela_pcp)
returning id_lote_entrada)")
                                        .arg(kColunasRegistro, QStringLiteral("%1"));

// A key drawn beforehand makes the insert one that can be sent again: a record already committed stays
// the only one.
const QString kRegistroProducao = QStringLiteral(R"(
insert into korva_pcp.producao_automatica (%1)
values (coalesce(cast(:id_producao_automatica as numeric), nextval('korva_pcp.sq_producao_automatica')),
        :id_linha_producao, :id_pre_etiqueta, :id_lote_entrada,
        :data_producao, korva.sysdate(), session_user, :string_plc, :mensagem_erro, :id_tabela_pcp)
on conflict (id_producao_automatica) do nothing
returning id_producao_automatica)")
                                      .arg(kColunasRegistro);

// The statement's own entry is not in its snapshot of lote_entrada: it is counted from the insert.
const QString kFecharItemProduzido = QStringLiteral(R"(,
fechamento as (
update korva_pcp.item_tabela_pcp i set situacao = 'C'
 where i.id_item_tabela_pcp = :id_item_tabela_pcp and i.sequencial_produto = :sequencial_produto
   and exists (select 1 from korva_ven.produto p
                where p.sequencial_produto = i.sequencial_produto
                  and p.codigo_produto = cast(:codigo_produto as varchar))
   and coalesce(i.quantidade_produzir, 0) <= (select %1
                                                from (select l.peso from korva_pcp.lote_entrada l
                                                       where l.id_item_tabela_pcp = i.id_item_tabela_pcp
                                                         and l.producao = 1
                                                      union all
                                                      select e.peso from entrada e
                                                       where e.id_item_tabela_pcp = i.id_item_tabela_pcp
                                                         and e.producao = 1) l)
returning i.id_item_tabela_pcp))");

const QString kEspecieMovimento = QStringLiteral(
    "select t.codigo_especie from korva_mat.tipo_movimentacao t where t.codigo_tipo_movimentacao = :codigo");

const QString kNumeracaoCaixa = QStringLiteral(R"(
select p.*, e.sif, p.imprime_empresa
  from korva_pcp.parametro_numero_etiqueta p join korva_fis.empresa e on e.codigo_empresa = p.codigo_empresa
 where e.codigo_empresa = :codigo_empresa)");

const QString kProximoNumeroCaixa = QStringLiteral("select nextval('korva_pcp.sq_numero_caixa') numero");

const QString kProximoIdRegistro = QStringLiteral("select nextval('korva_pcp.sq_producao_automatica') id");

} // namespace

// The closing variants add the parameter :codigo_produto, which the text for Nenhum does not have.
// Being one statement, the entry, the record and the closing are stored together or not at all.
QString SqlEntradaComRegistro(FechamentoItem fechamento) {
    switch (fechamento) {
    case FechamentoItem::Nenhum:
        return kEntradaComRegistro.arg(QString());
    case FechamentoItem::PorUnidade:
        // With 100 to produce, 99 earlier entries and this one, the test is 100 <= 100 and the
        // item becomes C. A null quantity counts as 0, so the first entry closes it.
        return kEntradaComRegistro.arg(kFecharItemProduzido.arg(QLatin1String("count(*)")));
    case FechamentoItem::PorPeso:
        // With 500 to produce, 480.5 already entered and a box of 20, the test 500 <= 500.5 closes
        // the item.
        return kEntradaComRegistro.arg(kFecharItemProduzido.arg(QLatin1String("coalesce(sum(l.peso), 0)")));
    }
    return kEntradaComRegistro.arg(QString());
}
// A null :id_producao_automatica draws the key in the insert. With a key from ProximoIdRegistro,
// sending the insert again adds nothing and returns no row, so an empty result then means the
// record was already there.
QString SqlRegistroProducao() {
    return kRegistroProducao;
}

Variant EspecieMovimento(const Variant& codigoTipoMovimentacao) {
    db::Query q;
    q.setSql(kEspecieMovimento);
    q.setParam(QStringLiteral("codigo"), codigoTipoMovimentacao);
    q.open();
    return q.isEmpty() ? Variant::null() : q.field(0).value();
}

Registro NumeracaoCaixa(double codigoEmpresa) {
    db::Query q;
    q.setSql(kNumeracaoCaixa);
    q.setParam(QStringLiteral("codigo_empresa"), codigoEmpresa);
    q.open();
    return Registro::daLinhaAtual(q);
}

db::Query consultaProximoNumeroCaixa() {
    db::Query q;
    q.setSql(kProximoNumeroCaixa);
    return q;
}

// A number drawn stays used even when the transaction around it rolls back, so box numbers can
// have gaps.
double ProximoNumeroCaixa() {
    db::Query q = consultaProximoNumeroCaixa();
    q.open();
    return q.fieldByName(QStringLiteral("NUMERO")).asFloat();
}

double ProximoIdRegistro() {
    db::Query q;
    q.setSql(kProximoIdRegistro);
    q.open();
    return q.fieldByName(QStringLiteral("ID")).asFloat();
}

// The three closing variants are listed apart because each is a different text with its own plan.
std::vector<ConsultaNomeada> consultasDosRegistros() {
    return {
        {"entrada e registro", SqlEntradaComRegistro(FechamentoItem::Nenhum)},
        {"entrada, registro e fechamento do item por unidade",
         SqlEntradaComRegistro(FechamentoItem::PorUnidade)},
        {"entrada, registro e fechamento do item por peso", SqlEntradaComRegistro(FechamentoItem::PorPeso)},
        {"registro", kRegistroProducao},
        {"especie do movimento", kEspecieMovimento},
        {"numeracao das caixas", kNumeracaoCaixa},
        {"numero da caixa", kProximoNumeroCaixa},
        {"chave do registro", kProximoIdRegistro}};
}

} // namespace korva::consultas
