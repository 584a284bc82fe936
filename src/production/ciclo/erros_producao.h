#pragma once

#include <QString>

namespace korva::erros {

// The messages of rejected boxes and failed PLC set-ups, exactly as stored in the plant's records
// (typos included: records and the printed error table refer to them).
extern const QString ERROR_0001, ERROR_0002, ERROR_0003, ERROR_0004, ERROR_0005, ERROR_0006, ERROR_0007,
    ERROR_0008, ERROR_0009, ERROR_0010, ERROR_0011, ERROR_0012, ERROR_0013, ERROR_0014, ERROR_0015,
    ERROR_0016, ERROR_0017, ERROR_0018, ERROR_0019, ERROR_0020, ERROR_0021, ERROR_0022, ERROR_0023,
    ERROR_0024, ERROR_0025, ERROR_0026, ERROR_0027, ERROR_9992, ERROR_9993, ERROR_9994, ERROR_9995,
    ERROR_9996, ERROR_9997, ERROR_9998, ERROR_9999;

struct Mensagem {
    int codigo;
    const QString* texto;
};
// Every message in code order (the printed error table lists them).
const Mensagem* todas(int* quantidade);

// "ERROR_0019: ...: " followed by the reader's text.
QString erro0019(const QString& textoLeitor);
// "ERROR_0022: Operação não permitida! A O.P ( op ), falta pesar 1.234,50 Kg, é necessário concluir a mesma!"
QString erro0022(const QString& outraOp, double pesoRestante);

// The code a stored message carries at positions 7 to 10 when it holds "ERROR" (0 when those are not
// a number or there is no "ERROR"), as the monitor colours its rows.
int codigoDaMensagem(const QString& mensagem);

} // namespace korva::erros
