#include "registros_producao.h"

#include "constantes_execucao.h"
#include "consultas_registros.h"
#include "erros_producao.h"
#include "ordem_produto.h"
#include "texto_registro.h"

#include "platform/db/database.h"
#include "platform/db/query.h"
#include "platform/db/transaction.h"
#include "platform/errors.h"
#include "platform/format.h"
#include "weighing/texto_numerico.h"

namespace korva {

namespace {

struct RegistroProducao {
    Variant chave = Variant::null(), linha, preEtiqueta, loteEntrada, dataProducao, stringPlc, mensagem, op;
};

// The width of the record's text columns.
constexpr qsizetype kTamanhoTexto = 4000;

// A device's text never fails the insert that records it.
Variant textoColuna(const Variant& v) {
    if (v.isEmptyOrNull()) return v;
    return textoGravavel(v.toString(), kTamanhoTexto);
}

// Runs the box's last statement, with the transaction's COMMIT when one is given; `lidas` reads what it
// returned as soon as it came, before a COMMIT whose reply was lost is thrown.
template <class Leitura> void executarUltimo(db::Query& q, db::Transaction* confirmar, Leitura&& lidas) {
    if (!confirmar) {
        q.open();
        lidas();
        return;
    }
    db::Result r;
    try {
        confirmar->commit(q.statement(), r);
    } catch (...) {
        if (!r.columns.isEmpty()) {
            q.adopt(std::move(r));
            lidas();
        }
        throw;
    }
    q.adopt(std::move(r));
    lidas();
}

db::Query consultaRegistro(const RegistroProducao& r) {
    db::Query q;
    q.setSql(consultas::SqlRegistroProducao());
    q.setParam(QStringLiteral("id_producao_automatica"), r.chave);
    q.setParam(QStringLiteral("id_linha_producao"), r.linha);
    q.setParam(QStringLiteral("id_pre_etiqueta"), r.preEtiqueta);
    q.setParam(QStringLiteral("id_lote_entrada"), r.loteEntrada);
    q.setParam(QStringLiteral("data_producao"), r.dataProducao);
    q.setParam(QStringLiteral("string_plc"), textoColuna(r.stringPlc));
    q.setParam(QStringLiteral("mensagem_erro"), textoColuna(r.mensagem));
    q.setParam(QStringLiteral("id_tabela_pcp"), r.op);
    return q;
}

double inserirRegistro(const RegistroProducao& r) {
    db::Query q = consultaRegistro(r);
    q.open();
    // Sent again with its key: the record committed by the first send is the one.
    if (!r.chave.isNull()) return r.chave.toDouble();
    return q.fieldByName(QStringLiteral("ID_PRODUCAO_AUTOMATICA")).asFloat();
}

// A pre-label number as the record's key when the whole field is digits; anything else is stored as
// null, never raised again (the exception record must not fail on the text that failed the box), and
// never read as the number its first digits make (a NUL ends the conversion of the digits before it).
Variant chavePreEtiqueta(const QString& numero) {
    const QString t = numero.trimmed();
    if (t.isEmpty() || SomenteNumeros(t) != t) return Variant::null();
    bool ok = false;
    const qint64 n = t.toLongLong(&ok);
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
    // The line's factory and company come with its row; the company's number format is read once per run.
    const Registro& linha = linhaDaExecucao(c, c.cx.vLinhaProducao);
    const QString codigoFabrica = linha.texto(QStringLiteral("CODIGO_FABRICA"));
    try {
        const Registro& numeracao = numeracaoCaixa(c, linha.numero(QStringLiteral("CODIGO_EMPRESA")));
        QString formato = numeracao.texto(QStringLiteral("FORMATO_NUMERO_CAIXA"));
        if (formato.isEmpty()) formato = QStringLiteral("00000000");
        // A number drawn ahead with the box's first reads, else one drawn now.
        const double numero =
            c.estado.numeroCaixaReservado ? *c.estado.numeroCaixaReservado : consultas::ProximoNumeroCaixa();
        c.estado.numeroCaixaReservado.reset();
        QString s = formatFloat(formato, numero);
        if (numeracao.numero(QStringLiteral("IMPRIME_EMPRESA")) == 1) {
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

void GravarProducaoCaixa(Ciclo& c, db::Transaction* confirmar) {
    TCaixa& cx = c.cx;
    const Registro& par = c.ctx.parametros;
    cx.v_especieMovimento = especieProducao(c);
    c.log(QStringLiteral("Gerando Numero Caixa"));
    cx.numeroCaixaGerado = GerarNumeroCaixa(c);
    c.log(QStringLiteral("Gerado Numero Caixa:") + cx.numeroCaixaGerado);

    // Asuan lines leave the item open.
    consultas::FechamentoItem fechamento = consultas::FechamentoItem::Nenhum;
    if (c.ctx.fornecedor != Fornecedor::Asuan)
        fechamento = cx.detalhe.texto(QStringLiteral("TIPO_UNIDADE_MEDIDA")) == QLatin1String("U")
                         ? consultas::FechamentoItem::PorUnidade
                         : consultas::FechamentoItem::PorPeso;
    db::Query q;
    q.setSql(consultas::SqlEntradaComRegistro(fechamento));
    if (fechamento != consultas::FechamentoItem::Nenhum)
        q.setParam(QStringLiteral("codigo_produto"), cx.FCodigoProduto);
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
    q.setParam(QStringLiteral("data_etiqueta"), relogioDaCaixa(c).agora);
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
    q.setParam(QStringLiteral("id_linha_execucao"), double(c.ctx.idLinhaSelecionada));
    q.setParam(QStringLiteral("registro_id_linha_producao"), double(cx.vLinhaProducao));
    q.setParam(QStringLiteral("registro_id_pre_etiqueta"), chavePreEtiqueta(cx.FNumeroCaixa));
    q.setParam(QStringLiteral("registro_data_producao"), dataComoValor(cx.data_producao));
    q.setParam(QStringLiteral("registro_string_plc"), textoColuna(cx.FRetorno));
    q.setParam(QStringLiteral("registro_mensagem_erro"), QStringLiteral("Gerado Lote Entrada"));
    q.setParam(QStringLiteral("registro_id_tabela_pcp"), cx.numero_op);
    // Known only once written; the caller resets it when the transaction does not commit.
    executarUltimo(q, confirmar,
                   [&] { cx.vIdLoteEntrada = q.fieldByName(QStringLiteral("ID_LOTE_ENTRADA")).asFloat(); });
}

namespace {

RegistroProducao registroDoErro(const Ciclo& c, VarianteRegistro variante, double chave) {
    const TCaixa& cx = c.cx;
    RegistroProducao r;
    if (chave > 0) r.chave = chave;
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
    return r;
}

} // namespace

double GravarRegistroErro(Ciclo& c, VarianteRegistro variante, double chave) {
    return inserirRegistro(registroDoErro(c, variante, chave));
}

void GravarRegistroErroEConfirmar(Ciclo& c, db::Transaction& confirmar, double& chave) {
    db::Query q = consultaRegistro(registroDoErro(c, VarianteRegistro::Ciclo, chave));
    // Sent again with its key, a record already committed returns no row: its key is the one.
    executarUltimo(q, &confirmar, [&] {
        if (chave <= 0) chave = q.fieldByName(QStringLiteral("ID_PRODUCAO_AUTOMATICA")).asFloat();
    });
}

void MarcarEtiquetaImpressa(Ciclo& c) {
    if (c.cx.vIdLoteEntrada <= 0) return;
    db::Query q;
    q.setSql(
        QStringLiteral("insert into korva_pcp.etiqueta_caixa_impressa"
                       " (id_lote_entrada, nome_terminal, recuperada)"
                       " values (:id_lote_entrada, :nome_terminal, :recuperada) on conflict do nothing"));
    q.setParam(QStringLiteral("id_lote_entrada"), c.cx.vIdLoteEntrada);
    q.setParam(QStringLiteral("nome_terminal"), c.ctx.estacao);
    q.setParam(QStringLiteral("recuperada"), c.cx.reenvio == TCaixa::Reenvio::SemEtiqueta ? 1 : 0);
    db::Database* banco = db::Database::find(QStringLiteral("Data_Base"));
    if (!banco) return q.execSql();
    banco->sendWithoutWaiting(q.statement());
}

double GravarRegistroErroPreparacao(int idLinha, const QString& mensagem) {
    RegistroProducao r;
    r.linha = double(idLinha);
    r.preEtiqueta = r.loteEntrada = r.dataProducao = r.stringPlc = r.op = Variant::null();
    r.mensagem = mensagem;
    return inserirRegistro(r);
}

} // namespace korva
