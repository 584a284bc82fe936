/*
 * Builds the state of one production line from database rows, so that the box rules can run
 * without a live line, reader or scale. usarLinha puts a line's row and supplier into ctx, and
 * novaCaixa then copies that line into a blank cx, so the line has to be chosen before the box.
 * regras runs product loading, weight rules and sample lots over the shared ciclo, whose
 * references lead back to ctx, cx and estado.
 */
#include "regras_caixa_fixture.h"

#include "production/ciclo/lotes_amostras.h"
#include "production/ciclo/ordem_produto.h"
#include "production/ciclo/tara_peso.h"

using namespace korva;

void RegrasCaixa::SetUp() {
    BancoAdotado::SetUp();
    ctx.parametros = linhaDe(QStringLiteral("select * from korva_pcp.parametros where codigo_empresa = 1"));
    ctx.parametrosProducao =
        linhaDe(QStringLiteral("select * from korva_pcp.parametro_balanca where estacao = 'ESTACAO01'"));
    usarLinha(4);
}

void RegrasCaixa::TearDown() {
    BancoAdotado::TearDown();
}

Registro RegrasCaixa::linhaDe(const QString& texto) {
    db::Query q;
    q.setSql(texto);
    q.open();
    return Registro::daLinhaAtual(q);
}

void RegrasCaixa::usarLinha(int linha) {
    ctx.idLinhaSelecionada = linha;
    ctx.linhaSelecionada = linhaDe(
        QStringLiteral("select * from korva_pcp.linha_producao where id_linha_producao = %1").arg(linha));
    ctx.vEsteira = ctx.linhaSelecionada.texto(QStringLiteral("FORNECEDOR_ESTEIRA_AUTOMAT"));
    ctx.fornecedor = fornecedorDe(ctx.vEsteira);
    // A new run: the settings a case changed are read again.
    estado.constantes = ConstantesExecucao{};
}

void RegrasCaixa::novaCaixa(const QString& produto, const QString& preEtiqueta, const QString& pecas,
                            double pesoBruto) {
    cx = TCaixa{};
    cx.FCodigoProduto = produto;
    cx.FNumeroCaixa = preEtiqueta;
    cx.FPecas = pecas;
    cx.Peso_Gravar = pesoBruto;
    cx.vLinhaProducao = ctx.idLinhaSelecionada;
    cx.codigoEmpresaLinha = 1;
    cx.linha = ctx.linhaSelecionada;
    // What the turn derives from the line before the order search.
    estado.Operacao = cx.linha.texto(QStringLiteral("TIPO_PROCESSO"));
    estado.v_origem = estado.Operacao;
    if (estado.v_origem == QLatin1String("D"))
        estado.Origem = QStringLiteral("P");
    else if (QStringList{"E", "M", "I", "T"}.contains(estado.v_origem))
        estado.Origem = estado.v_origem;
}

QString RegrasCaixa::regras(const QString& produto, const QString& preEtiqueta, const QString& pecas,
                            double pesoBruto) {
    novaCaixa(produto, preEtiqueta, pecas, pesoBruto);
    CarregarProduto(ciclo, produto);
    AplicarRegrasPeso(ciclo);
    SepararLoteAmostras(ciclo);
    return cx.vERRO;
}

void RegrasCaixa::relogioAs(int hora, int minuto) {
    plant.setClockOffsetSeconds(0);
    // The offset is the wanted time minus the server's own localtimestamp: at 10:00, relogioAs(14,
    // 30) gives 16200 seconds and relogioAs(8, 0) gives -7200.
    const std::string offset = plant.scalar(
        "select extract(epoch from (date_trunc('day', localtimestamp) + interval '" + std::to_string(hora) +
        " hours " + std::to_string(minuto) + " minutes') - localtimestamp)");
    plant.exec("select korva.definir_deslocamento_relogio(" + offset + ")");
}

DateTime RegrasCaixa::hoje() {
    return linhaDe(QStringLiteral("select public.trunc(korva.sysdate()) d from dual"))
        .valor(QStringLiteral("D"))
        .toDateTime();
}
