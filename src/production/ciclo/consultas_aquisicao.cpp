/*
 * Holds the queries that take a box from its pre-label to its production line: finding the
 * pre-label by number or alphanumeric id, locking it, checking whether it already produced an
 * entry, and reading the line's settings. Results come back as a Registro of the current row. The
 * lock and the check belong together in that order, within one transaction, so that two stations
 * cannot both find the same box unproduced. Two queries are also offered unopened, for a caller
 * that runs them itself.
 */
#include "consultas_aquisicao.h"

#include "platform/db/query.h"

namespace korva::consultas {

namespace {

// Runs a statement with a single bound parameter and returns its first row; further rows are
// ignored. When nothing matches, the record answers true to vazio(), which caixaJaProduzida relies
// on.
Registro primeiraLinha(const QString& sql, const QString& parametro, const Variant& valor,
                       const QString& conexao = QStringLiteral("Data_Base")) {
    db::Query q(conexao);
    q.setSql(sql);
    q.setParam(parametro, valor);
    q.open();
    return Registro::daLinhaAtual(q);
}

// Must stay above the two constants built from it, because objects at namespace scope are
// initialized in the order of their definition within a source file. The space at the end
// separates the last column from the "from" that follows.
const QString kColunasPreEtiqueta =
    QStringLiteral("select pe.id_pre_etiqueta, pe.id_linha_producao, pe.amostra, pe.data_coleta_amostra ");

const QString kPreEtiquetaPorNumero =
    kColunasPreEtiqueta +
    QStringLiteral("from korva_pcp.pre_etiqueta pe where pe.id_pre_etiqueta = :id_pre_etiqueta");
const QString kPreEtiquetaPorIdAlfa =
    kColunasPreEtiqueta +
    QStringLiteral("from korva_pcp.pre_etiqueta pe where pe.id_alfa = :vIdAlfanumerico");

// Runs after the pre-label's lock, so its snapshot holds what the station that had it committed. The
// plant clock comes with it (korva_pcp.parametros of the window's line's company, else the pre-label's).
const QString kPreEtiquetaDaCaixa = QStringLiteral(R"(
select case when exists (select 1 from korva_pcp.producao_automatica pa
                          where pa.id_pre_etiqueta = :numero and pa.id_lote_entrada is not null)
            then 1 else 0 end ja_produzida,
       pe.id_pre_etiqueta, pe.id_linha_producao, pe.amostra, pe.data_coleta_amostra, l.codigo_empresa,
       korva.sysdate() agora, to_char(korva.sysdate(), 'HH24:MI') hora_transacao,
       (select to_char(p.hora_inicio_dia, 'HH24:MI') from korva_pcp.parametros p
         where p.codigo_empresa = coalesce(nullif(cast(:codigo_empresa_janela as numeric), 0), l.codigo_empresa))
           hora_inicio_dia
  from (select 1) um
       left join (korva_pcp.pre_etiqueta pe
                  join korva_pcp.linha_producao l on l.id_linha_producao = pe.id_linha_producao)
              on pe.id_pre_etiqueta = :id_pre_etiqueta)");

// Locks the pre-label's row alone, without its line, so boxes of the same line do not wait for
// each other here.
const QString kBloquearPreEtiqueta =
    QStringLiteral("select pe.id_pre_etiqueta from korva_pcp.pre_etiqueta pe where pe.id_pre_etiqueta = "
                   ":id_pre_etiqueta for update");

} // namespace

Registro preEtiquetaPorNumero(double idPreEtiqueta) {
    return primeiraLinha(kPreEtiquetaPorNumero, QStringLiteral("id_pre_etiqueta"), idPreEtiqueta);
}

Registro preEtiquetaPorIdAlfa(const QString& idAlfanumerico) {
    return primeiraLinha(kPreEtiquetaPorIdAlfa, QStringLiteral("vIdAlfanumerico"), idAlfanumerico);
}

// The inner join leaves the record empty when the pre-label has no matching line, not just when
// the pre-label itself is missing.
Registro preEtiquetaComEmpresa(double idPreEtiqueta) {
    return primeiraLinha(QStringLiteral("select pe.id_pre_etiqueta, pe.id_linha_producao, pe.amostra, "
                                        "       pe.data_coleta_amostra, l.codigo_empresa "
                                        "  from korva_pcp.pre_etiqueta pe, korva_pcp.linha_producao l "
                                        " where l.id_linha_producao = pe.id_linha_producao "
                                        "   and pe.id_pre_etiqueta = :id_pre_etiqueta"),
                         QStringLiteral("id_pre_etiqueta"), idPreEtiqueta);
}

// The query is returned with its parameter set but not opened; no lock is held until the caller
// opens it.
db::Query consultaBloqueioPreEtiqueta(double idPreEtiqueta, const QString& conexao) {
    db::Query q(conexao);
    q.setSql(kBloquearPreEtiqueta);
    q.setParam(QStringLiteral("id_pre_etiqueta"), idPreEtiqueta);
    return q;
}

// Opening the query takes the lock, and the row it returns is not needed. PostgreSQL holds the
// lock until the transaction ends, so the caller needs one open on the same connection, and the
// check that follows must run there too. A number with no pre-label locks nothing.
void bloquearPreEtiqueta(double idPreEtiqueta, const QString& conexao) {
    // A statement of its own: the check that follows must take its snapshot after the wait, to see
    // what the station that held the lock committed.
    consultaBloqueioPreEtiqueta(idPreEtiqueta, conexao).open();
}

// The statement starts from a one-row select and left joins the pre-label, so a row with the clock
// and JA_PRODUZIDA comes back even for an unknown pre-label. Test ID_PRE_ETIQUETA for null to
// detect that case; an empty record is not the sign.
Registro preEtiquetaDaCaixa(double numero, const Variant& idPreEtiqueta, double codigoEmpresaJanela) {
    db::Query q = consultaPreEtiquetaDaCaixa(numero, idPreEtiqueta, codigoEmpresaJanela);
    q.open();
    return Registro::daLinhaAtual(q);
}

// The two identifiers serve different parts: numero drives the check for an existing entry, while
// idPreEtiqueta selects the pre-label and may be null, which leaves the pre-label and line columns
// null.
db::Query consultaPreEtiquetaDaCaixa(double numero, const Variant& idPreEtiqueta,
                                     double codigoEmpresaJanela) {
    db::Query q;
    q.setSql(kPreEtiquetaDaCaixa);
    // Zero means the window's line has no company: nullif turns it to null and coalesce then takes
    // the company of the pre-label's line. With 0 and a line of company 7 the day's start is read
    // for 7; with 3 it is read for 3.
    q.setParam(QStringLiteral("codigo_empresa_janela"), codigoEmpresaJanela);
    q.setParam(QStringLiteral("numero"), numero);
    q.setParam(QStringLiteral("id_pre_etiqueta"), idPreEtiqueta);
    return q;
}

// A production record without an entry does not count, so a box that was recorded but never
// entered can still be produced.
bool caixaJaProduzida(double idPreEtiqueta, const QString& conexao) {
    return !primeiraLinha(QStringLiteral("select id_lote_entrada from korva_pcp.producao_automatica "
                                         " where id_pre_etiqueta = :id_pre_etiqueta "
                                         "   and id_lote_entrada is not null"),
                          QStringLiteral("id_pre_etiqueta"), idPreEtiqueta, conexao)
                .vazio();
}

// Finds the entry a station already made for the same pre-label and the identical record text, so
// a repeated message can be told from a new box. Cancelled entries are left out, a null cancelado
// counting as not cancelled. If several match, the lowest production record id wins. ETIQUETADA is
// a count of printed labels, where 0 means none was recorded.
Registro entradaDoReenvio(double idPreEtiqueta, const QString& registro, const QString& estacao,
                          double linhaExecucao) {
    db::Query q;
    q.setSql(
        QStringLiteral("select pa.id_lote_entrada, le.numero_caixa,"
                       "       le.id_tabela_pcp, le.id_item_tabela_pcp, le.peso, le.peso_padrao_real,"
                       "       (select count(*) from korva_pcp.etiqueta_caixa_impressa e"
                       "         where e.id_lote_entrada = pa.id_lote_entrada) as etiquetada"
                       "  from korva_pcp.producao_automatica pa"
                       "  join korva_pcp.lote_entrada le on le.id_lote_entrada = pa.id_lote_entrada"
                       " where pa.id_pre_etiqueta = :id_pre_etiqueta and pa.string_plc = :registro"
                       "   and le.nome_terminal = :estacao and coalesce(le.cancelado, 0) = 0"
                       "   and le.id_linha_execucao is not distinct from nullif(cast(:linha as numeric), 0)"
                       " order by pa.id_producao_automatica limit 1"));
    q.setParam(QStringLiteral("id_pre_etiqueta"), idPreEtiqueta);
    q.setParam(QStringLiteral("registro"), registro);
    q.setParam(QStringLiteral("estacao"), estacao);
    q.setParam(QStringLiteral("linha"), linhaExecucao);
    q.open();
    return Registro::daLinhaAtual(q);
}

QString SqlLinhaProducao() {
    // The user's assignment is matched on the line itself, as the window's line list does: a pre-label
    // of a line the user does not run is not this station's box.
    return QStringLiteral(
        "select l.id_linha_producao, l.codigo_empresa, l.descricao, l.codigo_almoxarifado_producao, "
        "       l.fornecedor_esteira_automat, l.utiliza_esteira_automatizada, l.id_layout_pre_etq_produto, "
        "       l.id_layout_pre_etq_quantidade, l.tipo_processo, l.codigo_fabrica, "
        "       l.desativar_controle_pc_produz, l.permite_selecionar_op, l.lote_abate_etiqueta_op_destino, "
        "       l.informar_qtde_pecas, l.possui_etapas_producao, l.localiza_op_said_prod_codbarra, "
        "       l.identifica_produto_produzir, l.permite_alt_dt_impres_sd_prd, "
        "       l.id_layout_etq_entrada_desossa, l.id_layout_pre_etq_erro, l.imprime_etiqueta_erro, "
        "       l.timeout_pesagem, l.host_automatizacao, l.port_automatizacao "
        "  from korva_pcp.linha_producao l "
        "  join korva_fis.empresa e on e.codigo_empresa = l.codigo_empresa "
        "  join korva_pcp.usuario_linha_producao u on u.id_linha_producao = l.id_linha_producao "
        " where l.codigo_empresa in (select codigo_empresa from korva.empresas_permitidas) "
        "   and l.ativa = 1 "
        "   and l.utiliza_esteira_automatizada = 1 "
        "   and u.usuario = trim(session_user) "
        "   and l.id_linha_producao = :id_linha_producao");
}

// An empty record does not prove the line is missing: it also results when the line is inactive,
// is not automated, belongs to a company outside the permitted ones or is not assigned to the
// session's user.
Registro linhaProducao(double idLinhaProducao) {
    return primeiraLinha(SqlLinhaProducao(), QStringLiteral("id_linha_producao"), idLinhaProducao);
}

// Pairs a readable name with the very texts the functions above run, so a change to one of these
// statements shows up here without a second edit. A new shared statement has to be added by hand.
std::vector<ConsultaNomeada> consultasDaAquisicao() {
    return {{"pre-etiqueta do leitor", kPreEtiquetaPorNumero},
            {"pre-etiqueta do Aplipack", kPreEtiquetaPorIdAlfa},
            {"bloqueio da pre-etiqueta", kBloquearPreEtiqueta},
            {"pre-etiqueta da caixa", kPreEtiquetaDaCaixa},
            {"Q_LinhaProducao", SqlLinhaProducao()}};
}

} // namespace korva::consultas
