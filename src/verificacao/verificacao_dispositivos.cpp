// The line's devices, opened with the set-up's own routines and closed again at once.
#include "verificacao_interna.h"

#include "plc/biblioteca_wtclient.h"
#include "production/ciclo/erros_producao.h"
#include "production/linhas/leitura_linha.h"
#include "production/monitor/consultas_janela.h"
#include "weighing/configuracao_balanca.h"
#include "weighing/dispositivos.h"

#include "platform/db/query.h"
#include "platform/errors.h"
#include "platform/packet_splitter.h"
#include "platform/serial_device.h"
#include "platform/serial_port.h"
#include "platform/tcp_client.h"
#include "platform/tcp_server.h"

#include <QEventLoop>
#include <QTimer>

#include <termios.h>

#include <array>
#include <utility>

namespace korva {

namespace {

// The baud rates termios names; others are set another way and not compared.
speed_t velocidadeTermios(int bps) {
    // The B constants are codes and need not equal the rate they name, so the rate is looked up
    // and not cast.
    static constexpr std::array<std::pair<int, speed_t>, 11> tabela{{{110, B110},
                                                                     {300, B300},
                                                                     {600, B600},
                                                                     {1200, B1200},
                                                                     {2400, B2400},
                                                                     {4800, B4800},
                                                                     {9600, B9600},
                                                                     {19200, B19200},
                                                                     {38400, B38400},
                                                                     {57600, B57600},
                                                                     {115200, B115200}}};
    for (const auto& [b, s] : tabela)
        if (b == bps) return s;
    // B0 means "hang up" to termios and is no transmission rate, so it can serve here as the mark
    // for a rate outside the table.
    return B0;
}

int bitsTermios(tcflag_t cflag) {
    // CSIZE masks the character size out of the other control flags. The field has four values, so
    // whatever is not CS5, CS6 or CS7 is CS8.
    switch (cflag & CSIZE) {
    case CS5:
        return 5;
    case CS6:
        return 6;
    case CS7:
        return 7;
    default:
        return 8;
    }
}

// What the open device really got, against what the port asked for; empty when they agree.
QString configuracaoRecusada(const SerialPort& porta) {
    termios tio{};
    // A port whose settings cannot be read back counts as a refusal: the returned text is not
    // empty, and callers test only for that.
    if (porta.handle() < 0 || tcgetattr(porta.handle(), &tio) != 0) return QStringLiteral("tcgetattr");
    QStringList diferencas;
    // The settings are read back because tcsetattr reports success when it could apply at least
    // one of the requested changes. With 14400 baud the lookup gives B0 and the rate is skipped,
    // while the data bits are still compared.
    const speed_t pedida = velocidadeTermios(porta.baudRate());
    if (pedida != B0 && cfgetospeed(&tio) != pedida)
        diferencas << QStringLiteral("baud %1").arg(porta.baudRate());
    if (bitsTermios(tio.c_cflag) != porta.dataBits())
        diferencas << QStringLiteral("data bits %1").arg(porta.dataBits());
    return diferencas.join(QStringLiteral(", "));
}

QString descreverPorta(const SerialPort& porta) {
    return QStringLiteral("%1 baud, %2 bits").arg(porta.baudRate()).arg(porta.dataBits());
}

// Waits with the events running until `pronto` or the time is up.
bool esperar(int ms, const std::function<bool()>& pronto) {
    // A local event loop keeps sockets, serial ports and timers served during the wait; a plain
    // sleep would hold back the very data being waited for. The condition is tested once before
    // the loop, every 20 ms inside it and once more at the end, so it may be called again after it
    // has returned true and must tolerate that.
    QEventLoop loop;
    QTimer limite;
    limite.setSingleShot(true);
    // Ends the loop when the time is up, whatever the condition says.
    QObject::connect(&limite, &QTimer::timeout, &loop, &QEventLoop::quit);
    QTimer passo;
    QObject::connect(&passo, &QTimer::timeout, &loop, [&] {
        if (pronto()) loop.quit();
    });
    limite.start(ms);
    passo.start(20);
    // Skipped when the condition already holds, so no time is lost.
    if (!pronto()) loop.exec();
    // Asked again because the loop may have ended by either timer; data that came just before the
    // limit still counts.
    return pronto();
}

} // namespace

// Checks the station's scale and bar reader in the order a fault would show: parameters, reader
// port, scale connection, then one real reading. Missing parameters, a scale that cannot be
// reached and an unknown communication type end the method, since the later steps depend on them.
// The reading is judged by the same TBalanca parsing, with the weighing window taken from the
// line's record.
void Verificacao::balancaLeitor(const QString& prefixo, const Registro& linha, int empresa) {
    db::Query qb;
    qb.setSql(SqlQ_Balanca());
    qb.setParam(QStringLiteral("NOME_ESTACAO"), estacao());
    qb.setParam(QStringLiteral("CODIGO_EMPRESA"), empresa);
    qb.open();
    const QString itemBalanca = prefixo + t(": balança", ": balanza", ": scale");
    const QString acaoParametros =
        t("cadastre a balança padrão da estação em korva_pcp.parametro_balanca_item",
          "registre la balanza por defecto en korva_pcp.parametro_balanca_item",
          "add the station's default scale to korva_pcp.parametro_balanca_item");
    // Without a row there is no item id, and the parameters below cannot be loaded.
    if (qb.isEmpty()) {
        falha(itemBalanca,
              QStringLiteral("ATENÇÃO! Não existem balanças parametrizadas. Por favor verifique."),
              acaoParametros);
        return;
    }
    const TParametrizacaoPeriferico p = CarregarParametrizacaoPeriferico(
        empresa, estacao(), int(qb.fieldByName(QStringLiteral("ID_PARAMETRO_BALANCA_ITEM")).asInteger()));
    // Any value other than 0 marks a terminal without serial ports, so neither the reader nor the
    // scale is tried.
    if (p.TerminalSemPortaSerial != 0) {
        falha(itemBalanca,
              QStringLiteral("ATENÇÃO! Terminal sem porta serial configurada. Por favor verifique."),
              t("zere terminal_sem_porta_serial em korva_pcp.parametro_balanca",
                "ponga terminal_sem_porta_serial en 0 en korva_pcp.parametro_balanca",
                "set terminal_sem_porta_serial to 0 in korva_pcp.parametro_balanca"));
        return;
    }
    const QString acaoPorta =
        t("confira o cabo e o link em %1 (ls -l), e que nenhum outro programa usa a porta",
          "revise el cable y el enlace en %1 (ls -l), y que ningún otro programa use el puerto",
          "check the cable and the link in %1 (ls -l), and that no other program holds the port")
            .arg(serialDeviceFolder());

    // The reader stays open while the scale is checked, as in a running line.
    SerialPort leitor;
    const QString itemLeitor =
        prefixo + t(": leitor %1", ": lector %1", ": reader %1").arg(p.PortaComunicacaoLeitor);
    if (!AbrirPortaLeitor(&leitor, nullptr, p)) {
        // No return here: the reader and the scale are reported independently, so one run shows
        // the faults of both.
        falha(itemLeitor, t("a porta não abre", "el puerto no abre", "the port does not open"), acaoPorta);
    } else if (const QString recusada = configuracaoRecusada(leitor); !recusada.isEmpty()) {
        falha(itemLeitor,
              t("o dispositivo recusou: ", "el dispositivo rechazó: ", "the device refused: ") + recusada,
              t("confira se o adaptador aceita essa configuração",
                "revise si el adaptador acepta esa configuración",
                "check that the adapter takes these settings"));
    } else {
        ok(itemLeitor,
           t("abre exclusiva, ", "abre exclusivo, ", "opens exclusively, ") + descreverPorta(leitor));
    }

    // "I" is a scale reached by IP address and port, "S" one on a serial port. The network branch
    // returns at its end, so the code below it handles only "S" and unknown values.
    if (p.balancaComunicacao == QLatin1String("I")) {
        TcpClient cliente;
        AbrirPortaBalanca(&cliente, p);
        const QString item = itemBalanca + QStringLiteral(" %1:%2").arg(p.balancaIP).arg(p.balancaIpPorta);
        // Whether the scale can be reached is decided here, not by the opening call above.
        if (!VerificarConexaoSocket(&cliente)) {
            falha(item, t("não conecta", "no conecta", "does not connect"),
                  t("ligue a balança e confira ip e ip_porta do item da balança",
                    "encienda la balanza y revise ip e ip_porta del ítem",
                    "switch the scale on and check the item's ip and ip_porta"));
            return;
        }
        ok(item, t("conecta", "conecta", "connects"));
        QString recebido;
        // Network data comes in pieces of any length, so the slot only collects them; the wait
        // below cuts them into frames.
        QObject::connect(&cliente, &TcpClient::dataReceived, &cliente,
                         [&] { recebido += cliente.receiveText(); });
        TBalanca balanca = criarBalanca(p);
        // A parameter of 0 means that no end character is set; carriage return then ends a frame.
        const QChar fim = p.CaracterFim ? QChar(p.CaracterFim) : QChar(QLatin1Char('\r'));
        QString lida;
        // The line's own weighing limit in milliseconds; 0 or less gives 5000.
        const int janela = int(linha.inteiro(QStringLiteral("TIMEOUT_PESAGEM")));
        // Takes the complete frames out of the buffer until one parses. From "ABC", the end
        // character and "DE", the frame "ABC" is tried and removed, and "DE" stays for the next
        // pass. The result of the wait is not used: lida tells whether a reading came.
        esperar(janela > 0 ? janela : 5000, [&] {
            for (qsizetype i = recebido.indexOf(fim); i >= 0; i = recebido.indexOf(fim)) {
                const QString quadro = recebido.left(i).trimmed();
                // Removed before parsing, together with its end character, so that a rejected
                // frame is not tried again.
                recebido.remove(0, i + 1);
                balanca.processarString(quadro);
                if (balanca.StringProcessada()) {
                    lida = quadro;
                    return true;
                }
            }
            return false;
        });
        // Closed while recebido still exists: it was declared after the client, so it is destroyed
        // first, and the slot writes to it.
        cliente.close();
        const QString itemLeitura =
            prefixo + t(": leitura da balança", ": lectura de la balanza", ": scale reading");
        if (lida.isEmpty())
            falha(itemLeitura, t("nenhuma leitura válida", "ninguna lectura válida", "no valid reading"),
                  t("confira o formato da balança (posicoes_peso, tamanho_string, fim_string)",
                    "revise el formato de la balanza (posicoes_peso, tamanho_string, fim_string)",
                    "check the scale's format (posicoes_peso, tamanho_string, fim_string)"));
        else
            ok(itemLeitura, QStringLiteral("\"%1\" = %2 kg").arg(lida).arg(balanca.Peso()));
        return;
    }
    if (p.balancaComunicacao != QLatin1String("S")) {
        falha(itemBalanca,
              t("comunicação \"%1\" não é S nem I", "comunicación \"%1\" no es S ni I",
                "communication \"%1\" is neither S nor I")
                  .arg(p.balancaComunicacao),
              acaoParametros);
        return;
    }

    SerialPort porta;
    const QString itemPorta = itemBalanca + QLatin1Char(' ') + p.PortaComunicacao;
    if (!AbrirPortaBalanca(&porta, p)) {
        // An empty port name gets a message and an action of its own, because the cure is in the
        // parameters and not at the cable.
        falha(itemPorta,
              p.PortaComunicacao.isEmpty()
                  ? t("sem porta parametrizada", "sin puerto parametrizado", "no port set")
                  : t("a porta não abre", "el puerto no abre", "the port does not open"),
              p.PortaComunicacao.isEmpty() ? acaoParametros : acaoPorta);
        return;
    }
    // A refused setting does not end the check. The reading is still attempted, so the same port
    // can be reported for its settings and for its reading.
    if (const QString recusada = configuracaoRecusada(porta); !recusada.isEmpty())
        falha(itemPorta,
              t("o dispositivo recusou: ", "el dispositivo rechazó: ", "the device refused: ") + recusada,
              t("confira se o adaptador aceita essa configuração",
                "revise si el adaptador acepta esa configuración",
                "check that the adapter takes these settings"));
    else
        ok(itemPorta,
           t("abre exclusiva, ", "abre exclusivo, ", "opens exclusively, ") + descreverPorta(porta));

    // A reading must arrive and parse within the line's weighing window.
    PacketSplitter pacote;
    pacote.setComPort(&porta);
    // A start or stop character of 0 is passed on as an empty string. Unlike the network branch,
    // no carriage return is put in place of a missing stop character.
    pacote.setStartString(p.CaracterInicio ? QString(QChar(p.CaracterInicio)) : QString());
    pacote.setStopString(p.CaracterFim ? QString(QChar(p.CaracterFim)) : QString());
    TBalanca balanca = criarBalanca(p);
    QString lida;
    QObject::connect(&pacote, &PacketSplitter::packet, &pacote, [&](const QString& s) {
        // Later packets are ignored once a reading was accepted; otherwise balanca would move on
        // and its weight would no longer belong to the text in lida.
        if (!lida.isEmpty()) return;
        balanca.processarString(s.trimmed());
        if (balanca.StringProcessada()) lida = s.trimmed();
    });
    const int janela = int(linha.inteiro(QStringLiteral("TIMEOUT_PESAGEM")));
    const int ms = janela > 0 ? janela : 5000;
    // The packets arrive through the event loop, so lida can be filled only while this wait runs.
    // It ends at the first accepted reading or when the window is over.
    esperar(ms, [&] { return !lida.isEmpty(); });
    // The splitter lets go of the port before the port closes.
    pacote.setComPort(nullptr);
    porta.close();
    // Only now, after the reading, is the reader released: the scale had to work with both ports
    // open.
    leitor.close();
    const QString itemLeitura =
        prefixo + t(": leitura da balança", ": lectura de la balanza", ": scale reading");
    if (lida.isEmpty())
        falha(itemLeitura,
              t("nenhuma leitura válida em %1 ms", "ninguna lectura válida en %1 ms",
                "no valid reading within %1 ms")
                  .arg(ms),
              t("ligue a balança; confira velocidade, inicio_string, fim_string e posicoes_peso",
                "encienda la balanza; revise velocidad, inicio_string, fim_string y posicoes_peso",
                "switch the scale on; check its rate, inicio_string, fim_string and posicoes_peso"));
    else
        ok(itemLeitura, QStringLiteral("\"%1\" = %2 kg").arg(lida).arg(balanca.Peso()));
}

// For a line that connects to its controller. An exception from open and a connection that does
// not come about are two separate outcomes, both reported with the same action.
void Verificacao::controladorCliente(const QString& prefixo, const Registro& linha) {
    const QString host = linha.texto(QStringLiteral("HOST_AUTOMATIZACAO"));
    const int porta = int(linha.inteiro(QStringLiteral("PORT_AUTOMATIZACAO")));
    const QString item =
        prefixo + t(": controlador %1:%2", ": controlador %1:%2", ": controller %1:%2").arg(host).arg(porta);
    const QString acao =
        t("ligue o controlador Aplipack e confira host_automatizacao e port_automatizacao da linha",
          "encienda el controlador Aplipack y revise host_automatizacao y port_automatizacao",
          "switch the Aplipack controller on and check the line's host_automatizacao and "
          "port_automatizacao");
    TcpClient cliente;
    cliente.setHost(host);
    cliente.setPort(porta);
    try {
        cliente.open();
    } catch (const Error& e) {
        falha(item, QStringLiteral("Não foi possível abrir a porta de comunicação \"") + e.message(), acao);
        return;
    }
    // A return from open is not yet taken as a connection; this call decides.
    if (VerificarConexaoSocket(&cliente))
        ok(item, t("conecta", "conecta", "connects"));
    else
        falha(item, t("não conecta", "no conecta", "does not connect"), acao);
    cliente.close();
}

// For a line that waits for its controller to connect. The check only proves that the port can be
// opened for listening; it does not wait for the controller, so success says nothing about the
// device itself.
void Verificacao::controladorServidor(const QString& prefixo, const Registro& linha) {
    const int porta = int(linha.inteiro(QStringLiteral("PORT_AUTOMATIZACAO")));
    const QString item =
        prefixo +
        t(": controlador, porta %1", ": controlador, puerto %1", ": controller, port %1").arg(porta);
    TcpServer servidor;
    servidor.setPort(porta);
    try {
        // Opening is the test: a port already held by another program normally makes it fail,
        // which is why the action names ss -ltnp.
        servidor.open();
    } catch (const Error& e) {
        falha(item, QStringLiteral("Não foi possível abrir a porta de comunicação \"") + e.message(),
              t("libere a porta (ss -ltnp) ou corrija port_automatizacao da linha",
                "libere el puerto (ss -ltnp) o corrija port_automatizacao",
                "free the port (ss -ltnp) or correct the "
                "line's port_automatizacao"));
        return;
    }
    // Released at once, so that the line can take the port afterwards.
    servidor.close();
    ok(item, t("pode escutar; o controlador Torfresma conecta aqui",
               "puede escuchar; el controlador Torfresma conecta aquí",
               "can listen; the Torfresma controller connects here"));
    // Without the controller's address the port takes any peer on the network.
    if (linha.texto(QStringLiteral("HOST_AUTOMATIZACAO")).trimmed().isEmpty())
        aviso(prefixo + t(": controlador, endereço", ": controlador, dirección", ": controller, address"),
              t("host_automatizacao vazio: a porta %1 aceita qualquer endereço",
                "host_automatizacao vacío: el puerto %1 acepta cualquier dirección",
                "host_automatizacao is empty: port %1 takes any peer")
                  .arg(porta),
              t("informe o endereço do controlador em host_automatizacao da linha",
                "informe la dirección del controlador en host_automatizacao de la línea",
                "set the controller's address in the line's host_automatizacao"));
}

// Goes through the PLC set-up step by step: library, station tags, connection and group,
// registration of the items, one read of the two handshake items, and release. A missing library,
// empty tags or a failed connection or group end the check; refused or unreadable items are
// collected, so that one run names them all.
void Verificacao::plc(const QString& prefixo, int empresa) {
    const QString item = prefixo + t(": CLP", ": PLC", ": PLC");
    // A pointer, because the reference returned inside the try block is needed after it.
    const FuncoesWTClient* f = nullptr;
    try {
        f = &CarregarWTClient(opcoes().pastaBiblioteca);
    } catch (const Error& e) {
        falha(item + t(" biblioteca", " biblioteca", " library"),
              erros::ERROR_9994 + QStringLiteral(": ") + e.message(),
              t("instale libWTClient.so ao lado do korva-host", "instale libWTClient.so junto a korva-host",
                "install libWTClient.so beside korva-host"));
        return;
    }
    db::Query q;
    q.setSql(consultas::Q_ParametrosPLC());
    q.setParam(QStringLiteral("codigo_empresa"), double(empresa));
    q.setParam(QStringLiteral("estacao"), estacao());
    q.open();
    // With no row for the station, every tag comes back empty, so a missing row and unfilled tags
    // lead to the same message.
    const auto tag = [&](const char* coluna) {
        return q.isEmpty() ? QString() : q.fieldByName(QLatin1String(coluna)).asString();
    };
    const QString servidor = tag("PLC_TAG_SERVER"), ident = tag("PLC_TAG_IDENTIFICADOR"),
                  leitura = tag("PLC_TAG_READ_ITEM1"), escrita = tag("PLC_TAG_WRITE_ITEM1");
    if (servidor.isEmpty() || ident.isEmpty() || leitura.isEmpty() || escrita.isEmpty()) {
        falha(item + t(" tags", " tags", " tags"), erros::ERROR_9994,
              t("preencha plc_tag_server, plc_tag_identificador, plc_tag_read_item1 e plc_tag_write_item1 da "
                "estação",
                "complete plc_tag_server, plc_tag_identificador, plc_tag_read_item1 y plc_tag_write_item1",
                "fill in the station's plc_tag_server, plc_tag_identificador, plc_tag_read_item1 and "
                "plc_tag_write_item1"));
        return;
    }
    const QString itemConexao = item + QLatin1Char(' ') + servidor;
    const char maquina[1] = {0};
    // Cut before the conversion: Latin-1 has one byte for each character, so the name has at most
    // WT_ITEM_NAME_MAX bytes before its final zero.
    const QByteArray nomeServidor = servidor.left(WT_ITEM_NAME_MAX).toLatin1();
    const std::int32_t conexao = f->ConnectOPC(maquina, nomeServidor.constData(), -1);
    std::int32_t grupo = 0;
    // The two calls signal failure differently: -1 for the connection, 0 for the group. The group
    // is requested only on a valid connection, and grupo otherwise keeps its 0.
    if (conexao != -1) {
        std::int32_t taxa = 0;
        float banda = 0;
        grupo = f->AddOPCGroup(conexao, maquina, &taxa, &banda);
    }
    if (conexao == -1 || grupo == 0) {
        // When only the group failed, the connection is open and must be given back before
        // leaving.
        if (conexao != -1) f->DisconnectOPC(conexao);
        falha(itemConexao, erros::ERROR_9995,
              t("ligue o CLP e confira plc_tag_server (host:porta)",
                "encienda el PLC y revise plc_tag_server (host:puerto)",
                "switch the PLC on and check plc_tag_server (host:port)"));
        return;
    }
    ok(itemConexao, t("conecta", "conecta", "connects"));

    // Every item the line registers, in the set-up's order: DSR, DTR, then the 32 data items.
    QStringList nomes{escrita, ident};
    // Builds the names [0] to [31] on the read tag, for example HR100[0] to HR100[31]. With the
    // two before them that makes 34 items.
    for (int i = 0; i <= 31; ++i)
        nomes << leitura + QLatin1Char('[') + QString::number(i) + QLatin1Char(']');
    QList<std::int32_t> itens;
    QStringList recusados;
    for (const QString& nome : nomes) {
        const std::int32_t h =
            f->AddOPCItem(conexao, grupo, nome.left(WT_ITEM_NAME_MAX).toLatin1().constData());
        // A refused item is stored too, as 0, so that itens and nomes keep the same positions; the
        // read below relies on 0 being DSR and 1 being DTR.
        itens << h;
        if (h == 0) recusados << nome;
    }
    // Refused items do not end the check: the handshake items may still be readable, and the group
    // has to be released in any case.
    if (recusados.isEmpty())
        ok(item + t(" tags", " tags", " tags"),
           t("os %1 itens registram", "los %1 ítems registran", "all %1 items register").arg(nomes.size()));
    else
        falha(item + t(" tags", " tags", " tags"),
              erros::ERROR_9996 + t(": não registram: ", ": no registran: ", ": not registered: ") +
                  recusados.join(QStringLiteral(", ")),
              t("corrija os nomes das tags da estação (HR<n>, HR<n>[i])",
                "corrija los nombres de las tags (HR<n>, HR<n>[i])",
                "correct the station's tag names (HR<n>, HR<n>[i])"));

    // DSR and DTR must be readable: the handshake reads and writes them every box.
    QStringList valores, ilegiveis;
    for (int i = 0; i < 2; ++i) {
        WTVariant v{};
        std::uint64_t quando = 0;
        std::int32_t qualidade = 0;
        // An item that was not registered is not read, as it has no handle; it is listed as
        // unreadable, so a wrong DSR or DTR name appears under both the tags and this check.
        if (itens[i] == 0 || f->ReadOPCItem(conexao, grupo, itens[i], &v, &quando, &qualidade) != WT_OK)
            ilegiveis << nomes[i];
        else
            valores << QStringLiteral("%1 %2 = %3")
                           .arg(i == 0 ? QStringLiteral("DSR") : QStringLiteral("DTR"), nomes[i],
                                v.vt == WT_VT_TEXT ? QString::fromLatin1(v.text) : QString());
    }
    // When both items fail, the error follows the DTR item: ERROR_9996 if it is among the
    // unreadable ones, ERROR_9998 if only DSR is.
    if (ilegiveis.isEmpty())
        ok(item + QStringLiteral(" DSR/DTR"), valores.join(QStringLiteral(", ")));
    else
        falha(
            item + QStringLiteral(" DSR/DTR"),
            (ilegiveis.contains(ident) ? erros::ERROR_9996 : erros::ERROR_9998) +
                t(": não se lê: ", ": no se lee: ", ": unreadable: ") + ilegiveis.join(QStringLiteral(", ")),
            t("confira os registros DSR e DTR no programa do CLP", "revise los registros DSR y DTR en el PLC",
              "check the DSR and DTR registers in the PLC's program"));
    // Released from the inside out: items, then their group, then the connection, since each call
    // needs the handles of the levels above it. Items that were refused have nothing to remove.
    for (const std::int32_t h : itens)
        if (h != 0) f->RemoveOPCItem(conexao, grupo, h);
    f->RemoveOPCGroup(conexao, grupo);
    f->DisconnectOPC(conexao);
}

} // namespace korva
