#include "linha_serial.h"

#include "janela_pesagem.h"
#include "leitura_linha.h"
#include "mensagens_automacao.h"
#include "vigia_ligacao.h"

#include "production/ciclo/campos_registro.h"
#include "production/ciclo/ciclo.h"
#include "production/ciclo/consultas_aquisicao.h"
#include "production/ciclo/erros_producao.h"
#include "production/ciclo/get_value.h"
#include "production/ciclo/reconexao.h"

#include "platform/db/query.h"
#include "platform/dialog_service.h"
#include "platform/errors.h"
#include "platform/packet_splitter.h"
#include "platform/serial_port.h"
#include "platform/tcp_client.h"
#include "weighing/configuracao_balanca.h"
#include "weighing/dispositivos.h"

namespace korva {

namespace {

// A reader writes a packet in one go: a partial packet this old when more bytes come is noise.
constexpr std::chrono::milliseconds kSilencioLeitor{200};

const QString kRegistroZerado = QString(29, QLatin1Char('0')) + QLatin1Char('g');
constexpr qsizetype kTamanhoPreEtiqueta = 25;

void avisoAtencao(const QString& texto) {
    DialogRequest r;
    r.kind = QStringLiteral("dialog");
    r.caption = QStringLiteral("Aviso");
    r.text = texto;
    r.icon = DialogIcon::Warning;
    r.buttons = DialogButton::Ok;
    showDialog(r);
}

// The next pre-label packet in arrival order; one read while the previous box was being finished
// waited in the queue with its arrival time.
std::optional<MensagemRecebida> textoDoLeitor(Ciclo& c) {
    std::uint64_t vista = 0;
    for (;;) {
        if (c.parar()) return std::nullopt;
        auto m = c.janela.dados().alterar([](DadosRecebidos::Campos& d) -> std::optional<MensagemRecebida> {
            while (auto p = d.vRetornoComPortLeitor.tomar()) {
                p->texto = p->texto.trimmed();
                if (!p->texto.isEmpty()) return p;
            }
            return std::nullopt;
        });
        if (m) return m;
        c.janela.dados().esperarChegada(vista);
    }
}

} // namespace

QString LinhaSerial::preparar(AmbienteLinha& a) {
    leitura_ = &a.leitura;
    LeituraLinha& leitura = a.leitura;
    DadosRecebidos* dados = &a.janela.dados();
    ComPortLeitor = dispositivo(new SerialPort(a.dono));
    ComPortLeitor->setObjectName(QStringLiteral("ComPortLeitor"));
    DataPacketLeitor = dispositivo(new PacketSplitter(a.dono));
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

    const int empresa = int(a.ctx.linhaSelecionada.inteiro(QStringLiteral("CODIGO_EMPRESA")));
    db::Query qb;
    qb.setSql(SqlQ_Balanca());
    qb.setParam(QStringLiteral("NOME_ESTACAO"), a.ctx.estacao);
    qb.setParam(QStringLiteral("CODIGO_EMPRESA"), empresa);
    qb.open();
    if (qb.isEmpty()) {
        avisoAtencao(QStringLiteral("ATENÇÃO! Não existem balanças parametrizadas. Por favor verifique."));
        throw (class Abort){};
    }
    balancaPadrao_ = Registro::daLinhaAtual(qb);

    ComPortBalanca = nullptr; // taken from the scale list
    DataPacketBalanca = dispositivo(new PacketSplitter(a.dono));
    DataPacketBalanca->setObjectName(QStringLiteral("DataPacketBalanca"));
    QObject::connect(DataPacketBalanca, &PacketSplitter::packet, DataPacketBalanca, [dados](const QString& s) {
        const QString texto = s.trimmed();
        if (texto.isEmpty()) return;
        dados->receber([&](DadosRecebidos::Campos& c) { c.vRetornoComPortBalanca.receber(texto); });
    });
    ssClientBalanca = dispositivo(new TcpClient(a.dono));
    ssClientBalanca->setObjectName(QStringLiteral("ssClientBalanca"));
    TcpClient* balancaTcp = ssClientBalanca;
    QObject::connect(balancaTcp, &TcpClient::dataReceived, balancaTcp, [balancaTcp, dados] {
        const QString texto = balancaTcp->receiveText();
        dados->receber([&](DadosRecebidos::Campos& c) { c.vRetornossClientBalanca.receber(texto); });
    });

    leitura.parametroPeriferico = CarregarParametrizacaoPeriferico(
        empresa, a.ctx.estacao, int(balancaPadrao_.inteiro(QStringLiteral("ID_PARAMETRO_BALANCA_ITEM"))));
    if (leitura.parametroPeriferico.TerminalSemPortaSerial != 0) {
        avisoAtencao(QStringLiteral("ATENÇÃO! Terminal sem porta serial configurada. Por favor verifique."));
        throw (class Abort){};
    }
    CriaListaBalanca(a);
    SetarConfiguracaoLeitor();
    if (leitura.parametroPeriferico.TipoRotinaBalanca == QLatin1String("G")) SetarConfiguracaoBalancaGenerica();
    leitura.pesagemAtiva = false;
    SetarConfiguracaoBalanca();
    // The reader and the scale are the line's links: a device that goes away is reached again.
    *ativa_ = true;
    vigiarPortaSerial(ComPortLeitor, a.janela, ligacoes::Leitor, ativa_);
    if (leitura.parametroPeriferico.balancaComunicacao == QLatin1String("S"))
        vigiarPortaSerial(ComPortBalanca, a.janela, ligacoes::Balanca, ativa_);
    else if (leitura.parametroPeriferico.balancaComunicacao == QLatin1String("I"))
        vigiarClienteTcp(ssClientBalanca, a.janela, ligacoes::Balanca);
    return {};
}

void LinhaSerial::CriaListaBalanca(AmbienteLinha& a) {
    if (!FListaDeBalanca.isEmpty()) return;
    const int empresa = int(a.ctx.linhaSelecionada.inteiro(QStringLiteral("CODIGO_EMPRESA")));
    db::Query q;
    q.setSql(SqlQ_ListaBalanca());
    q.setParam(QStringLiteral("CODIGO_EMPRESA"), empresa);
    q.setParam(QStringLiteral("NOME_ESTACAO"), a.ctx.estacao);
    q.open();
    for (q.first(); !q.eof(); q.next()) {
        const TParametrizacaoPeriferico p = CarregarParametrizacaoPeriferico(
            empresa, a.ctx.estacao, int(q.fieldByName(QStringLiteral("ID_PARAMETRO_BALANCA_ITEM")).asInteger()));
        if (p.balancaComunicacao == QLatin1String("S")) {
            auto* porta = dispositivo(new SerialPort(a.dono));
            porta->setObjectName(QStringLiteral("ComPortBalanca"));
            FListaDeBalanca << QPointer<QObject>(porta);
        } else if (p.balancaComunicacao == QLatin1String("I")) {
            FListaDeBalanca << QPointer<QObject>(dispositivo(new TcpClient(a.dono)));
        }
    }
    // The record in use stays the default scale's: its port is the one taken below, so its frames must
    // be read with its own positions, not with the last listed item's.
}

void LinhaSerial::SetarConfiguracaoLeitor() {
    ComPortLeitor->setObjectName(QStringLiteral("ComPortLeitor"));
    AbrirPortaLeitor(ComPortLeitor, DataPacketLeitor, leitura_->parametroPeriferico);
}

void LinhaSerial::SetarConfiguracaoBalancaGenerica() {
    leitura_->objBalanca = criarBalanca(leitura_->parametroPeriferico);
}

void LinhaSerial::SetarConfiguracaoBalanca() {
    TParametrizacaoPeriferico& parametro = leitura_->parametroPeriferico;
    if (parametro.balancaComunicacao == QLatin1String("S")) {
        FecharDispositivo(ssClientBalanca);
        const int indice = int(balancaPadrao_.inteiro(QStringLiteral("INDICE")));
        SerialPort* porta = nullptr;
        if (indice >= 0 && indice < FListaDeBalanca.size())
            porta = qobject_cast<SerialPort*>(FListaDeBalanca.at(indice).data());
        if (!porta) {
            // The default's index may point past the list or at a TCP scale: say so, never crash.
            showWarning(QStringLiteral(".:: Advertência ::."),
                        QStringLiteral("Porta de Comunicação parametrizada \"%1\" não existe ou está indisponível.")
                            .arg(parametro.PortaComunicacao));
            return;
        }
        ComPortBalanca = porta;
        DataPacketBalanca->setComPort(porta);
        DataPacketBalanca->setStartString(parametro.CaracterInicio ? QString(QChar(parametro.CaracterInicio))
                                                                   : QString());
        DataPacketBalanca->setStopString(parametro.CaracterFim ? QString(QChar(parametro.CaracterFim)) : QString());
        if (porta->connected()) porta->close();
        AbrirPortaBalanca(porta, parametro);
        parametro.id_parametro_balanca_item = balancaPadrao_.numero(QStringLiteral("ID_PARAMETRO_BALANCA_ITEM"));
        LocalizarPortaBalanca(parametro, porta);
    } else if (parametro.balancaComunicacao == QLatin1String("I") && !ssClientBalanca->active()) {
        FecharDispositivo(ComPortBalanca);
        AbrirPortaBalanca(ssClientBalanca, parametro);
        VerificarConexaoSocket(ssClientBalanca);
    }
}

void LinhaSerial::desconectar() {
    *ativa_ = false;
    if (leitura_) leitura_->pesagemAtiva = false;
    TipoLinha::desconectar();
}

QString LinhaSerial::proximaCaixa(Ciclo& c) {
    // A pre-label whose lookup lost the database is taken again, not the next one. Its weighing window
    // still runs from its reading: a window that passed meanwhile weighed nothing of it (ERROR_0002),
    // never what lies on the scale once the database is back.
    auto pacote = std::exchange(pendente_, std::nullopt);
    if (!pacote) pacote = textoDoLeitor(c);
    if (!pacote) return {};
    const QString& texto = pacote->texto;
    // A text that is not a pre-label read names no box: its record, and no error label.
    if (pacote->descartada) {
        c.cx.vERRO = erroDescartada(*pacote);
        c.cx.semCaixa = true;
        return kRegistroZerado;
    }
    if (texto.size() != kTamanhoPreEtiqueta) {
        c.cx.vERRO = erros::erro0019(texto);
        c.cx.semCaixa = true;
        return kRegistroZerado;
    }

    try {
        return registroDoLeitor(c, *pacote);
    } catch (const DatabaseError& e) {
        if (Reconexao::aguardavel(e)) pendente_ = pacote;
        throw;
    }
}

QString LinhaSerial::registroDoLeitor(Ciclo& c, const MensagemRecebida& pacote) {
    LeituraLinha& l = *c.leitura;
    IniciarPesagem(c, pacote.chegada);
    QString registro = pacote.texto;
    // The reader's text goes into the record even when its number ends the run below.
    c.cx.FRetorno = registro;
    const QString numero = registro.mid(9, 10);
    if (numero.isEmpty() || numero == QLatin1String("0000000000")) {
        c.cx.vERRO = erros::ERROR_0001;
        return registro;
    }
    const Registro pre = consultas::preEtiquetaPorNumero(numeroDoCampo(numero));
    if (pre.vazio()) {
        c.cx.vERRO = erros::ERROR_0004;
        return registro;
    }
    c.cx.vLinhaProducao = int(pre.inteiro(QStringLiteral("ID_LINHA_PRODUCAO")));
    if (!AbrirLinhaCaixa(c)) {
        c.cx.vERRO = erros::ERROR_0014;
        return registro;
    }
    l.vLimite = int(c.cx.linha.inteiro(QStringLiteral("TIMEOUT_PESAGEM")));
    JanelaPesagem(c, registro);
    return registro;
}

} // namespace korva
