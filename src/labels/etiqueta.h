#pragma once

#include "platform/datetime.h"
#include "platform/variant.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace korva {

namespace db {
class Query;
}
class CacheEtiqueta;

// One slaughter lot of a box and the box's pieces taken from it.
struct TLoteAbate {
    Variant idLoteAbate;
    Variant quantidadePeca;
};

// The caller's window as the label job sees it: each step is optional and runs on contexto's thread
// (the application object's when contexto is null) while the job waits. They stand for the status
// bar, the progress gauge, the datasets refreshed after each copy and the confirmation panel.
struct TPassosJanelaEtiqueta {
    QPointer<QObject> contexto;
    std::function<void(int maximo)> BarraProgressaoIniciar; // maximum := maximo, position := 0
    std::function<void()> BarraProgressaoAvancar;
    // inicio: clear the panels and switch to one simple panel first.
    std::function<void(const QString& texto, bool inicio)> BarraStatus;
    std::function<void()> Q_Rastreabilidade; // close and reopen; failures ignored
    std::function<void()> Q_Resumo;
    std::function<void()> Q_BuscaPallet; // a failure to reopen raises: the job tells the operator
    std::function<void()> Q_SaldoProducao; // reopen keeping the current product's row
    std::function<void(bool visivel)> pnlConfirmaPesagem;
    // The standard message window; ExibirMensagemPadrao when not set.
    std::function<void(const QString& texto, int tamanhoFonte, bool disparaSom)> MostrarMensagem;
};

// The label record. A default-constructed record is the all-zero start (false, 0, empty, unassigned,
// no window steps); it is passed by value and the job works on its own copy. Weights in kilograms.
struct TEtiqueta {
    TPassosJanelaEtiqueta janela; // BarraProgressao, BarraStatus, Q_Rastreabilidade, Q_Resumo,
                                  // Q_BuscaPallet, Q_SaldoProducao, pnlConfirmaPesagem
    int iteracaoEtiquetas = 0;
    bool geraLoteEntrada = false;
    bool geraProducaoAutomatica = false;
    bool validaTesteira = false;
    bool seta2ViaImpressa = false;
    Variant idMotivoSegundaVia;
    bool validaPcPrdRastreabilidade = false;
    bool atualizaPrateleira = false;
    bool usaSpoolImpressora = false;
    bool imprimeTesteira = false;
    bool utilizaRendimento = false;
    bool OrdemProducaoGenerica = false;
    bool retornoValidacaoTesteira = false;
    int qtdEtiquetas = 0;
    bool validaQtdMinima = false;
    int qtdPcMinima = 0;
    bool validaQtdMaxima = false;
    int qtdPcMaxima = 0;
    bool validaPesoMinimoMaximo = false;
    long double pesoMinimo = 0;
    long double pesoMaximo = 0;
    bool ImprimePallet = false;
    double PreEtiquetaID = 0;
    double PreEtiquetaQtdePecas = 0;
    QString PreEtiquetasLeitura;
    Variant idLoteEntradaGerado;
    QString origemProcessoLinha;
    QString operacaoProcessoTela;
    double sequencialProduto = 0;
    QString codigoProduto;
    QString unidadeMedidaProduto;
    QString tipoPrateleira;
    QString portaImpressora;
    int qtdPC = 0;
    bool validaTara = false;
    long double tara = 0;
    long double taraEmbalagem = 0;
    long double taraCaixa = 0;
    bool validaPeso = false;
    long double pesoLiquido = 0;
    long double pesoBruto = 0;
    DateTime dataProducao;
    DateTime dataImpressa;
    bool validarDataValidade = false;
    DateTime dataValidade;
    Variant dataAbate;
    Variant dataCongelamento;
    Variant sexo;
    int producao = 0;
    int reimpressao = 0;
    int reprocessamento = 0;
    int reclassificacao = 0;
    double tipoMovimento = 0;
    QString especieMovimento;
    QString numeroCaixa;
    QString codigoSif;
    double numeroLote = 0;
    double idParametroLote = 0;
    Variant idLocalProducao;
    Variant tipoEmbalagem;
    Variant idOrdemVenda;
    Variant idTabelaPcp;
    Variant idItemTabelaPcp;
    Variant idLoteAnteriorRep;
    QString cracha;
    Variant idCarcacaPesagem;
    Variant idLoteEntrada;
    int banda = 0;
    long double idLinhaProducao = 0;
    Variant codigoEmpresa;
    bool validaIdiomaProduto = false;
    Variant idIdioma;
    double idLayoutImpressao = 0;
    double idLayoutImpressaoSecundaria = 0;
    bool imprimeCodigoFabricaCodBar = false;
    QString codigoFabricaCodBar;
    QString sqlFixaImpressao;
    Variant codigoCliente;
    Variant codigoProdutoSimilar;
    Variant sequencialProdutoSimilar;
    Variant idPallet;
    Variant idGancheira;
    short atualizaLoteAbate = 0;
    QString nomeTerminal;
    std::vector<TLoteAbate> listaLoteAbate; // passes to the job with the record
    double pesoPadraoReal = 0;
    bool utilizaProcessoProducao = false;
    double idProcesso = 0;
    QString agruparProcesso;
    double qtdeVara = 0;
    double idRecipienteIndustrial = 0;
    double taraTotalVara = 0;
    double pesoRecipiente = 0;
    std::shared_ptr<db::Query> Q_EtiquetaInterna; // borrowed, open; none when null
    QString rastreabilidade;
    // Extra template parameters of an internal label: (parametro, valor) rows.
    std::vector<std::pair<QString, QString>> Q_ParametrosAdicionais;
    bool etiquetaInterna = false;
    bool atualizarQuantidadeEtiquetasInternasImpressas = false;
    QString dataBaseName;
    bool setaImpressaoClassificacaoFinalRastreabilidade = false;
    QString codigoBarrasEtiquetaInterna;
    Variant idRecepcaoOrigem;
    Variant idRastreioOrigem;
    bool etiquetaRetornoMateriaPrima = false;
    double pesoRetornoMateriaPrima = 0;
    double qtdeEtiquetaRetorno = 0;
    // The run's reads of layouts and station settings; a job without one reads them itself.
    std::shared_ptr<CacheEtiqueta> cache;
};

} // namespace korva
