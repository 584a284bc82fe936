#pragma once

#include <QString>

#include <chrono>
#include <functional>

namespace korva {

// Shows a message of the label job (its MostrarMensagem): text, font size, error sound.
using MostrarMensagemEtiqueta = std::function<void(const QString& texto, int tamanhoFonte, bool disparaSom)>;

// Port names that are not special are an absolute path (a file, created if missing, or a device) or a
// name such as "LPT1" looked up in the workstation's device folder (serialDeviceFolder(), e.g.
// /dev/korva/LPT1 -> /dev/usb/lp0). A name with nothing behind it there is a port that does not open.

// How long a write to a busy port device (a printer that is off) may wait before it is a failure.
// Process-wide; 10 s unless set.
void definirEsperaMaximaPorta(std::chrono::milliseconds espera);
std::chrono::milliseconds esperaMaximaPorta();

// Sends a label text to a port: "GENERIC" (any case) is the first printer whose name holds that word,
// as a raw job; "TSPRN" the current printer as plain text; anything else a file or device written in
// UTF-8. Blank text sends nothing. Every failure, a raw job the spooler did not accept included,
// raises the one port error.
void EnviarTextoImpressora(const QString& texto, const QString& porta);

// Makes the first printer whose name holds nome (any case) the current one and sends texto to the
// current printer as a raw job, its UTF-8 bytes exactly. True only when the spooler accepted the job
// (no scheduler, no printer, a stopped queue or a refused job are false).
bool EnviarTextoSpoolBruto(const QString& nome, const QString& texto);

// Sends a label file to a port as one line: its lines joined, then a line end. "PRN" and "TSPRN" are
// the current printer; "GENERIC" a raw job as EnviarTextoSpoolBruto (no line end); other names are
// files or devices written in the ANSI code page. Problems, a raw job not accepted included, are shown
// through mostrar; true when the file was missing or a problem was shown.
bool EnviarArquivoPorta(const QString& arquivo, const QString& porta, const MostrarMensagemEtiqueta& mostrar);

// Submits a label file as it is, as a raw job, to impressora or, when empty, to the current printer.
// Returns 0 when the job was queued, else the error code also shown through mostrar.
int EnviarArquivoSpool(const QString& arquivo, const QString& impressora,
                       const MostrarMensagemEtiqueta& mostrar);

} // namespace korva
