#pragma once

#include "registro.h"

#include "platform/datetime.h"
#include "platform/db/query.h"
#include "platform/variant.h"

#include <QString>
#include <QStringList>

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

// The order search of a box in one statement (Q_OrdemProducaoDefault, then Q_Prioridade_OP with the
// code as given, then trimmed, then Q_OrdemProducao over the orders found). No row when no search found
// an order; otherwise the chosen order's row (ID_TABELA_PCP null when none of the listed orders has an
// item for the product), the first found row's BUSCA_GENERICA and BUSCA_DATA_ETIQUETA, and the orders
// found as "n,n,..." in BUSCA_ORDENS. The item's own order key is ID_TABELA_PCP_ITEM.
struct BuscaDaOrdem {
    bool usaPadrao = true; // the default order and the day's programmed orders are searched first
    QString codigoPadrao;  // product code of the first search; "0": any product
    QString codigoProduto; // of the priority search (tried again trimmed)
    QString codigoOrdem;   // of the chosen order's item
    double idLinhaProducao = 0;
    double codigoEmpresa = 0;
    DateTime data; // production day of the programmed orders
    double idProcesso = 0;
    bool permiteSelecionarOp = false;
};
Registro BuscaOrdem(const BuscaDaOrdem& busca);
// The statements of BuscaOrdem and DetalhesProduto, not yet run (to send them with others).
db::Query consultaBuscaOrdem(const BuscaDaOrdem& busca);
db::Query consultaDetalhesProduto(const Variant& ordemProducao, const Variant& idItemTabelaPcp,
                                  const QString& codigoProduto, const QString& origem, const Variant& pecas);
// Q_DetalhesProduto, with the order item's situation (SITUACAO_ITEM, ID_PROCESSO_ITEM), the piece
// control of its sales order's destination (UTILIZA_CONTROLE_PECA, null without a sales order), the
// tare for the box's pieces (Q_Tara's columns; pecas null: the packaging's own count) and the order's
// destination for the lot step (DestinoOP).
Registro DetalhesProduto(const Variant& ordemProducao, const Variant& idItemTabelaPcp,
                         const QString& codigoProduto, const QString& origem, const Variant& pecas);
// UTILIZA_CONTROLE_PECA of the domestic default destination.
Registro ControlePecaDestinoPadrao();
// DIAS_VALIDADE of the product.
Variant DiasValidadeProduto(const QString& codigoProduto);

// Q_ValidarEtiqueta: remaining pieces of the item's raw material (0 when the item is not of the product).
double QuantidadePcRestante(const Variant& idItemTabelaPcp, const QString& codigoProduto);
// PESO_LIQUIDO of the product, no row when it does not exist.
Registro PesoLiquidoProduto(const QString& codigoProduto);

// Q_DestinoOP's row as the product's detail brought it (its DESTINO_OP_* columns): the destination of the
// order's first item of the product; empty when that item has none.
Registro DestinoOP(const Registro& detalhe);
// Waits until no other station works on the lots of the product and day, and keeps them until the
// transaction ends (korva_pcp.bloquear_lotes).
void BloquearLotes(const Variant& sequencialProduto, DateTime dataProducao,
                   const QString& conexao = QStringLiteral("Data_Base"));
// Q_LoteSeparacao with key 0 after the lots' lock, in one statement: the product's newest lot of the day,
// its row locked (empty when there is none yet).
Registro LoteAtualBloqueado(const Variant& sequencialProduto, DateTime dataProducao);
// Q_PreEtiqueta of a lot, first row (its newest box): the lot's figures over the boxes of every order
// in it, or of order idTabelaPcp alone when it is not 0; with the lot's samples (Q_PreEtiquetaQtdAmostra,
// every order's) as QTD_AMOSTRAS.
Registro EstatisticaLote(double idLoteSeparacao, double idTabelaPcp);
// Q_PreEtiqueta of one pre-label in a lot of the production day (empty when it is in none).
Registro EstatisticaPreEtiqueta(double idPreEtiqueta, DateTime dataProducao);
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
// Numbers the lot with the day's highest number + 1 and inserts it open, under its key or, with key 0,
// a key drawn in the insert. A number another station took meanwhile is skipped and the next one drawn,
// so two stations never share one. Returns the number; the row written in *inserido when given.
double InserirLoteSeparacao(const NovoLote& lote, const QString& conexao = QStringLiteral("Data_Base"),
                            Registro* inserido = nullptr);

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
// Every statement a box may run on the line's connection outside the label job (acquisition, rules,
// records); consultasDasRegras() only those of this file.
std::vector<ConsultaNomeada> consultasPorCaixa();
std::vector<ConsultaNomeada> consultasDasRegras();

} // namespace korva::consultas
