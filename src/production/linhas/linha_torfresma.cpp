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

#include <map>
#include <memory>

namespace korva {

QString LinhaTorfresma::preparar(AmbienteLinha& a) {
    DadosRecebidos* dados = &a.janela.dados();
    auto* servidor = dispositivo(new TcpServer(a.dono));
    servidor_ = servidor;
    servidor->setObjectName(QStringLiteral("ssServerAutomatizacao"));
    // Each connection's stream is reassembled on its own; a buffer leaves when it holds nothing.
    auto montadores = std::make_shared<std::map<std::uint64_t, MontadorMensagens>>();
    QObject::connect(servidor, &TcpServer::clientTextReceived, servidor,
                     [dados, servidor, montadores](int conexao, const QString& texto) {
                         markTime("received");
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
    return {};
}

QString LinhaTorfresma::proximaCaixa(Ciclo& c) { return TomarMensagemTorfresma(c); }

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
