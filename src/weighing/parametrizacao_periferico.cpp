/*
 * Builds one SELECT that merges a weighing station's settings with those of a scale item and its
 * model, and turns the resulting row into a TParametrizacaoPeriferico. The column tables below
 * decide which source wins for a setting; the SQL builder expands them into select expressions,
 * and the loader binds the parameters, opens the query and reads fields by column name. The tables
 * and the loader must therefore agree: a setting read in the loader needs a column here that comes
 * out under the same name. Parity and flow control are stored as Portuguese words and become enum
 * values on the way.
 */
#include "parametrizacao_periferico.h"

#include "platform/db/query.h"
#include "platform/serial_device.h"

#include <QStringList>

namespace korva {

namespace {

// Item over station: a scale item overrides its station's setting.
const char* const kItemSobreEstacao[] = {"ARMAZENA_BUFFER",
                                         "BITS_DADOS",
                                         "BITS_PARADA",
                                         "BITS_SEGUNDOS",
                                         "CARACTER_ESTAB",
                                         "CARACTER_ZERADA",
                                         "CASAS_DECIMAIS_ARREDONDA_PESO",
                                         "CONTROLE_FLUXO",
                                         "FIM_STRING",
                                         "INICIO_STRING",
                                         "INTERVALO_PESO",
                                         "MASCARA_STRING_PESO",
                                         "NUMERO_DECIMAIS",
                                         "PARIDADE",
                                         "PORTA",
                                         "POSICOES_ESTAB",
                                         "POSICOES_PESO",
                                         "QUANTIDADE_VERIFICACAO_PESO",
                                         "SLEEP",
                                         "TAMANHO_STRING",
                                         "UTILIZA_ESTABILIZACAO_BALANCA",
                                         "VARIACAO_VERIFICACAO_PESO"};

// Settings that exist on the station alone. The builder puts the P. prefix in front, so an item
// can't override them and they are filled even when the station has no item row.
const char* const kEstacaoLeitores[] = {"UTILIZA_ESTABILIZACAO_BALANCAO",
                                        "PORTA_LEITOR",
                                        "TIPO_LEITOR",
                                        "STRING_INICIO_LEITOR",
                                        "STRING_FIM_LEITOR",
                                        "BITS_SEGUNDOS_LEITOR",
                                        "BITS_DADOS_LEITOR",
                                        "BITS_PARADA_LEITOR",
                                        "USA_SPOOL_IMPRESSAO_ETIQUETA",
                                        "TERMINAL_SEM_PORTA_SERIAL",
                                        "PARIDADE_LEITOR",
                                        "CONTROLE_FLUXO_LEITOR",
                                        "TAMANHO_STRING_LEITOR_PH",
                                        "NUMERO_DECIMAIS_MEDICAO_PH",
                                        "POSICAO_INICIO_MEDICAO_PH",
                                        "TAMANHO_MEDICAO_PH",
                                        "STRING_FIM_LEITOR_PH",
                                        "STRING_INICIO_LEITOR_PH",
                                        "CONTROLE_FLUXO_LEITOR_PH",
                                        "BITS_PARADA_LEITOR_PH",
                                        "PARIDADE_LEITOR_PH",
                                        "BITS_DADOS_LEITOR_PH",
                                        "BITS_SEGUNDOS_LEITOR_PH",
                                        "PORTA_LEITOR_PH",
                                        "TIPO_LEITOR_PH",
                                        "UTILIZA_RFID",
                                        "UTILIZA_LEITOR_PH",
                                        "EQUIP_CLAS_CONFIRMACAO_AUTO",
                                        "EQUIP_CLAS_CARC_INI_STR",
                                        "EQUIP_CLAS_CARC_FIM_STR",
                                        "EQUIP_CLAS_UTILIZA",
                                        "EQUIP_CLAS_PORTA",
                                        "EQUIP_CLAS_BITS_SEGUNDOS",
                                        "EQUIP_CLAS_BITS_DADOS",
                                        "EQUIP_CLAS_PARIDADE",
                                        "EQUIP_CLAS_BITS_PARADA",
                                        "EQUIP_CLAS_CONTROLE_FLUXO",
                                        "EQUIP_CLAS_INICIO_TOUCINHO",
                                        "EQUIP_CLAS_TAMANHO_TOUCINHO",
                                        "EQUIP_CLAS_INICIO_LOMBO",
                                        "EQUIP_CLAS_TAMANHO_LOMBO",
                                        "EQUIP_CLAS_INICIO_PCM",
                                        "EQUIP_CLAS_TAMANHO_PCM"};

// Columns that go into the SELECT exactly as written, so an entry carries its own table prefix
// and, when it is an expression, its own alias. TAMANHO_BUFFER needs that alias because the loader
// asks for it by name; its coalesce makes a missing item or a null size read as 0. The PBI columns
// here have no station fallback and are null when no item is joined.
const char* const kOutrasColunas[] = {"PBI.COMANDO_LEITURA_BALANCA",
                                      "PBI.PROTOCOLO_CAPTURA_PESO",
                                      "P.TROCAR_PROD_BALANCA_ZERADA",
                                      "PBI.COMUNICACAO",
                                      "PBI.id_parametro_balanca_item",
                                      "PBI.detectar_porta_serial",
                                      "PBI.IP",
                                      "PBI.IP_PORTA",
                                      "P.PORTA_IMPRESSORA_1",
                                      "P.PORTA_IMPRESSORA_2",
                                      "P.TERMINAL_DIF",
                                      "PBI.ID_PARAMETRO_BALANCA_ITEM",
                                      "coalesce(PBI.TAMANHO_BUFFER, 0) TAMANHO_BUFFER",
                                      "P.ENVIAR_FEEDBACK_LEITOR_SERIAL",
                                      "P.TIPO_LEITOR_2",
                                      "P.PORTA_LEITOR_2",
                                      "P.BITS_SEGUNDOS_LEITOR_2",
                                      "P.BITS_DADOS_LEITOR_2",
                                      "P.PARIDADE_LEITOR_2",
                                      "P.BITS_PARADA_LEITOR_2",
                                      "P.CONTROLE_FLUXO_LEITOR_2",
                                      "P.TAMANHO_STRING_LEITOR_2",
                                      "P.STRING_INICIO_LEITOR_2",
                                      "P.STRING_FIM_LEITOR_2",
                                      "P.ENV_FEEDBACK_LEITOR_SERIAL_2",
                                      "P.ATIVA_LEITOR_2",
                                      "P.ID_PARAMETRO_BALANCA"};

// Item over model.
const char* const kItemSobreModelo[] = {"FORMA_ENVIO_PESO", "POSICAO_INICIO_SEQ_PESAGEM",
                                        "TAMANHO_SEQ_PESAGEM"};

} // namespace

// Assembles the statement from the four column tables, then adds the joins and the filter. Both
// variants take the same three parameters, so the caller can bind them without knowing which one
// it got. The argument changes nothing but the last condition.
QString SqlParametrizacaoPeriferico(bool itemInformado) {
    QStringList colunas;
    // The alias repeats the bare column name because the result is read back by it: PORTA becomes
    // "coalesce(PBI.PORTA, P.PORTA) PORTA". Only a null in the item falls back to the station; a 0
    // stored in the item counts as a setting and wins.
    for (const char* c : kItemSobreEstacao)
        colunas << QStringLiteral("coalesce(PBI.%1, P.%1) %1").arg(QLatin1String(c));
    // The model's name comes from the joined scale model; without one, the station's BALANCA text
    // takes its place. ROTINA has no station counterpart, so a missing model or a null gives 'G'.
    colunas << QStringLiteral("coalesce(B.NOME_MODELO_BALANCA, P.BALANCA) NOME_MODELO_BALANCA")
            << QStringLiteral("coalesce(B.ROTINA, 'G') ROTINA");
    // No alias is needed here: a plain P.PORTA_LEITOR already comes out as PORTA_LEITOR.
    for (const char* c : kEstacaoLeitores)
        colunas << QStringLiteral("P.%1").arg(QLatin1String(c));
    for (const char* c : kOutrasColunas)
        colunas << QLatin1String(c);
    // These three have no station fallback. With no item row the model can't be joined either,
    // since the model hangs on PBI.ID_BALANCA, and the result is null.
    for (const char* c : kItemSobreModelo)
        colunas << QStringLiteral("coalesce(PBI.%1, B.%1) %1").arg(QLatin1String(c));

    // The station row is required; the item and the model are optional.
    QString sql = QStringLiteral("SELECT /*ROTINASBALANCA*/ ") + colunas.join(QStringLiteral(",\n       ")) +
                  QStringLiteral("\n  FROM KORVA_PCP.PARAMETRO_BALANCA P"
                                 "\n  LEFT JOIN KORVA_PCP.PARAMETRO_BALANCA_ITEM PBI"
                                 " ON P.ID_PARAMETRO_BALANCA = PBI.ID_PARAMETRO_BALANCA"
                                 "\n  LEFT JOIN KORVA_PCP.BALANCA B ON PBI.ID_BALANCA = B.ID_BALANCA"
                                 "\n WHERE P.ESTACAO = :NOME_ESTACAO"
                                 "\n   AND P.CODIGO_EMPRESA = :CODIGO_EMPRESA");
    // With an item given, the condition on PBI drops the row a left join leaves for a station
    // without items, so an item that belongs to another station yields no row. Without one,
    // coalesce(PBI.PADRAO, 1) = 1 keeps the default item, an item whose PADRAO is null, and a
    // station with no item at all. The comparison of ITEM_BALANCA with itself holds for the 0 that
    // is bound then; it is there so that the parameter still occurs in the statement.
    if (itemInformado)
        sql += QStringLiteral("\n   AND PBI.ID_PARAMETRO_BALANCA_ITEM = :ITEM_BALANCA");
    else
        sql += QStringLiteral("\n   AND coalesce(PBI.PADRAO, 1) = 1"
                              "\n   AND CAST(:ITEM_BALANCA AS numeric) = CAST(:ITEM_BALANCA AS numeric)");
    return sql;
}

// Compares without regard to case. Whatever matches none of the four words, an empty text
// included, becomes ppEspaco, so a new parity word needs its own line before the final return.
TParidadePeriferico ParidadeDoTexto(const QString& texto) {
    const QString t = texto.toUpper();
    if (t == QLatin1String("NENHUM")) return ppNenhum;
    if (t == QLatin1String("PAR")) return ppPar;
    // The accented letter needs QStringLiteral: QLatin1String would take the UTF-8 bytes of Í as
    // two separate characters and never match. The accent is part of the word compared.
    if (t == QStringLiteral("ÍMPAR")) return ppImpar;
    if (t == QLatin1String("MARCA")) return ppMarca;
    return ppEspaco;
}

// Compares without regard to case, and here the fallback is no flow control: "Hardware" gives
// cfHardware, while an empty or unknown text gives cfNenhum.
TControleFluxo ControleFluxoDoTexto(const QString& texto) {
    const QString t = texto.toUpper();
    if (t == QLatin1String("HARDWARE")) return cfHardware;
    if (t == QLatin1String("SOFTWARE")) return cfSoftware;
    return cfNenhum;
}

// Reads the settings of one station in one company. An itemBalanca of 0 asks for the default item;
// another value asks for that item alone. Only one row is read, as nothing moves the query on
// after it is opened.
TParametrizacaoPeriferico CarregarParametrizacaoPeriferico(std::int32_t codigoEmpresa,
                                                           const QString& nomeEstacao,
                                                           std::int32_t itemBalanca) {
    TParametrizacaoPeriferico r;
    db::Query q;
    // The flag and the ITEM_BALANCA value bound below come from the same argument, so the variant
    // that compares the parameter with itself is the one that receives 0.
    q.setSql(SqlParametrizacaoPeriferico(itemBalanca != 0));
    q.setParam(QStringLiteral("NOME_ESTACAO"), nomeEstacao);
    q.setParam(QStringLiteral("CODIGO_EMPRESA"), codigoEmpresa);
    q.setParam(QStringLiteral("ITEM_BALANCA"), itemBalanca);
    q.open();
    // No matching station, company or item: the result goes back as constructed. Parametrizado is
    // set only after this point, which lets a caller tell this case from a loaded one.
    if (q.isEmpty()) return r;

    // These helpers hold the query by reference and read its current row, so they are usable only
    // while q is open and in scope. The name passed must be one the SELECT produces.
    const auto texto = [&](const char* c) { return q.fieldByName(QLatin1String(c)).asString(); };
    const auto inteiro = [&](const char* c) {
        return static_cast<std::int32_t>(q.fieldByName(QLatin1String(c)).asInteger());
    };
    const auto curto = [&](const char* c) {
        return static_cast<std::int16_t>(q.fieldByName(QLatin1String(c)).asInteger());
    };
    const auto real = [&](const char* c) { return q.fieldByName(QLatin1String(c)).asFloat(); };
    // A flag is true for exactly 1; 0 and other numbers count as no.
    const auto sim = [&](const char* c) { return inteiro(c) == 1; };

    r.Parametrizado = true;
    r.ArmazenaBuffer = sim("ARMAZENA_BUFFER");
    // The model name and the routine are kept in capitals, so a routine stored as "g" reads the
    // same as the 'G' the query supplies by default.
    r.Balanca = texto("NOME_MODELO_BALANCA").toUpper();
    r.TipoRotinaBalanca = texto("ROTINA").toUpper();
    // The serial port names, for the scale, the readers and the classification equipment, pass
    // through storedSerialPortName before they are kept. The printer ports further down are taken
    // as stored.
    r.PortaComunicacao = storedSerialPortName(texto("PORTA"));
    r.TempoEspera = inteiro("SLEEP");
    // At most one character is kept: "ES" gives "E", and an empty text stays empty.
    r.CaracterEstab = texto("CARACTER_ESTAB").left(1);
    // The field and its column have different names here: CaracterOsc is filled from
    // CARACTER_ZERADA.
    r.CaracterOsc = texto("CARACTER_ZERADA").left(1);
    r.MascaraStringPeso = texto("MASCARA_STRING_PESO");
    // Two settings one letter apart. The one ending in BALANCA can be overridden by the item, the
    // one ending in BALANCAO comes from the station alone.
    r.UtilizaEstabilizacaoBalanca = inteiro("UTILIZA_ESTABILIZACAO_BALANCA");
    r.UtilizaEstabilizacaoBalancao = inteiro("UTILIZA_ESTABILIZACAO_BALANCAO");
    r.TamanhoBuffer = inteiro("TAMANHO_BUFFER");
    r.TamanhoString = inteiro("TAMANHO_STRING");
    r.NumeroDecimais = inteiro("NUMERO_DECIMAIS");
    // The scale's start and end marks are read as numbers, unlike those of the readers below,
    // which are kept as text.
    r.CaracterInicio = inteiro("INICIO_STRING");
    r.CaracterFim = inteiro("FIM_STRING");
    r.PosicoesInicioPeso = inteiro("POSICOES_PESO");
    r.PosicoesInicioEstab = inteiro("POSICOES_ESTAB");
    r.QuantidadeVerificacaoPeso = inteiro("QUANTIDADE_VERIFICACAO_PESO");
    r.VariacaoVerificacaoPeso = inteiro("VARIACAO_VERIFICACAO_PESO");
    r.BitsSegundos = inteiro("BITS_SEGUNDOS");
    r.BitsDados = inteiro("BITS_DADOS");
    // Stop bits are read as a real number because a serial line can use 1.5 of them, which an
    // integer would lose.
    r.BitsParada = real("BITS_PARADA");
    r.Paridade = ParidadeDoTexto(texto("PARIDADE"));
    r.ControleFluxo = ControleFluxoDoTexto(texto("CONTROLE_FLUXO"));
    r.IntervaloPeso = inteiro("INTERVALO_PESO");
    r.PortaComunicacaoLeitor = storedSerialPortName(texto("PORTA_LEITOR"));
    r.TipoLeitor = texto("TIPO_LEITOR");
    r.StringInicioLeitor = texto("STRING_INICIO_LEITOR");
    r.StringFimLeitor = texto("STRING_FIM_LEITOR");
    r.BitsSegundosLeitor = inteiro("BITS_SEGUNDOS_LEITOR");
    r.BitsDadosLeitor = inteiro("BITS_DADOS_LEITOR");
    r.BitsParadaLeitor = real("BITS_PARADA_LEITOR");
    r.ParidadeLeitor = ParidadeDoTexto(texto("PARIDADE_LEITOR"));
    r.ControleFluxoLeitor = ControleFluxoDoTexto(texto("CONTROLE_FLUXO_LEITOR"));
    r.EnviarFeedBackLeitorSerial = inteiro("ENVIAR_FEEDBACK_LEITOR_SERIAL");
    // This value and the two after it come from the item first and then from the scale model; the
    // station has no say in them.
    r.FormaEnvioPeso = inteiro("FORMA_ENVIO_PESO");
    // The two indicator fields are filled from the SEQ_PESAGEM columns, position first and then
    // length.
    r.PosicaoInicioIndicadorPesagem = inteiro("POSICAO_INICIO_SEQ_PESAGEM");
    r.TamanhoIndicadorPesagem = inteiro("TAMANHO_SEQ_PESAGEM");
    r.AtivaLeitor2 = inteiro("ATIVA_LEITOR_2");
    r.PortaComunicacaoLeitor2 = storedSerialPortName(texto("PORTA_LEITOR_2"));
    r.TipoLeitor2 = texto("TIPO_LEITOR_2");
    r.StringInicioLeitor2 = texto("STRING_INICIO_LEITOR_2");
    r.StringFimLeitor2 = texto("STRING_FIM_LEITOR_2");
    r.BitsSegundosLeitor2 = inteiro("BITS_SEGUNDOS_LEITOR_2");
    r.BitsDadosLeitor2 = inteiro("BITS_DADOS_LEITOR_2");
    r.BitsParadaLeitor2 = real("BITS_PARADA_LEITOR_2");
    r.ParidadeLeitor2 = ParidadeDoTexto(texto("PARIDADE_LEITOR_2"));
    r.ControleFluxoLeitor2 = ControleFluxoDoTexto(texto("CONTROLE_FLUXO_LEITOR_2"));
    // The second reader's column begins with ENV_, not ENVIAR_ as the first reader's does. The
    // name must match the one in kOutrasColunas.
    r.EnviarFeedBackLeitorSerial2 = inteiro("ENV_FEEDBACK_LEITOR_SERIAL_2");
    r.PortaComunicacaoLeitorPH = storedSerialPortName(texto("PORTA_LEITOR_PH"));
    r.TipoLeitorPH = texto("TIPO_LEITOR_PH");
    r.BitsSegundosLeitorPH = inteiro("BITS_SEGUNDOS_LEITOR_PH");
    r.BitsDadosLeitorPH = inteiro("BITS_DADOS_LEITOR_PH");
    r.BitsParadaLeitorPH = real("BITS_PARADA_LEITOR_PH");
    r.ParidadeLeitorPH = ParidadeDoTexto(texto("PARIDADE_LEITOR_PH"));
    r.ControleFluxoLeitorPH = ControleFluxoDoTexto(texto("CONTROLE_FLUXO_LEITOR_PH"));
    r.TerminalPossuiLeitorPH = inteiro("UTILIZA_LEITOR_PH");
    r.StringInicioLeitorPH = texto("STRING_INICIO_LEITOR_PH");
    r.StringFimLeitorPH = texto("STRING_FIM_LEITOR_PH");
    r.TamanhoMedicaoPH = inteiro("TAMANHO_MEDICAO_PH");
    r.PosicaoInicioMedicaoPH = inteiro("POSICAO_INICIO_MEDICAO_PH");
    r.NumeroDecimaisMedicaoPH = inteiro("NUMERO_DECIMAIS_MEDICAO_PH");
    r.UsaSpoolImpressaoEtiqueta = sim("USA_SPOOL_IMPRESSAO_ETIQUETA");
    r.TerminalSemPortaSerial = inteiro("TERMINAL_SEM_PORTA_SERIAL");
    r.utilizaRFID = inteiro("UTILIZA_RFID");
    r.EquipClasConfirmacaoAuto = sim("EQUIP_CLAS_CONFIRMACAO_AUTO");
    r.EquipClasCarcIniStr = texto("EQUIP_CLAS_CARC_INI_STR");
    r.EquipClasCarcFimStr = texto("EQUIP_CLAS_CARC_FIM_STR");
    r.EquipClasPortaComunicacao = storedSerialPortName(texto("EQUIP_CLAS_PORTA"));
    r.EquipClasBitsSegundos = inteiro("EQUIP_CLAS_BITS_SEGUNDOS");
    r.EquipClasBitsDados = inteiro("EQUIP_CLAS_BITS_DADOS");
    r.EquipClasBitsParada = inteiro("EQUIP_CLAS_BITS_PARADA");
    r.EquipClasParidade = ParidadeDoTexto(texto("EQUIP_CLAS_PARIDADE"));
    r.EquipClasControleFluxo = ControleFluxoDoTexto(texto("EQUIP_CLAS_CONTROLE_FLUXO"));
    r.PosicaoInicialToucinho = curto("EQUIP_CLAS_INICIO_TOUCINHO");
    r.TamanhoToucinho = curto("EQUIP_CLAS_TAMANHO_TOUCINHO");
    r.PosicaoInicialLombo = curto("EQUIP_CLAS_INICIO_LOMBO");
    r.TamanhoLombo = curto("EQUIP_CLAS_TAMANHO_LOMBO");
    // The PCM columns fill the two CarneMagra fields, as a position and a length like the pairs
    // above.
    r.PosicaoCarneMagra = curto("EQUIP_CLAS_INICIO_PCM");
    r.TamanhoCarneMagra = curto("EQUIP_CLAS_TAMANHO_PCM");
    r.ComandoLeituraPrix = curto("COMANDO_LEITURA_BALANCA");
    // PROTOCOLO_CAPTURA_PESO feeds two fields, this one and protocoloCapturaPeso two lines down,
    // so both hold the same value after loading.
    r.protocoloBalancaPrix = curto("PROTOCOLO_CAPTURA_PESO");
    r.trocarProdBalancaZerada = curto("TROCAR_PROD_BALANCA_ZERADA");
    r.protocoloCapturaPeso = curto("PROTOCOLO_CAPTURA_PESO");
    r.portaImpressora1 = texto("PORTA_IMPRESSORA_1");
    r.portaImpressora2 = texto("PORTA_IMPRESSORA_2");
    // The connection type, the address and its port belong to the item alone, so they carry
    // nothing when the station has no item row.
    r.balancaComunicacao = texto("COMUNICACAO");
    r.balancaIP = texto("IP");
    r.balancaIpPorta = curto("IP_PORTA");
    r.terminalDIF = curto("TERMINAL_DIF");
    r.detectar_porta_serial = curto("detectar_porta_serial");
    // The item keys stay numbers (0 when there is no item row).
    r.id_parametro_balanca_item =
        static_cast<std::int64_t>(q.fieldByName(QStringLiteral("id_parametro_balanca_item")).asInteger());
    // This key comes from the station row, which the query requires, so it is present even when
    // the item's key above is 0.
    r.id_parametro_balanca =
        static_cast<std::int64_t>(q.fieldByName(QStringLiteral("ID_PARAMETRO_BALANCA")).asInteger());
    return r;
}

} // namespace korva
