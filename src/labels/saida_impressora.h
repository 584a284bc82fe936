#pragma once

#include <QString>

#include <functional>

namespace korva {

// Shows a message of the label job (its MostrarMensagem): text, font size, error sound.
using MostrarMensagemEtiqueta = std::function<void(const QString& texto, int tamanhoFonte, bool disparaSom)>;

// Sends a label text to a port: "GENERIC" (any case) is the first printer whose name holds that word,
// as a raw job; "TSPRN" the current printer as plain text; anything else a file or device written in
// UTF-8. Blank text sends nothing. Every failure raises the one port error.
void EnviarTextoImpressora(const QString& texto, const QString& porta);

// Makes the first printer whose name holds nome (any case) the current one and sends texto to the
// current printer as a raw job, its UTF-8 bytes exactly. Failures are silent.
void EnviarTextoSpoolBruto(const QString& nome, const QString& texto);

// Sends a label file to a port as one line: its lines joined, then a line end. "PRN" and "TSPRN" are
// the current printer; other names are files or devices written in the ANSI code page. Problems are
// shown through mostrar; true when the file was missing or a problem was shown.
bool EnviarArquivoPorta(const QString& arquivo, const QString& porta, const MostrarMensagemEtiqueta& mostrar);

// Submits a label file as it is, as a raw job, to impressora or, when empty, to the current printer.
// Returns 0 when the job was queued, else the error code also shown through mostrar.
int EnviarArquivoSpool(const QString& arquivo, const QString& impressora,
                       const MostrarMensagemEtiqueta& mostrar);

} // namespace korva
