#include "thread_leitura.h"

#include "plc/canais_plc.h"
#include "ciclo.h"
#include "consultas_aquisicao.h"
#include "production/linhas/montador_mensagens.h"
#include "registros_producao.h"
#include "turno.h"

#include "platform/db/query.h"
#include "platform/dialog_service.h"
#include "platform/errors.h"
#include "platform/installation_settings.h"
#include "platform/logging.h"
#include "platform/packet_splitter.h"
#include "platform/serial_port.h"
#include "platform/tcp_client.h"
#include "platform/tcp_server.h"
#include "weighing/configuracao_balanca.h"
#include "weighing/dispositivos.h"

#include <QTimer>

#include <map>
#include <memory>

namespace korva {

namespace {

void avisoAtencao(const QString& texto) {
    DialogRequest r;
    r.kind = QStringLiteral("dialog");
    r.caption = QStringLiteral("Aviso");
    r.text = texto;
    r.icon = DialogIcon::Warning;
    r.buttons = DialogButton::Ok;
    showDialog(r);
}

void pausa(int ms) { QThread::msleep(ms); }

// An Aplipack message shorter than a box message ends when the controller has been this quiet.
constexpr std::chrono::milliseconds kSilencioAplipack{50};
// A reader writes a packet in one go: a partial packet this old when more bytes come is noise.
constexpr std::chrono::milliseconds kSilencioLeitor{200};

const QString kSemControladorAplipack = QStringLiteral("Sem conexão com o Server Aplipack - Reconectando...");

} // namespace

TThreadLeitura::TThreadLeitura(ContextoLinha contexto, JanelaLinha& janela, QObject* donoDispositivos)
    : ctx_(std::move(contexto)), janela_(janela), dono_(donoDispositivos) {
    setObjectName(QStringLiteral("TThreadLeitura"));
    ctx_.vEsteira = ctx_.linhaSelecionada.texto(QStringLiteral("FORNECEDOR_ESTEIRA_AUTOMAT"));
    ctx_.fornecedor = fornecedorDe(ctx_.vEsteira);
    estado_.vImprimiEtiquetaErro = int(ctx_.linhaSelecionada.inteiro(QStringLiteral("IMPRIME_ETIQUETA_ERRO")));
    if (ctx_.fornecedor != Fornecedor::Asuan) {
        VerificarPerifericos();
        return;
    }
    // The line's own row: an error label of a box that has no line of its own takes its layout.
    linhaProducao_ = consultas::linhaProducao(double(ctx_.idLinhaSelecionada));
    // A failed PLC set-up leaves nothing open and the line stopped; the window shows why.
    canal_ = std::make_unique<CanalPLC>(janela_);
    erroPreparacao_ = canal_->preparar(ctx_);
    if (erroPreparacao_.isEmpty())
        leitura.lerPLC = [canal = canal_.get()](Ciclo& c) { return canal->lerRegistro(c); };
}

void TThreadLeitura::pararPLC() {
    if (canal_) canal_->pararEscrevendoDSR0();
}

void TThreadLeitura::herdarDe(const TThreadLeitura& anterior) {
    estado_.FStringAnterior = anterior.estado_.FStringAnterior;
    if (canal_ && anterior.canal_) canal_->herdarRegistroAnterior(anterior.canal_->registroAnterior());
}

TThreadLeitura::~TThreadLeitura() {
    // The window waits for the run to end before it lets go of the thread.
    Q_ASSERT(!isRunning());
}

void TThreadLeitura::VerificarPerifericos() {
    linhaProducao_ = consultas::linhaProducao(double(ctx_.idLinhaSelecionada));

    const bool todas = ctx_.linhaSelecionada.texto(QStringLiteral("DESCRICAO")) == QLatin1String("TODAS");
    if (todas && !ctx_.todasAplipack.vazio())
        ctx_.vEsteira = QStringLiteral("Aplipack");
    else if (todas && !ctx_.todasTorfresma.vazio())
        ctx_.vEsteira = QStringLiteral("Torfresma");
    ctx_.fornecedor = fornecedorDe(ctx_.vEsteira);

    switch (ctx_.fornecedor) {
    case Fornecedor::Aplipack: prepararAutomacaoCliente(); break;
    case Fornecedor::Torfresma: prepararAutomacaoServidor(); break;
    default: prepararBalancaLeitor(); break;
    }
}

void TThreadLeitura::prepararAutomacaoCliente() {
    DadosRecebidos* dados = &janela_.dados();
    ssClientAutomatizacao = new TcpClient(dono_);
    ssClientAutomatizacao->setObjectName(QStringLiteral("ssClientAutomatizacao"));
    TcpClient* cliente = ssClientAutomatizacao;
    // Messages are reassembled from the stream; one that never reaches its length ends at a quiet gap.
    auto montador = std::make_shared<MontadorMensagens>(MontadorMensagens::Gramatica::Aplipack);
    auto* silencio = new QTimer(cliente);
    silencio->setSingleShot(true);
    silencio->setInterval(kSilencioAplipack);
    const auto entregar = [dados](const QList<MontadorMensagens::Pedaco>& pedacos) {
        if (pedacos.isEmpty()) return;
        dados->receber([&](DadosRecebidos::Campos& c) {
            for (const auto& p : pedacos)
                c.vRetornossClientAutomatizacao.push({p.texto.trimmed(), {}, 0, p.descartado});
        });
    };
    QObject::connect(silencio, &QTimer::timeout, cliente,
                     [montador, entregar] { entregar(montador->silencio()); });
    QObject::connect(cliente, &TcpClient::dataReceived, cliente, [cliente, montador, entregar, silencio] {
        entregar(montador->receber(cliente->receiveText()));
        if (montador->pendente())
            silencio->start();
        else
            silencio->stop();
    });
    // A controller that drops is reached again while the line runs; the status says when it is down.
    cliente->setReconnect(true);
    JanelaLinha* janela = &janela_;
    QObject::connect(cliente, &TcpClient::connectionLost, cliente,
                     [janela, fora = controladorFora_, montador, entregar, silencio] {
        // A message cut by the drop never completes: it is taken as it stands, not joined to the next.
        silencio->stop();
        entregar(montador->silencio());
        *fora = true;
        janela->definirStatus(kSemControladorAplipack);
    });
    QObject::connect(cliente, &TcpClient::reconnected, cliente, [janela, fora = controladorFora_] {
        *fora = false;
        janela->definirStatus(QStringLiteral("ERP Disponível - Aguardando Retorno Server Aplipack..."));
    });
    try {
        cliente->close();
        pausa(250);
        const Registro& origem = ctx_.idLinhaSelecionada == 0 ? ctx_.todasAplipack : linhaProducao_;
        cliente->setHost(origem.texto(QStringLiteral("HOST_AUTOMATIZACAO")));
        cliente->setPort(int(origem.inteiro(QStringLiteral("PORT_AUTOMATIZACAO"))));
        cliente->open();
    } catch (const Error& e) {
        showWarning(QStringLiteral(".:: Advertência ::."),
                    QStringLiteral("Não foi possível abrir a porta de comunicação \"") + e.message());
    }
    VerificarConexaoSocket(cliente);
}

void TThreadLeitura::prepararAutomacaoServidor() {
    DadosRecebidos* dados = &janela_.dados();
    ssServerAutomatizacao = new TcpServer(dono_);
    ssServerAutomatizacao->setObjectName(QStringLiteral("ssServerAutomatizacao"));
    TcpServer* servidor = ssServerAutomatizacao;
    // Each connection's stream is reassembled on its own; a buffer leaves when it holds nothing.
    auto montadores = std::make_shared<std::map<std::uint64_t, MontadorMensagens>>();
    QObject::connect(servidor, &TcpServer::clientTextReceived, servidor,
                     [dados, servidor, montadores](int conexao, const QString& texto) {
                         const std::uint64_t id = servidor->connectionId(conexao);
                         auto it = montadores->try_emplace(id, MontadorMensagens::Gramatica::Torfresma).first;
                         const auto pedacos = it->second.receber(texto);
                         if (it->second.ocioso()) montadores->erase(it);
                         if (pedacos.isEmpty()) return;
                         dados->receber([&](DadosRecebidos::Campos& c) {
                             for (const auto& p : pedacos)
                                 c.vRetornossServerAutomatizacao.push({p.texto, {}, id, p.descartado});
                         });
                     });
    // A message cut by its connection's end is never completed: the controller sends it again.
    QObject::connect(servidor, &TcpServer::clientClosed, servidor,
                     [montadores](quint64 id) { montadores->erase(id); });
    try {
        servidor->disconnectClients();
        servidor->close();
        pausa(250);
        const Registro& origem = ctx_.idLinhaSelecionada == 0 ? ctx_.todasTorfresma : linhaProducao_;
        servidor->setPort(int(origem.inteiro(QStringLiteral("PORT_AUTOMATIZACAO"))));
        // Boxes and stops come through this port: where the line names its controller, only it may connect.
        const InstallationSettings ajustes = InstallationSettings::load();
        servidor->setAllowedPeer(origem.texto(QStringLiteral("HOST_AUTOMATIZACAO")));
        servidor->setMaxConnections(ajustes.controllerMaxConnections);
        servidor->setIdleTimeoutMs(ajustes.controllerIdleSeconds * 1000);
        servidor->open();
    } catch (const Error& e) {
        showWarning(QStringLiteral(".:: Advertência ::."),
                    QStringLiteral("Não foi possível abrir a porta de comunicação \"") + e.message());
    }
}

void TThreadLeitura::prepararBalancaLeitor() {
    DadosRecebidos* dados = &janela_.dados();
    ComPortLeitor = new SerialPort(dono_);
    ComPortLeitor->setObjectName(QStringLiteral("ComPortLeitor"));
    DataPacketLeitor = new PacketSplitter(dono_);
    DataPacketLeitor->setObjectName(QStringLiteral("DataPacketLeitor"));
    // Every packet waits in arrival order, so a pre-label read while a box is being finished is kept.
    QObject::connect(DataPacketLeitor, &PacketSplitter::packet, DataPacketLeitor, [dados](const QString& s) {
        const QString texto = s.trimmed();
        if (texto.isEmpty()) return;
        dados->receber([&](DadosRecebidos::Campos& c) { c.vRetornoComPortLeitor.push({texto}); });
    });
    // Noise that never reached a terminator gets its record and leaves the next pre-label whole.
    DataPacketLeitor->setQuietGap(kSilencioLeitor);
    QObject::connect(DataPacketLeitor, &PacketSplitter::dropped, DataPacketLeitor, [dados](const QString& s) {
        const QString texto = s.trimmed();
        if (texto.isEmpty()) return;
        dados->receber([&](DadosRecebidos::Campos& c) {
            c.vRetornoComPortLeitor.push({texto, {}, 0, true});
        });
    });

    const int empresa = int(ctx_.linhaSelecionada.inteiro(QStringLiteral("CODIGO_EMPRESA")));
    db::Query qb;
    qb.setSql(SqlQ_Balanca());
    qb.setParam(QStringLiteral("NOME_ESTACAO"), ctx_.estacao);
    qb.setParam(QStringLiteral("CODIGO_EMPRESA"), empresa);
    qb.open();
    if (qb.isEmpty()) {
        avisoAtencao(QStringLiteral("ATENÇÃO! Não existem balanças parametrizadas. Por favor verifique."));
        throw (class Abort){};
    }
    balancaPadrao_ = Registro::daLinhaAtual(qb);

    ComPortBalanca = nullptr; // taken from the scale list
    DataPacketBalanca = new PacketSplitter(dono_);
    DataPacketBalanca->setObjectName(QStringLiteral("DataPacketBalanca"));
    QObject::connect(DataPacketBalanca, &PacketSplitter::packet, DataPacketBalanca, [dados](const QString& s) {
        const QString texto = s.trimmed();
        dados->receber([&](DadosRecebidos::Campos& c) { c.balancaSerial(texto); });
    });
    ssClientBalanca = new TcpClient(dono_);
    ssClientBalanca->setObjectName(QStringLiteral("ssClientBalanca"));
    TcpClient* balancaTcp = ssClientBalanca;
    QObject::connect(balancaTcp, &TcpClient::dataReceived, balancaTcp, [balancaTcp, dados] {
        const QString texto = balancaTcp->receiveText();
        dados->receber([&](DadosRecebidos::Campos& c) { c.vRetornossClientBalanca = texto; });
    });

    leitura.parametroPeriferico = CarregarParametrizacaoPeriferico(
        empresa, ctx_.estacao, int(balancaPadrao_.inteiro(QStringLiteral("ID_PARAMETRO_BALANCA_ITEM"))));
    if (leitura.parametroPeriferico.TerminalSemPortaSerial != 0) {
        avisoAtencao(QStringLiteral("ATENÇÃO! Terminal sem porta serial configurada. Por favor verifique."));
        throw (class Abort){};
    }
    parametrizado = true;
    // The ports live on the UI thread. The reading thread waits there for the clearing, so it happens
    // at the end of this box. The reader's port is left alone: the next pre-label may be on its way.
    leitura.limparBuffersPortas = [this] {
        QPointer<SerialPort> balanca = ComPortBalanca;
        auto limpar = [balanca] {
            if (balanca && balanca->connected()) balanca->clearBuffers();
        };
        if (QThread::currentThread() == dono_->thread())
            limpar();
        else
            QMetaObject::invokeMethod(dono_, limpar, Qt::BlockingQueuedConnection);
    };
    CriaListaBalanca();
    SetarConfiguracaoLeitor();
    if (leitura.parametroPeriferico.TipoRotinaBalanca == QLatin1String("G")) SetarConfiguracaoBalancaGenerica();
    leitura.pesagemAtiva = false;
    SetarConfiguracaoBalanca();
}

void TThreadLeitura::CriaListaBalanca() {
    if (!FListaDeBalanca.isEmpty()) return;
    const int empresa = int(ctx_.linhaSelecionada.inteiro(QStringLiteral("CODIGO_EMPRESA")));
    db::Query q;
    q.setSql(SqlQ_ListaBalanca());
    q.setParam(QStringLiteral("CODIGO_EMPRESA"), empresa);
    q.setParam(QStringLiteral("NOME_ESTACAO"), ctx_.estacao);
    q.open();
    for (q.first(); !q.eof(); q.next()) {
        const TParametrizacaoPeriferico p = CarregarParametrizacaoPeriferico(
            empresa, ctx_.estacao, int(q.fieldByName(QStringLiteral("ID_PARAMETRO_BALANCA_ITEM")).asInteger()));
        if (p.balancaComunicacao == QLatin1String("S")) {
            auto* porta = new SerialPort(dono_);
            porta->setObjectName(QStringLiteral("ComPortBalanca"));
            FListaDeBalanca << QPointer<QObject>(porta);
        } else if (p.balancaComunicacao == QLatin1String("I")) {
            FListaDeBalanca << QPointer<QObject>(new TcpClient(dono_));
        }
    }
    // The record in use stays the default scale's: its port is the one taken below, so its frames must
    // be read with its own positions, not with the last listed item's.
}

void TThreadLeitura::SetarConfiguracaoLeitor() {
    ComPortLeitor->setObjectName(QStringLiteral("ComPortLeitor"));
    AbrirPortaLeitor(ComPortLeitor, DataPacketLeitor, leitura.parametroPeriferico);
}

void TThreadLeitura::SetarConfiguracaoBalancaGenerica() { leitura.objBalanca = criarBalanca(leitura.parametroPeriferico); }

void TThreadLeitura::SetarConfiguracaoBalanca() {
    if (leitura.parametroPeriferico.balancaComunicacao == QLatin1String("S")) {
        FecharDispositivo(ssClientBalanca);
        const int indice = int(balancaPadrao_.inteiro(QStringLiteral("INDICE")));
        SerialPort* porta = nullptr;
        if (indice >= 0 && indice < FListaDeBalanca.size())
            porta = qobject_cast<SerialPort*>(FListaDeBalanca.at(indice).data());
        if (!porta) {
            // The default's index may point past the list or at a TCP scale: say so, never crash.
            showWarning(QStringLiteral(".:: Advertência ::."),
                        QStringLiteral("Porta de Comunicação parametrizada \"%1\" não existe ou está indisponível.")
                            .arg(leitura.parametroPeriferico.PortaComunicacao));
            return;
        }
        ComPortBalanca = porta;
        DataPacketBalanca->setComPort(porta);
        DataPacketBalanca->setStartString(leitura.parametroPeriferico.CaracterInicio
                                              ? QString(QChar(leitura.parametroPeriferico.CaracterInicio))
                                              : QString());
        DataPacketBalanca->setStopString(leitura.parametroPeriferico.CaracterFim ? QString(QChar(leitura.parametroPeriferico.CaracterFim))
                                                                         : QString());
        if (porta->connected()) porta->close();
        AbrirPortaBalanca(porta, leitura.parametroPeriferico);
        leitura.parametroPeriferico.id_parametro_balanca_item =
            balancaPadrao_.numero(QStringLiteral("ID_PARAMETRO_BALANCA_ITEM"));
        LocalizarPortaBalanca(leitura.parametroPeriferico, porta);
    } else if (leitura.parametroPeriferico.balancaComunicacao == QLatin1String("I") && !ssClientBalanca->active()) {
        FecharDispositivo(ComPortBalanca);
        AbrirPortaBalanca(ssClientBalanca, leitura.parametroPeriferico);
        VerificarConexaoSocket(ssClientBalanca);
    }
}

void TThreadLeitura::DesconectarThread() {
    switch (ctx_.fornecedor) {
    case Fornecedor::Asuan: break; // the PLC link closes itself at the end of the run
    case Fornecedor::Aplipack: FecharDispositivo(ssClientAutomatizacao); break;
    case Fornecedor::Torfresma: FecharDispositivo(ssServerAutomatizacao); break;
    case Fornecedor::Serial:
        leitura.pesagemAtiva = false;
        FecharDispositivo(ComPortLeitor);
        FecharDispositivo(ComPortBalanca);
        FecharDispositivo(ssClientBalanca);
        break;
    }
}

void TThreadLeitura::LimparVariaveis() {
    // The reader's queued pre-labels and the scale's stamped packet outlive the turn: the weighing
    // keeps only what came since its pre-label.
    cx_ = TCaixa{};
}

void TThreadLeitura::Aguardando() {
    switch (ctx_.fornecedor) {
    case Fornecedor::Aplipack:
        janela_.definirStatus(*controladorFora_
                                  ? kSemControladorAplipack
                                  : QStringLiteral("ERP Disponível - Aguardando Retorno Server Aplipack..."));
        break;
    case Fornecedor::Asuan:
        if (canal_) canal_->aguardando();
        janela_.definirStatus(QStringLiteral("ERP Disponível - Aguardando Retorno..."));
        break;
    default: janela_.definirStatus(QStringLiteral("ERP Disponível - Aguardando...")); break;
    }
}

void TThreadLeitura::Sincronizar() {
    switch (ctx_.fornecedor) {
    case Fornecedor::Aplipack: janela_.definirStatus(QStringLiteral("Executando Processo...")); break;
    case Fornecedor::Asuan:
        if (canal_) canal_->sincronizar();
        janela_.definirStatus(QStringLiteral("Processando Retorno..."));
        break;
    default: janela_.definirStatus(QStringLiteral("Lendo Peso...")); break;
    }
}

void TThreadLeitura::responderControlador(std::uint64_t conexao, const QString& vERRO) {
    if (conexao == 0) return; // bytes that formed no message: nothing to answer
    const QString texto = vERRO.isEmpty() ? QStringLiteral("200: Transação OK") : QStringLiteral("400: ") + vERRO;
    QPointer<TcpServer> servidor = ssServerAutomatizacao;
    if (!servidor) return;
    // The socket lives on the UI thread; the reply goes on the connection the message came from.
    QMetaObject::invokeMethod(
        servidor.data(),
        [servidor, conexao, texto] {
            if (servidor && !servidor->sendTextTo(conexao, texto))
                qCWarning(lcCycle) << "controller connection" << conexao << "gone: reply not sent";
        },
        Qt::QueuedConnection);
}

void TThreadLeitura::fecharDispositivos() {
    leitura.pesagemAtiva = false;
    // Each close is handed to the device's own (UI) thread.
    FecharDispositivo(ComPortLeitor);
    FecharDispositivo(ComPortBalanca);
    FecharDispositivo(ssClientBalanca);
    FecharDispositivo(ssClientAutomatizacao);
    FecharDispositivo(ssServerAutomatizacao);
}

void TThreadLeitura::run() {
    Ciclo c{ctx_, cx_, estado_, janela_, &leitura, &parar_};
    try {
        Execute(c);
    } catch (...) {
        // The guard inside Execute handles what a turn lets escape; nothing may leave the thread.
    }
    fecharDispositivos();
    // The PLC link is closed by the thread that reads it, once its last box is done.
    if (canal_) canal_->desconectar();
    c.log(QStringLiteral("Finally do execute \"LiberaQuerys\""));
    // The devices belong to the UI thread: release them there.
    for (QObject* d : {static_cast<QObject*>(ComPortLeitor.data()), static_cast<QObject*>(DataPacketLeitor.data()),
                       static_cast<QObject*>(DataPacketBalanca.data()), static_cast<QObject*>(ssClientBalanca.data()),
                       static_cast<QObject*>(ssClientAutomatizacao.data()),
                       static_cast<QObject*>(ssServerAutomatizacao.data())})
        if (d) d->deleteLater();
    for (const auto& d : FListaDeBalanca)
        if (d) d->deleteLater();
    c.log(QStringLiteral("Finally do execute \"Terminate\""));
    parar_ = true;
}

void TThreadLeitura::Execute(Ciclo& c) {
    Aguardando();
    estado_.FStringAnterior.clear();
    estado_.utiliza_rendimento = utiliza_rendimento;
    estado_.idioma = idioma;
    try {
        while (!parar_) executarTurno(*this, c);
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
