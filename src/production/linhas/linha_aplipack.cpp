/*
 * Connects to the line's controller, rebuilds its messages from the TCP stream and turns each into
 * a box record. preparar wires the client so that finished messages and discarded fragments are
 * queued in the window's received data, and proximaCaixa takes them one at a time.
 * RegistroAplipack cuts out the fields, looks up the pre-label and its line, and builds the record
 * or sets the box's error. A message whose lookup loses the database waits in pendente_ for the
 * next call, so it is neither lost nor overtaken.
 */
#include "linha_aplipack.h"

#include "mensagens_automacao.h"
#include "montador_mensagens.h"

#include "production/ciclo/campos_registro.h"
#include "production/ciclo/ciclo.h"
#include "production/ciclo/consultas_aquisicao.h"
#include "production/ciclo/erros_producao.h"
#include "production/ciclo/get_value.h"
#include "production/ciclo/reconexao.h"

#include "platform/dialog_service.h"
#include "platform/errors.h"
#include "platform/number_text.h"
#include "platform/tcp_client.h"
#include "weighing/dispositivos.h"

#include <QThread>
#include <QTimer>

namespace korva {

namespace {

const QString kAguardandoAplipack = QStringLiteral("ERP Disponível - Aguardando Retorno Server Aplipack...");

} // namespace

QString LinhaAplipack::preparar(AmbienteLinha& a) {
    // The handlers below capture this and the window as plain pointers, so the window must outlive
    // the client.
    DadosRecebidos* dados = &a.janela.dados();
    auto* cliente = dispositivo(new TcpClient(a.dono));
    cliente->setObjectName(QStringLiteral("ssClientAutomatizacao"));
    // Messages are reassembled from the stream; a fragment the line leaves quiet is thrown away.
    auto montador = std::make_shared<MontadorMensagens>(MontadorMensagens::Gramatica::Aplipack);
    // A child of the client, which is also the context of the connections below, so timer and
    // handlers end with it.
    auto* silencio = new QTimer(cliente);
    silencio->setSingleShot(true);
    silencio->setTimerType(Qt::PreciseTimer);
    silencio->setInterval(MontadorMensagens::kSilencio);
    // The empty braces leave the arrival time unset, and push then stamps the message on entry.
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
        // Starting a running timer restarts it, so kSilencio counts from the last bytes received
        // and not from the fragment's first.
        if (montador->aguardando())
            silencio->start();
        else
            silencio->stop();
    });
    // A controller that drops is reached again while the line runs; the window says when it is down.
    cliente->setReconnect(true);
    JanelaLinha* janela = &a.janela;
    QObject::connect(cliente, &TcpClient::connectionLost, cliente, [janela, montador, entregar, silencio] {
        // A fragment cut by the drop is thrown away, not joined to what the next connection brings.
        silencio->stop();
        entregar(montador->silencio());
        janela->estadoLigacao(ligacoes::ServerAplipack, EstadoLigacao::Reconectando);
    });
    QObject::connect(cliente, &TcpClient::reconnected, cliente,
                     [janela] { janela->estadoLigacao(ligacoes::ServerAplipack, EstadoLigacao::Ligado); });
    try {
        cliente->close();
        QThread::msleep(250);
        // With no single line selected (0), host and port come from the record shared by all
        // Aplipack lines.
        const Registro& origem = a.ctx.idLinhaSelecionada == 0 ? a.ctx.todasAplipack : a.linhaProducao;
        cliente->setHost(origem.texto(QStringLiteral("HOST_AUTOMATIZACAO")));
        cliente->setPort(int(origem.inteiro(QStringLiteral("PORT_AUTOMATIZACAO"))));
        cliente->open();
    } catch (const Error& e) {
        // A failed open only warns: the method still returns empty text, as after a good set-up,
        // and the link shows as Reconectando while the client is not active.
        showWarning(QStringLiteral(".:: Advertência ::."),
                    QStringLiteral("Não foi possível abrir a porta de comunicação \"") + e.message());
    }
    VerificarConexaoSocket(cliente);
    a.janela.estadoLigacao(ligacoes::ServerAplipack,
                           cliente->active() ? EstadoLigacao::Ligado : EstadoLigacao::Reconectando);
    return {};
}

QString LinhaAplipack::aguardando() {
    return kAguardandoAplipack;
}

QString LinhaAplipack::proximaCaixa(Ciclo& c) {
    // A message whose lookup lost the database is taken again, not the next one.
    auto mensagem = std::exchange(pendente_, std::nullopt);
    if (!mensagem) mensagem = TomarMensagemAplipack(c);
    if (!mensagem || mensagem->isEmpty()) return {}; // stopping, or bytes that formed no message
    // The controller's own report of an unread label ends the box here, before any field is cut or
    // looked up.
    if (mensagem->contains(QLatin1String("NO LEIDO"))) {
        c.cx.vERRO = erros::ERROR_0023;
        return {};
    }
    try {
        return RegistroAplipack(c, *mensagem);
    } catch (const DatabaseError& e) {
        // Only an error that can be waited out keeps the message; after any other it is dropped.
        // Both are thrown on to the caller.
        if (Reconexao::aguardavel(e)) pendente_ = mensagem;
        throw;
    }
}

std::optional<MensagemRecebida> LinhaAplipack::tomarMensagemPendente() {
    // Emptied as it is handed over, so this object cannot process the same message again.
    const auto texto = std::exchange(pendente_, std::nullopt);
    if (!texto) return std::nullopt;
    // Only the text was kept, so the arrival time and connection go out with their defaults.
    return MensagemRecebida{*texto};
}

QString RegistroAplipack(Ciclo& c, const QString& mensagem) {
    // Positions count from 0: the identifier is at 2 to 8, the weight at 20 to 24, and the fields
    // at 10 to 15 and 16 to 18 go into the record below. On a short message mid gives shorter or
    // empty text instead of failing.
    const QString id = mensagem.mid(2, 7);
    // The controller writes kilograms with a point; the record carries grams.
    QString campoPeso = mensagem.mid(20, 5);
    // After the swap a point and a comma both serve as the decimal mark: "12.50" is parsed as
    // "12,50", 12.5 kg.
    campoPeso.replace(QLatin1Char('.'), QLatin1Char(','));
    const auto quilos = parseNumber(campoPeso.trimmed(), QLatin1Char(','));
    // Thrown before the database is touched, so an unreadable weight leaves by exception and not
    // through vERRO.
    if (!quilos) throw Error(QStringLiteral("'%1' is not a valid floating point value").arg(campoPeso));
    const QString peso = gramasDoPeso(*quilos);

    if (id.isEmpty() || id == QLatin1String("000000")) c.cx.vERRO = erros::ERROR_0001;
    if (peso.isEmpty() || peso == QLatin1String("00000") || peso == QLatin1String("000000"))
        c.cx.vERRO = erros::ERROR_0002;

    QString numero;
    if (c.cx.vERRO.isEmpty()) {
        const Registro pre = consultas::preEtiquetaPorIdAlfa(id);
        if (pre.vazio()) {
            c.cx.vERRO = erros::ERROR_0004;
        } else {
            numero = pre.texto(QStringLiteral("ID_PRE_ETIQUETA"));
            // The box's line comes from its pre-label, not from the line selected on the
            // workstation, and is set before AbrirLinhaCaixa is called.
            c.cx.vLinhaProducao = int(pre.inteiro(QStringLiteral("ID_LINHA_PRODUCAO")));
        }
    }
    if (c.cx.vERRO.isEmpty() && !AbrirLinhaCaixa(c)) c.cx.vERRO = erros::ERROR_0014;
    if (!c.cx.vERRO.isEmpty()) return {};

    // With the first two fields filled to 9 and 10 characters, the pre-label number sits at
    // positions 9 to 18, where LinhaSerial reads it from a serial pre-label.
    return CompletarZeros(campoSemZeros(mensagem.mid(10, 6)), 9) + CompletarZeros(numero, 10) +
           QStringLiteral("R1") + mensagem.mid(16, 3) + QLatin1Char('%') + peso + QLatin1Char('g');
}

} // namespace korva
