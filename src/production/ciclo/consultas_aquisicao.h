#pragma once

#include "consultas_regras.h"
#include "registro.h"

#include <QString>

#include <vector>

namespace korva::consultas {

// The statements of box acquisition and the pre-label checks, on "Data_Base". Each returns the first
// row (an empty record when there is none).

// ID_PRE_ETIQUETA, ID_LINHA_PRODUCAO, AMOSTRA, DATA_COLETA_AMOSTRA of the pre-label with that number.
Registro preEtiquetaPorNumero(double idPreEtiqueta);
// The same columns for the alphanumeric identifier an Aplipack controller reads.
Registro preEtiquetaPorIdAlfa(const QString& idAlfanumerico);
// The same columns and CODIGO_EMPRESA of the pre-label's line.
Registro preEtiquetaComEmpresa(double idPreEtiqueta);
// Locks the pre-label's row until the box's transaction ends: the pre-label is the box's mutex, so a
// second station offered the same pre-label waits here and then finds the first one's entry.
// Nothing is locked when there is no such pre-label.
void bloquearPreEtiqueta(double idPreEtiqueta, const QString& conexao = QStringLiteral("Data_Base"));
// After bloquearPreEtiqueta: JA_PRODUZIDA (1 when the pre-label `numero` already has a production
// record with an entry), the pre-label `idPreEtiqueta` with preEtiquetaComEmpresa's columns (null when
// there is no such pre-label or line), and the plant clock as RelogioPlanta gives it (AGORA,
// HORA_TRANSACAO, HORA_INICIO_DIA of the window's line's company, or of the pre-label's line's when the
// window runs every line: 0). Always one row.
Registro preEtiquetaDaCaixa(double numero, const Variant& idPreEtiqueta, double codigoEmpresaJanela);
// The statements of bloquearPreEtiqueta and preEtiquetaDaCaixa, not yet run.
db::Query consultaBloqueioPreEtiqueta(double idPreEtiqueta,
                                      const QString& conexao = QStringLiteral("Data_Base"));
db::Query consultaPreEtiquetaDaCaixa(double numero, const Variant& idPreEtiqueta, double codigoEmpresaJanela);
// True when the pre-label already has a production record with an entry.
bool caixaJaProduzida(double idPreEtiqueta, const QString& conexao = QStringLiteral("Data_Base"));
// The entry this station's run of that line made for the same record of that pre-label, with whether its
// label was printed (ID_LOTE_ENTRADA, NUMERO_CAIXA, ETIQUETADA); empty when another station, another line
// or another record made it.
Registro entradaDoReenvio(double idPreEtiqueta, const QString& registro, const QString& estacao,
                          double linhaExecucao);

// The line query (Q_LinhaProducao): the line when it is active, automated, of a company the user may
// work for, and assigned to the user. Parameter :id_linha_producao.
QString SqlLinhaProducao();
Registro linhaProducao(double idLinhaProducao);

// The per-box statements above, for the index plans.
std::vector<ConsultaNomeada> consultasDaAquisicao();

} // namespace korva::consultas
