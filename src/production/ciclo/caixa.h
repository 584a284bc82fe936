#pragma once

#include "consultas_regras.h"
#include "registro.h"

#include "labels/cache_etiqueta.h"
#include "platform/variant.h"
#include "production/linhas/fila_mensagens.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>

namespace korva {

// The state of the box being turned. Every field starts empty, so the per-box reset
// (LimparVariaveis) is one assignment: `cx = TCaixa{}`. Names are the reading thread's own.
struct TCaixa {
    // Acquisition and record fields.
    QString FRetorno; // the box record; empty when no new box arrived
    QString vERRO;    // the box's error message; empty while every check has passed
    QString FCodigoProduto, FNumeroCaixa, FPecas, FPeso;
    QString FSequencialProduto;
    double Peso_Gravar = 0; // gross, then net, then possibly the standard weight (kg)
    int vLinhaProducao = 0;
    int codigoEmpresaLinha = 0; // company of the pre-label's line, for the lot step
    Registro linha;             // the pre-label's line as the line query returned it
    // The Torfresma connection the box's message came from: its reply goes back there, not to
    // whichever controller connected first.
    std::uint64_t conexaoMensagem = 0;
    // Bytes thrown away or messages a full queue could not keep: recorded, but no box to label.
    bool semCaixa = false;

    // Order and product.
    QString numero_op;
    double generica = 0;
    bool data_etiqueta_informada_op = false;
    double vIdProcesso = 0;
    double idioma_padrao = 0;
    Variant data_producao = Variant::null(), data_abate = Variant::null(), data_impressa = Variant::null(),
            data_Validade = Variant::null();
    double tipo_movimento = 0;
    QString sexo;
    bool utilizaControlePC = false;
    double peso_minimo = 0, peso_maximo = 0, peca_minima = 0, peca_maxima = 0;
    // Lot parameter of the order item; cleared for every box so an item without one never carries
    // the previous box's lot onto its entry and label.
    double parametro_lote = 0;
    QString operacao_lote, numero_lote;
    QStringList ordens; // keys of the orders the search found, in its order (Q_OrdemProducao's list)
    Registro ordem;     // the order row chosen for the box (Q_OrdemProducao)
    Registro detalhe;   // the product detail row (Q_DetalhesProduto)

    // Tare and weight.
    double p_tara = 0, tara_embalagem = 0, peso_embalagem_externa = 0, vUtilizaEmbalagemPlastica = 0,
           peso_embalagem_agregado = 0, taraAgregada = 0, p_pesoCarretilha = 0, p_pesoGancheira = 0;
    double vPesoPadraoReal = 0;

    // Lots and samples (the lot step keeps what the records and the label need).
    double idLoteSeparacao = 0;

    // Box rules: the production date as a date-time, the standard-weight band, the box's place in
    // its lot and its sample mark.
    DateTime p_data;
    double pesopadraoMinimo = 0, pesopadraoMaximo = 0;
    double sequenciaEtiqueta = 0;
    QString amostra; // "S" when the box was pulled as a sample
    double ultimaEtiquetaLote = 0;

    // Records and label.
    double codigo_almoxarifado = 0;
    double vIdLoteEntrada = 0; // set only once the entry is committed
    QString numeroCaixaGerado;
    QString v_especieMovimento; // the plant's production movement kind
    // The record its station offered again for an entry already made (the reply or the label was lost):
    // answered again, with no second entry; labelled now only when its label was never printed.
    enum class Reenvio { Nao, Etiquetada, SemEtiqueta } reenvio = Reenvio::Nao;
    // The operator asked for the label again (the box is in stock without one): a second copy.
    bool segundaVia = false;
    QString motivoEtiqueta; // why its label did not print, as the label job said
    Registro entrada;       // that entry: its order, item and weights

    // The plant clock, read once per box by the first step that needs it (constant within the box's
    // transaction anyway).
    std::optional<DateTime> agora;
    QString horaTransacao, horaInicioDia;
};

// Settings read once per run (constantes_execucao.h); emptied when they must be read again.
struct ConstantesExecucao {
    std::map<int, Registro> linhas; // the line query's row by line key
    std::optional<QString> especieProducao;
    std::optional<double> controlePecaPadrao;
    std::map<double, Registro> numeracaoCaixa; // box-number parameters by company
};

// A box a stop or a renewal cut off while it waited for the database. The line's next run (the
// renewal's successor, or the next start) takes it before any new box, so it is neither skipped as
// already taken nor lost with the run.
struct CaixaPendente {
    // The line's message whose lookup was cut off (Aplipack, serial): the line takes it again.
    std::optional<MensagemRecebida> mensagem;
    // Or the record already taken, as it was taken: it runs again, and finds its entry if that was
    // committed.
    std::optional<TCaixa> caixa;
    // The key of an error record written outside a transaction whose commit was in doubt.
    double idRegistroErro = 0;
};

// What the last box searched and read for its product, to foresee the next box's reads: a box of the
// same line and day searches with the same values, and one of the same product reads the same order.
struct PrevisaoLeituras {
    std::optional<consultas::BuscaDaOrdem> busca;
    QString codigoProduto; // of the detail below
    Variant ordem, item;
    QString origem;
};

// What survives from one box to the next during a run.
struct EstadoLinha {
    ConstantesExecucao constantes;
    QString FStringAnterior; // previous record (Asuan, Torfresma): a repeat is not processed again
    QString Origem;
    Variant utiliza_rendimento; // configuration "utiliza_rendimento", read once
    QString Operacao, v_origem;
    // 1 when the line prints an error label; set up from the window's line, then from each box's line.
    int vImprimiEtiquetaErro = 0;
    // The box labels' layouts and station settings, read once per run (a renewed thread reads them again).
    std::shared_ptr<CacheEtiqueta> etiquetas = std::make_shared<CacheEtiqueta>();
    // Set when the run ended inside a box (see CaixaPendente).
    std::optional<CaixaPendente> pendente;
    PrevisaoLeituras previsao;
    // A box number drawn ahead (with a box's first reads) and not yet given to a box: a rejected box
    // leaves it to the next one, so rejections spend no numbers.
    std::optional<double> numeroCaixaReservado;
};

} // namespace korva
