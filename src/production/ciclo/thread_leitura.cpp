#include "thread_leitura.h"

#include "ciclo.h"
#include "consultas_aquisicao.h"
#include "consultas_regras.h"
#include "reconexao.h"
#include "registros_producao.h"
#include "turno.h"

#include "production/linhas/tipo_linha.h"
#include "production/linhas/vigia_impressora.h"

#include "platform/db/query.h"
#include "platform/errors.h"
#include "platform/logging.h"

namespace korva {

TThreadLeitura::TThreadLeitura(ContextoLinha contexto, JanelaLinha& janela, QObject* donoDispositivos)
    : ctx_(std::move(contexto)), janela_(janela) {
    setObjectName(QStringLiteral("TThreadLeitura"));
    ctx_.vEsteira = ctx_.linhaSelecionada.texto(QStringLiteral("FORNECEDOR_ESTEIRA_AUTOMAT"));
    estado_.vImprimiEtiquetaErro = int(ctx_.linhaSelecionada.inteiro(QStringLiteral("IMPRIME_ETIQUETA_ERRO")));
    // The line's own row: an error label of a box that has no line of its own takes its layout.
    linhaProducao_ = consultas::linhaProducao(double(ctx_.idLinhaSelecionada));
    tipo_ = criarTipoLinha(fornecedorDaLinha(ctx_));
    AmbienteLinha ambiente{ctx_, janela_, donoDispositivos, leitura, linhaProducao_};
    // A set-up that fails leaves nothing open and the line stopped; the window shows why.
    erroPreparacao_ = tipo_->preparar(ambiente);
}

TThreadLeitura::~TThreadLeitura() {
    // The window waits for the run to end before it lets go of the thread.
    Q_ASSERT(!isRunning());
}

void TThreadLeitura::pararAutomacao() { tipo_->pararAutomacao(); }

void TThreadLeitura::herdarDe(TThreadLeitura& anterior) {
    estado_.FStringAnterior = anterior.estado_.FStringAnterior;
    estado_.pendente = anterior.tomarPendente();
    tipo_->herdarDe(*anterior.tipo_);
}

void TThreadLeitura::DesconectarThread() { tipo_->desconectar(); }

void TThreadLeitura::LimparVariaveis() {
    // The reader's queued pre-labels and the scale's stamped packet outlive the turn: the weighing
    // keeps only what came since its pre-label.
    cx_ = TCaixa{};
}

void TThreadLeitura::run() {
    Ciclo c{ctx_, cx_, estado_, janela_, &leitura, &parar_, &relerConstantes_, tipo_};
    // The labels' printer is one of the line's links while it runs.
    const VigiaImpressora impressora(ctx_.parametrosProducao.texto(QStringLiteral("PORTA_IMPRESSORA_1")).trimmed(),
                                     janela_);
    try {
        Execute(c);
    } catch (...) {
        // The guard inside Execute handles what a turn lets escape; nothing may leave the thread.
    }
    leitura.pesagemAtiva = false;
    // The devices and the PLC link are closed by the thread that reads them, once its last box is done.
    tipo_->encerrar();
    c.log(QStringLiteral("Finally do execute \"LiberaQuerys\""));
    // The devices belong to the UI thread: release them there.
    tipo_->liberar();
    c.log(QStringLiteral("Finally do execute \"Terminate\""));
    parar_ = true;
}

// The line's statements are prepared in one round trip as the run starts, so its first boxes pay no
// parsing. A database lost meanwhile is waited out as a box would wait it out.
void TThreadLeitura::prepararConsultas(Ciclo& c) {
    QStringList textos;
    for (const consultas::ConsultaNomeada& consulta : consultas::consultasPorCaixa())
        textos << consulta.sql;
    comReconexao(c, [&] { db::prepareStatements(textos); });
}

void TThreadLeitura::Execute(Ciclo& c) {
    janela_.definirStatus(tipo_->aguardando());
    estado_.FStringAnterior.clear();
    estado_.utiliza_rendimento = utiliza_rendimento;
    try {
        prepararConsultas(c);
        while (!parar_) executarTurno(c);
    } catch (const ParadaNaEspera&) {
        qCInfo(lcCycle) << "run stopped while a box waited for the database: the line's next run takes it";
    } catch (const std::exception& e) {
        const QString mensagem = messageOf(e);
        qCWarning(lcCycle) << "run ended by an exception:" << mensagem;
        c.log(QStringLiteral("ERRO: \"except on E : Exception do\"") + mensagem);
        janela_.marcarErroThread(ctx_.reiniciaThread);
        try {
            GravarRegistroErro(c, VarianteRegistro::Excecao);
        } catch (const std::exception& e2) {
            // The guard never throws: the database may be what failed.
            qCWarning(lcCycle) << "exception record not written:" << e2.what();
        }
        janela_.atualizarGrade();
    }
}

} // namespace korva
