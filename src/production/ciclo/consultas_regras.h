#pragma once

#include "registro.h"

#include "platform/datetime.h"
#include "platform/variant.h"

#include <QString>

#include <vector>

// The statements of the box rules (order and product, tare and weights, lots and samples), one
// function each, run on the shared connection. Rows come back as copies; a statement without rows
// gives an empty Registro, whose numbers read 0 and whose dates read 30 December 1899. Database errors
// are never caught here: they end the run.
namespace korva::consultas {

// The plant clock and the hour the plant's production day starts ("HH24:MI", empty when unset).
struct Relogio {
    DateTime agora;
    QString horaTransacao; // "HH24:MI" of agora
    QString horaInicioDia;
};
Relogio RelogioPlanta(double codigoEmpresa);

// Q_OrdemProducaoDefault: the company's default order, then the line's orders programmed for the day.
std::vector<Registro> OrdemProducaoDefault(const QString& codigoProduto, double idLinhaProducao,
                                           double codigoEmpresa, DateTime data, double idProcesso);
// Q_Prioridade_OP: the line's active orders for the product, by priority.
std::vector<Registro> PrioridadeOP(const QString& codigoProduto, double idLinhaProducao, double idProcesso);
// Q_OrdemProducao: the orders listed under key 9 of the value list with their item for the product;
// the first row (empty when none) is the chosen order. The item's own order key is ID_TABELA_PCP_ITEM.
Registro OrdemProducao(const QString& codigoProduto, bool permiteSelecionarOp);
// Q_DetalhesProduto.
Registro DetalhesProduto(const Variant& ordemProducao, const Variant& idItemTabelaPcp,
                         const QString& codigoProduto, const QString& origem);
// situacao, quantidade_produzida, id_processo of an order item.
Registro SituacaoItem(const Variant& idItemTabelaPcp);
// UTILIZA_CONTROLE_PECA of the sales order's destination, or of the domestic default when null.
Registro ControlePecaDestino(const Variant& idOrdemVenda);
// DIAS_VALIDADE of the product.
Variant DiasValidadeProduto(const QString& codigoProduto);

// Q_Tara; pieces null when the record gave none.
Registro Tara(const Variant& pecas, const Variant& idItemTabelaPcp, const QString& codigoProduto);
// Q_ValidarEtiqueta: remaining pieces of the item's raw material (0 when the item is not of the product).
double QuantidadePcRestante(const Variant& idItemTabelaPcp, const QString& codigoProduto);
// PESO_LIQUIDO of the product, no row when it does not exist.
Registro PesoLiquidoProduto(const QString& codigoProduto);

// Q_DestinoOP.
Registro DestinoOP(const Variant& idTabelaPcp, const Variant& sequencialProduto);
// Q_LoteSeparacao with key 0: the product's newest lot of the day.
Registro LoteAtual(const Variant& sequencialProduto, DateTime dataProducao);
// Waits until no other station works on the lots of the product and day, and keeps them until the
// transaction ends. Taken before the current lot, its samples and its statistics are read.
void BloquearLotes(const Variant& sequencialProduto, DateTime dataProducao,
                   const QString& conexao = QStringLiteral("Data_Base"));
// Q_LoteSeparacao by key.
Registro LotePorChave(double idLoteSeparacao);
// Q_PreEtiquetaQtdAmostra.
double QtdAmostras(double idLoteSeparacao);
// Q_PreEtiqueta, first row: the newest lot of the order (idPreEtiqueta 0) or one pre-label alone
// (idTabelaPcp 0), among the pre-labels of the product created on the production date and in a lot.
Registro EstatisticaPreEtiqueta(const Variant& sequencialProduto, double idPreEtiqueta, double idTabelaPcp,
                                DateTime dataProducao);
// Q_BuscaOPAtiva.
std::vector<Registro> BuscaOPAtiva(const Variant& sequencialProduto, double idLinhaProducao,
                                   const Variant& idDestinoAbate, DateTime dataProducao);

void FecharLote(double idLoteSeparacao);
// Adds the box's net weight to the lot and sets its situation.
void AdicionarAoLote(double idLoteSeparacao, double pesoLiquido, const QString& situacao,
                     const QString& conexao = QStringLiteral("Data_Base"));

struct NovoLote {
    double idLoteSeparacao = 0;
    double codigoEmpresa = 0;
    DateTime dataLote;
    Variant sequencialProduto;
    double pesoLimiteLote = 0;
    double pesoProduzido = 0;
    double totalAmostras = 0;
};
// Numbers the lot with the day's highest number + 1 and inserts it open. A number another station
// took meanwhile is skipped and the next one drawn, so two stations never share one. Returns the number.
double InserirLoteSeparacao(const NovoLote& lote, const QString& conexao = QStringLiteral("Data_Base"));

// Q_AlteraPreEtiqueta.
struct AlteracaoPreEtiqueta {
    double idPreEtiqueta = 0;
    double pesoLiquido = 0, tara = 0;
    Variant pecas;
    double idLoteSeparacao = 0;
    DateTime dataCriacao;
    double sequenciaEtiqueta = 0;
    QString amostra;
    Variant amostraAutomatica, userSeparacaoAmostra, dataSeparacaoAmostra;
    double ultimaEtiquetaLote = 0;
    Variant idTabelaPcp;
};
void AlterarPreEtiqueta(const AlteracaoPreEtiqueta& a);

// The statement texts, for the index plans.
struct ConsultaNomeada {
    const char* nome;
    QString sql;
};
std::vector<ConsultaNomeada> consultasPorCaixa();

} // namespace korva::consultas
