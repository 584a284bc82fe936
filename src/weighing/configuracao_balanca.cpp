/*
 * Builds the SQL that lists a workstation's scales and finds its default one, and copies the
 * parameter record into the TBalanca parser. The queries are only text here: the caller binds
 * company and station and runs them. Both number the ports from 0 within that one station.
 */
#include "configuracao_balanca.h"

namespace korva {

// Items on the same port collapse into one row with the lowest item id: ids 7 and 4 on COM1 and 9
// on COM3 give 0/COM1/4 and 1/COM3/9.
QString SqlQ_ListaBalanca() {
    return QStringLiteral(
        "SELECT row_number() OVER (ORDER BY T.PORTA) - 1 INDICE, T.PORTA, T.ID_PARAMETRO_BALANCA_ITEM\n"
        "  FROM (SELECT PBI.PORTA, min(PBI.ID_PARAMETRO_BALANCA_ITEM) ID_PARAMETRO_BALANCA_ITEM\n"
        "          FROM KORVA_PCP.PARAMETRO_BALANCA_ITEM PBI\n"
        "          JOIN KORVA_PCP.PARAMETRO_BALANCA PB ON PB.ID_PARAMETRO_BALANCA = "
        "PBI.ID_PARAMETRO_BALANCA\n"
        "         WHERE PB.CODIGO_EMPRESA = :CODIGO_EMPRESA\n"
        "           AND PB.ESTACAO = :NOME_ESTACAO\n"
        "         GROUP BY PBI.PORTA) T\n"
        " ORDER BY T.PORTA");
}

namespace {

// The port key of an item: its serial port, or for a TCP scale "ip:port" (":port" only with a port). A
// key with neither is null, so it matches nothing.
QString chavePorta(const QString& t) {
    // concat skips nulls, so a missing part leaves no trace, and nullif turns the empty text of
    // two missing parts into null.
    return QStringLiteral(
               "coalesce(%1.PORTA, nullif(concat(%1.IP, CASE WHEN %1.IP_PORTA IS NOT NULL THEN ':' || "
               "%1.IP_PORTA END), ''))")
        .arg(t);
}

} // namespace

// TMP groups by all three address columns, so TCP scales with different addresses get separate
// numbers. Both sides of its join must build the key with chavePorta; a change on one side alone
// would lose the default scale.
QString SqlQ_Balanca() {
    return QStringLiteral(
               "SELECT PB.DESCRICAO_BALANCA, B.ID_BALANCA, PB.ID_PARAMETRO_BALANCA_ITEM, PB.PORTA,\n"
               "       PB.ID_PARAMETRO_BALANCA, TMP.INDICE, PB.PADRAO, P.CODIGO_EMPRESA, "
               "B.NOME_MODELO_BALANCA\n"
               "  FROM KORVA_PCP.PARAMETRO_BALANCA_ITEM PB\n"
               "  JOIN KORVA_PCP.BALANCA B ON PB.ID_BALANCA = B.ID_BALANCA\n"
               "  JOIN KORVA_PCP.PARAMETRO_BALANCA P ON PB.ID_PARAMETRO_BALANCA = P.ID_PARAMETRO_BALANCA\n"
               "  JOIN (SELECT row_number() OVER (ORDER BY I.PORTA, I.IP_PORTA, I.IP) - 1 INDICE, %1 PORTA\n"
               "          FROM KORVA_PCP.PARAMETRO_BALANCA_ITEM I\n"
               "          JOIN KORVA_PCP.PARAMETRO_BALANCA S ON S.ID_PARAMETRO_BALANCA = "
               "I.ID_PARAMETRO_BALANCA\n"
               "         WHERE S.CODIGO_EMPRESA = :CODIGO_EMPRESA\n"
               "           AND S.ESTACAO = :NOME_ESTACAO\n"
               "         GROUP BY I.PORTA, I.IP_PORTA, I.IP) TMP ON TMP.PORTA = %2\n"
               " WHERE PB.PADRAO = 1\n"
               "   AND P.CODIGO_EMPRESA = :CODIGO_EMPRESA\n"
               "   AND P.ESTACAO = :NOME_ESTACAO\n"
               " ORDER BY PB.PADRAO DESC")
        .arg(chavePorta(QStringLiteral("I")), chavePorta(QStringLiteral("PB")));
}

// Capture protocol, sending mode and indicator position are not set here. They keep their values,
// 0 in a new TBalanca, with which processar takes the fixed-position path.
void ConfigurarBalancaGenerica(TBalanca& balanca, const TParametrizacaoPeriferico& parametro) {
    // The parser's settings are 16-bit, as the scale records' are: larger values wrap.
    const auto curto = [](std::int32_t v) { return static_cast<std::int16_t>(v); };
    balanca.setPosicaoCaracterEstabilizacao(curto(parametro.PosicoesInicioEstab));
    balanca.setCaracterPesoEstavel(parametro.CaracterEstab);
    balanca.setPosicaoInicioPeso(curto(parametro.PosicoesInicioPeso));
    // TamanhoString is the width of the weight field; the length of the whole reading is
    // TamanhoBuffer.
    balanca.setTamanhoPeso(curto(parametro.TamanhoString));
    balanca.setCasasDecimaisPeso(curto(parametro.NumeroDecimais));
    balanca.setUtilizaEstabilizacaoBalanca(curto(parametro.UtilizaEstabilizacaoBalanca));
    balanca.setQuantidadeVerificacoesPeso(curto(parametro.QuantidadeVerificacaoPeso));
    balanca.setUtilizaProtocoloPrt1(parametro.protocoloBalancaPrix == 1);
    balanca.setTamanhoBuffer(curto(parametro.TamanhoBuffer));
    balanca.setCaracterInicioString(parametro.CaracterInicio);
}

} // namespace korva
