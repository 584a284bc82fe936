#include "registros_producao.h"

#include "erros_producao.h"
#include "texto_registro.h"

#include "platform/db/query.h"
#include "platform/errors.h"
#include "platform/format.h"
#include "plugin/rotinas_banco.h"

namespace korva {

namespace {

double proximaChave(const char* sql, const char* campo) {
    db::Query q;
    q.setSql(QString::fromLatin1(sql));
    q.open();
    return q.fieldByName(QString::fromLatin1(campo)).asFloat();
}

const char* const kInsereProducaoAutomatica =
    "insert into korva_pcp.producao_automatica (id_producao_automatica, id_linha_producao, id_pre_etiqueta,"
    " id_lote_entrada, data_producao, data_criacao, usuario_criacao, string_plc, mensagem_erro, id_tabela_pcp)"
    " values (:id_producao_automatica, :id_linha_producao, :id_pre_etiqueta, :id_lote_entrada, :data_producao,"
    " korva.sysdate(), session_user, :string_plc, :mensagem_erro, :id_tabela_pcp)";

struct RegistroProducao {
    double id = 0;
    Variant linha, preEtiqueta, loteEntrada, dataProducao, stringPlc, mensagem, op;
};

// The width of the record's text columns.
constexpr qsizetype kTamanhoTexto = 4000;

// A device's text never fails the insert that records it.
Variant textoColuna(const Variant& v) {
    if (v.isEmptyOrNull()) return v;
    return textoGravavel(v.toString(), kTamanhoTexto);
}

double inserirRegistro(RegistroProducao r) {
    r.id = proximaChave(" select nextval('korva_pcp.sq_producao_automatica') id_producao_automatica from dual",
                        "ID_PRODUCAO_AUTOMATICA");
    db::Query q;
    q.setSql(QString::fromLatin1(kInsereProducaoAutomatica));
    q.setParam(QStringLiteral("id_producao_automatica"), r.id);
    q.setParam(QStringLiteral("id_linha_producao"), r.linha);
    q.setParam(QStringLiteral("id_pre_etiqueta"), r.preEtiqueta);
    q.setParam(QStringLiteral("id_lote_entrada"), r.loteEntrada);
    q.setParam(QStringLiteral("data_producao"), r.dataProducao);
    q.setParam(QStringLiteral("string_plc"), textoColuna(r.stringPlc));
    q.setParam(QStringLiteral("mensagem_erro"), textoColuna(r.mensagem));
    q.setParam(QStringLiteral("id_tabela_pcp"), r.op);
    q.execSql();
    return r.id;
}

// A pre-label number as the record's key; an unconvertible one is stored as null, never raised again
// (the exception record must not fail on the text that failed the box).
Variant chavePreEtiqueta(const QString& numero) {
    bool ok = false;
    const qint64 n = numero.trimmed().toLongLong(&ok);
    return ok ? Variant(std::int64_t(n)) : Variant::null();
}

Variant dataComoValor(const Variant& d) { return d.isEmptyOrNull() ? Variant::null() : d; }

// The box's pieces as the entry's quantity: none is null; a text that is not a number ends the run.
Variant pecasComoValor(const QString& pecas) {
    if (pecas.trimmed().isEmpty()) return Variant::null();
    bool ok = false;
    const int n = pecas.trimmed().toInt(&ok);
    if (!ok) throw Error(QStringLiteral("'%1' is not a valid integer value").arg(pecas));
    return n;
}

} // namespace

QString GerarNumeroCaixa(Ciclo& c) {
    QString codigoFabrica;
    try {
        db::Query q;
        q.setSql(QStringLiteral(" select /*PRG #8214*/         lp.codigo_fabrica    from korva_pcp.linha_producao lp"
                                "   where lp.id_linha_producao = :id_linha_producao "));
        q.setParam(QStringLiteral("id_linha_producao"), double(c.cx.vLinhaProducao));
        q.open();
        if (!q.isEmpty()) codigoFabrica = q.fieldByName(QStringLiteral("CODIGO_FABRICA")).asString();
    } catch (const Error&) {
        codigoFabrica.clear();
    }
    try {
        const Variant empresa = BuscarValorCampo(QStringLiteral("KORVA_PCP.LINHA_PRODUCAO"),
                                                 QStringLiteral("CODIGO_EMPRESA"),
                                                 QStringLiteral("ID_LINHA_PRODUCAO"), double(c.cx.vLinhaProducao));
        db::Query q;
        q.setSql(QStringLiteral(" select /*PRG #8214*/ p.*,         e.sif,         p.imprime_empresa"
                                "    from korva_pcp.parametro_numero_etiqueta p,         korva_fis.empresa e"
                                "   where p.codigo_empresa = e.codigo_empresa"
                                "      and e.codigo_empresa = :codigo_empresa "));
        q.setParam(QStringLiteral("codigo_empresa"), empresa);
        q.open();
        QString formato = q.isEmpty() ? QString() : q.fieldByName(QStringLiteral("FORMATO_NUMERO_CAIXA")).asString();
        if (formato.isEmpty()) formato = QStringLiteral("00000000");
        QString s = formatFloat(formato, ProximoValorSequence(QStringLiteral("KORVA_PCP.SQ_NUMERO_CAIXA")));
        if (!q.isEmpty() && q.fieldByName(QStringLiteral("IMPRIME_EMPRESA")).asFloat() == 1) {
            bool ok = false;
            const double codigo = codigoFabrica.trimmed().toDouble(&ok);
            if (!ok) throw Error(QStringLiteral("código de fábrica inválido"));
            s += formatFloat(QStringLiteral("000"), codigo);
        }
        return s;
    } catch (const DatabaseError&) {
        // A lost connection must end the run rather than produce an unnumbered box.
        throw;
    } catch (const Error&) {
        return QString();
    }
}

void VerificaQuantidadeProduzida(Ciclo& c) {
    const Variant item = c.cx.ordem.valor(QStringLiteral("ID_ITEM_TABELA_PCP"));
    const bool porUnidade = c.cx.detalhe.texto(QStringLiteral("TIPO_UNIDADE_MEDIDA")) == QLatin1String("U");
    db::Query q;
    q.setSql(QStringLiteral("select p.codigo_produto, coalesce(i.quantidade_produzir, 0) quantidade_produzir,"
                            " (select %1 from korva_pcp.lote_entrada l"
                            "   where l.id_item_tabela_pcp = i.id_item_tabela_pcp and l.producao = 1)"
                            " quantidade_produzida"
                            " from korva_pcp.item_tabela_pcp i"
                            " join korva_ven.produto p on p.sequencial_produto = i.sequencial_produto"
                            " where i.id_item_tabela_pcp = :id_item_tabela_pcp and p.codigo_produto = :codigo_produto")
                 .arg(porUnidade ? QLatin1String("count(*)") : QLatin1String("coalesce(sum(l.peso), 0)")));
    q.setParam(QStringLiteral("id_item_tabela_pcp"), item);
    q.setParam(QStringLiteral("codigo_produto"), c.cx.FCodigoProduto);
    q.open();
    if (q.isEmpty()) return;
    if (q.fieldByName(QStringLiteral("QUANTIDADE_PRODUZIR")).asFloat() >
        q.fieldByName(QStringLiteral("QUANTIDADE_PRODUZIDA")).asFloat())
        return;
    db::Query u;
    u.setSql(QStringLiteral(" update /*PRG# 4902*/ korva_pcp.item_tabela_pcp     set situacao = 'C' "
                            "  where id_item_tabela_pcp = :id_item_tabela_pcp "
                            "    and sequencial_produto = :sequencial_produto "));
    u.setParam(QStringLiteral("id_item_tabela_pcp"), item);
    u.setParam(QStringLiteral("sequencial_produto"), c.cx.FSequencialProduto.toDouble());
    u.execSql();
}

void GravarProducaoCaixa(Ciclo& c) {
    TCaixa& cx = c.cx;
    const Registro& par = c.ctx.parametros;
    const double idLote =
        proximaChave(" select nextval('korva_pcp.sq_lote_entrada') id_lote_entrada from dual", "ID_LOTE_ENTRADA");
    cx.v_especieMovimento =
        BuscarValorCampo(QStringLiteral("KORVA_MAT.TIPO_MOVIMENTACAO"), QStringLiteral("CODIGO_ESPECIE"),
                         QStringLiteral("CODIGO_TIPO_MOVIMENTACAO"), par.valor(QStringLiteral("PRODUCAO")))
            .toString();
    c.log(QStringLiteral("Gerando Numero Caixa"));
    cx.numeroCaixaGerado = GerarNumeroCaixa(c);
    c.log(QStringLiteral("Gerado Numero Caixa:") + cx.numeroCaixaGerado);

    db::Query q;
    q.setSql(QStringLiteral(
        "insert into korva_pcp.lote_entrada (id_lote_entrada, numero_caixa, data_producao, sequencial_produto,"
        " peso, tipo_movimento, especie_movimento, data_validade, quantidade, tipo_embalagem, tara_total,"
        " estorno, segunda_via, liberado, reprocessamento, reimpressao, producao, codigo_almoxarifado,"
        " tara_embalagem, tara_caixa, data_etiqueta, usuario_criacao, id_idioma, data_impressa, sexo, origem,"
        " nome_terminal, id_tabela_pcp, id_item_tabela_pcp, id_parametro_lote, id_linha_producao, codigo_sif,"
        " utiliza_processo_producao, peso_recipiente, qtde_vara, tara_total_vara, id_ordem_venda, data_abate,"
        " peso_padrao_real, id_processo)"
        " values (:id_lote_entrada, :numero_caixa, :data_producao, :sequencial_produto, :peso, :tipo_movimento,"
        " :especie_movimento, :data_validade, :quantidade, '1', :tara_total, 0, 0, 0, 0, 0, 1,"
        " :codigo_almoxarifado, :tara_embalagem, :tara_caixa, :data_etiqueta, session_user, :id_idioma,"
        " :data_impressa, :sexo, :origem, :nome_terminal, :id_tabela_pcp, :id_item_tabela_pcp,"
        " :id_parametro_lote, :id_linha_producao, :codigo_sif, 0, 0, 0, 0, :id_ordem_venda,"
        " CAST(:data_abate AS timestamp)::date, nullif(CAST(:peso_padrao_real AS numeric), 0),"
        " nullif(CAST(:id_processo AS numeric), 0))"));
    q.setParam(QStringLiteral("id_lote_entrada"), idLote);
    q.setParam(QStringLiteral("numero_caixa"), cx.numeroCaixaGerado);
    q.setParam(QStringLiteral("data_producao"), dataComoValor(cx.data_producao));
    q.setParam(QStringLiteral("sequencial_produto"), cx.FSequencialProduto.toDouble());
    q.setParam(QStringLiteral("peso"), cx.Peso_Gravar);
    q.setParam(QStringLiteral("tipo_movimento"), par.valor(QStringLiteral("PRODUCAO")));
    q.setParam(QStringLiteral("especie_movimento"), cx.v_especieMovimento);
    q.setParam(QStringLiteral("data_validade"), dataComoValor(cx.data_Validade));
    q.setParam(QStringLiteral("quantidade"), pecasComoValor(cx.FPecas));
    q.setParam(QStringLiteral("tara_total"), cx.p_tara);
    q.setParam(QStringLiteral("codigo_almoxarifado"), cx.codigo_almoxarifado);
    q.setParam(QStringLiteral("tara_embalagem"), cx.tara_embalagem);
    q.setParam(QStringLiteral("tara_caixa"), cx.peso_embalagem_externa);
    q.setParam(QStringLiteral("data_etiqueta"), DataHoraServidor());
    q.setParam(QStringLiteral("id_idioma"), cx.idioma_padrao);
    q.setParam(QStringLiteral("data_impressa"), dataComoValor(cx.data_impressa));
    q.setParam(QStringLiteral("sexo"), cx.sexo);
    q.setParam(QStringLiteral("origem"), c.estado.Origem);
    q.setParam(QStringLiteral("nome_terminal"), c.ctx.estacao);
    q.setParam(QStringLiteral("id_tabela_pcp"), cx.ordem.valor(QStringLiteral("ID_TABELA_PCP")));
    q.setParam(QStringLiteral("id_item_tabela_pcp"), cx.ordem.valor(QStringLiteral("ID_ITEM_TABELA_PCP")));
    q.setParam(QStringLiteral("id_parametro_lote"), cx.parametro_lote == 0 ? Variant::null() : Variant(cx.parametro_lote));
    q.setParam(QStringLiteral("id_linha_producao"), double(cx.vLinhaProducao));
    q.setParam(QStringLiteral("codigo_sif"), par.valor(QStringLiteral("SIF")));
    q.setParam(QStringLiteral("id_ordem_venda"), cx.detalhe.valor(QStringLiteral("ID_ORDEM_VENDA")));
    q.setParam(QStringLiteral("data_abate"), dataComoValor(cx.data_abate));
    q.setParam(QStringLiteral("peso_padrao_real"), cx.vPesoPadraoReal);
    q.setParam(QStringLiteral("id_processo"), cx.vIdProcesso);
    q.execSql();

    if (c.ctx.fornecedor != Fornecedor::Asuan) VerificaQuantidadeProduzida(c);

    RegistroProducao r;
    r.linha = double(cx.vLinhaProducao);
    r.preEtiqueta = chavePreEtiqueta(cx.FNumeroCaixa);
    r.loteEntrada = idLote;
    r.dataProducao = dataComoValor(cx.data_producao);
    r.stringPlc = cx.FRetorno;
    r.mensagem = QStringLiteral("Gerado Lote Entrada");
    r.op = cx.numero_op;
    inserirRegistro(r);
    // Known only once written; the caller resets it when the transaction does not commit.
    cx.vIdLoteEntrada = idLote;
}

double GravarRegistroErro(Ciclo& c, VarianteRegistro variante) {
    const TCaixa& cx = c.cx;
    RegistroProducao r;
    r.linha = double(cx.vLinhaProducao);
    // Before its pre-label named a line, a box belongs to the thread's line.
    if ((variante == VarianteRegistro::Ciclo || variante == VarianteRegistro::Excecao) &&
        cx.vLinhaProducao == 0)
        r.linha = double(c.ctx.idLinhaSelecionada);
    const bool semPreEtiqueta = cx.FNumeroCaixa.isEmpty() ||
                                (variante == VarianteRegistro::Ciclo && cx.vERRO == erros::ERROR_0004);
    r.preEtiqueta = semPreEtiqueta ? Variant::null() : chavePreEtiqueta(cx.FNumeroCaixa);
    r.loteEntrada = cx.vIdLoteEntrada > 0 ? Variant(cx.vIdLoteEntrada) : Variant::null();
    r.dataProducao = dataComoValor(cx.data_producao);
    r.stringPlc = cx.FRetorno;
    r.op = cx.numero_op;
    r.mensagem = cx.vERRO;
    return inserirRegistro(r);
}

double GravarRegistroErroPreparacao(int idLinha, const QString& mensagem) {
    RegistroProducao r;
    r.linha = double(idLinha);
    r.preEtiqueta = r.loteEntrada = r.dataProducao = r.stringPlc = r.op = Variant::null();
    r.mensagem = mensagem;
    return inserirRegistro(r);
}

} // namespace korva
