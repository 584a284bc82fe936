#pragma once

#include "ciclo.h"

#include <QString>

namespace korva::db {
class Transaction;
}

namespace korva {

// The box number and the production records of the cycle.

// The next box number (empty on failure: the entry is then written without one).
QString GerarNumeroCaixa(Ciclo& c);

// Draws the entry key into cx.vIdLoteEntrada, the box number into cx.numeroCaixaGerado, and writes
// the production entry, closes the order item when its quantity is reached (not on Asuan lines) and
// writes the success record. The caller runs this inside the box's transaction; given it, the entry goes
// with its COMMIT (cx.vIdLoteEntrada is set when the entry's reply came, also when the COMMIT's was lost).
void GravarProducaoCaixa(Ciclo& c, db::Transaction* confirmar = nullptr);

enum class VarianteRegistro { Ciclo, Excecao, Etiqueta, Preparacao };

// Writes an error record of that variant with cx.vERRO; returns its key. With a key drawn beforehand
// (consultas::ProximoIdRegistro) it may be written again after a lost reply: it stays one record.
double GravarRegistroErro(Ciclo& c, VarianteRegistro variante, double chave = 0);
// The box's error record (cycle variant) with the transaction's COMMIT; `chave` gets its key as soon as
// the record's reply came, also when the COMMIT's was lost.
void GravarRegistroErroEConfirmar(Ciclo& c, db::Transaction& confirmar, double& chave);

// The box's label was printed: its durable mark, written right after the print, so a record offered
// again is answered without a second label. Recorded as a recovery for a box labelled on its resend.
// Sent without waiting for its reply (the line answers its controller meanwhile); lost with the
// connection, it is sent again once the database is back.
void MarcarEtiquetaImpressa(Ciclo& c);

// The set-up variant without a cycle: the thread's constructor on the selected line.
double GravarRegistroErroPreparacao(int idLinha, const QString& mensagem);

} // namespace korva
