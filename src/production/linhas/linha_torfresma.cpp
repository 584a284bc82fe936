#include "linha_torfresma.h"

#include "mensagens_automacao.h"
#include "montador_mensagens.h"
#include "respostas_controlador.h"

#include "production/ciclo/caixa.h"
#include "production/ciclo/janela_linha.h"

#include "platform/dialog_service.h"
#include "platform/errors.h"
#include "platform/installation_settings.h"
#include "platform/logging.h"
#include "platform/tcp_server.h"

#include <QThread>
#include <QTimer>

#include <map>
#include <memory>

namespace korva {

namespace {

// How often waiting fragments are looked at for a quiet gap.
constexpr std::chrono::milliseconds kVerificarSilencio{50};

} // namespace

QString LinhaTorfresma::preparar(AmbienteLinha& a) {
    DadosRecebidos* dados = &a.janela.dados();
    auto* servidor = dispositivo(new TcpServer(a.dono));
    servidor_ = servidor;
    servidor->setObjectName(QStringLiteral("ssServerAutomatizacao"));
    // Each connection's stream is reassembled on its own; a buffer leaves when it waits for nothing.
    // Whole messages also keep their connection's place on the port.
    auto montadores = std::make_shared<std::map<std::uint64_t, MontadorMensagens>>();
    const auto entregar = [dados, servidor](std::uint64_t id,
                                            const QList<MontadorMensagens::Pedaco>& pedacos) {
        if (pedacos.isEmpty()) return;
        for (const auto& p : pedacos)
            if (!p.descartado) servidor->messageCompleted(id);
        dados->receber([&](DadosRecebidos::Campos& c) {
            for (const auto& p : pedacos)
                c.vRetornossServerAutomatizacao.push({p.texto, {}, id, p.descartado});
        });
    };
    // A fragment followed by a quiet gap is thrown away, never joined to what comes after it.
    auto* relogio = new QTimer(servidor);
    relogio->setInterval(kVerificarSilencio);
    QObject::connect(relogio, &QTimer::timeout, servidor, [montadores, entregar, relogio] {
        const auto agora = MontadorMensagens::Relogio::now();
        for (auto it = montadores->begin(); it != montadores->end();) {
            entregar(it->first, it->second.expirar(agora));
            it = it->second.aguardando() ? std::next(it) : montadores->erase(it);
        }
        if (montadores->empty()) relogio->stop();
    });
    QObject::connect(servidor, &TcpServer::clientTextReceived, servidor,
                     [servidor, montadores, entregar, relogio](int conexao, const QString& texto) {
                         markTime("received");
                         const std::uint64_t id = servidor->connectionId(conexao);
                         auto it = montadores->try_emplace(id, MontadorMensagens::Gramatica::Torfresma).first;
                         const auto pedacos = it->second.receber(texto);
                         if (!it->second.aguardando())
                             montadores->erase(it);
                         else if (!relogio->isActive())
                             relogio->start();
                         entregar(id, pedacos);
                     });
    // What a connection's end cuts off is thrown away like a fragment before a gap.
    QObject::connect(servidor, &TcpServer::clientClosed, servidor, [montadores, entregar](quint64 id) {
        const auto it = montadores->find(id);
        if (it == montadores->end()) return;
        const auto pedacos = it->second.silencio();
        montadores->erase(it);
        entregar(id, pedacos);
    });
    // The controller is there while one of its connections is; a connection that gives way to a new one
    // is not a loss, so the state is read once the port has settled.
    JanelaLinha* janela = &a.janela;
    const auto informar = [servidor, janela] {
        QTimer::singleShot(0, servidor, [servidor, janela] {
            janela->estadoLigacao(ligacoes::ControladorTorfresma, servidor->connectionCount() > 0
                                                                      ? EstadoLigacao::Ligado
                                                                      : EstadoLigacao::SemConexao);
        });
    };
    QObject::connect(servidor, &TcpServer::clientConnected, servidor, informar);
    QObject::connect(servidor, &TcpServer::clientClosed, servidor, informar);
    try {
        servidor->disconnectClients();
        servidor->close();
        QThread::msleep(250);
        const Registro& origem = a.ctx.idLinhaSelecionada == 0 ? a.ctx.todasTorfresma : a.linhaProducao;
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
    informar();
    return {};
}

QString LinhaTorfresma::proximaCaixa(Ciclo& c) {
    return TomarMensagemTorfresma(c);
}

void LinhaTorfresma::responder(const TCaixa& cx) {
    const std::uint64_t conexao = cx.conexaoMensagem;
    if (conexao == 0) return; // bytes that formed no message: nothing to answer
    const QString texto = RespostaTorfresma(cx.vERRO);
    QPointer<TcpServer> servidor = servidor_;
    if (!servidor) return;
    // The socket lives on the UI thread; the reply goes on the connection the message came from.
    markTime("reply-queued");
    QMetaObject::invokeMethod(
        servidor.data(),
        [servidor, conexao, texto] {
            if (servidor && !servidor->sendTextTo(conexao, texto))
                qCWarning(lcCycle) << "controller connection" << conexao << "gone: reply not sent";
            markTime("replied");
        },
        Qt::QueuedConnection);
}

} // namespace korva
