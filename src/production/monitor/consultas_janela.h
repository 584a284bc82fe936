#pragma once

#include <QString>

namespace korva::consultas {

// The monitor window's statements, kept together.

// The user's automated lines and the "TODAS" pseudo-row, ordered by description.
QString Q_Empresa();
// The user's active automated lines of one maker ("Aplipack", "Torfresma"): parameter :fornecedor.
QString Q_ValidaTodasLinhas();
// The plant's production parameters of :codigo_empresa.
QString Q_Parametros();
// The line's process steps whose exit weighing is manual: :ID_LINHA_PRODUCAO.
QString Q_Processo();
// The production records of a production day of a line (0: every line): the day's moments from :inicio
// to :fim (excluded), :id_linha_producao, and
// :desde and :instantaneo, so a refresh after a box fetches only what the last read did not see:
// records with a key above :desde (0 for all), or written by a transaction no older than
// :instantaneo (InstantaneoGrade() read before that last read; "0", no bound, fetches every record).
QString MainTable();
// The read bound of MainTable's next refresh, to be taken before a read (INSTANTANEO), with the plant's
// clock (AGORA, HORA_TRANSACAO) and the hour the day of :codigo_empresa starts (HORA_INICIO_DIA).
QString InstantaneoGrade();
// Which of the entries :entradas (a numeric array's text, "{1,2}") have their label printed.
QString EtiquetasImpressas();
// The record text the line sent for a production record, and its line's name: :id_producao_automatica.
QString RegistroDaCaixa();
// The workstation's PLC tag names: :codigo_empresa, :estacao.
QString Q_ParametrosPLC();

} // namespace korva::consultas
