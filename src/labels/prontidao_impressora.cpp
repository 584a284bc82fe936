/*
 * Tells whether a printer port could take a label by sorting its name into a GENERIC queue, the
 * current printer, a device name or an absolute path. A blank name is never ready, and no label
 * data is sent to find out.
 */
#include "labels/prontidao_impressora.h"

#include "platform/cups_printer.h"
#include "platform/serial_device.h"

#include <QDir>
#include <QFileInfo>

namespace korva {

namespace {

bool podeGravar(const QString& caminho) {
    const QFileInfo arquivo(caminho);
    if (arquivo.exists()) return arquivo.isWritable();
    // A file that does not exist yet counts as writable if its folder is, since the sender creates
    // absolute paths.
    const QFileInfo pasta(arquivo.absolutePath());
    return pasta.isDir() && pasta.isWritable();
}

} // namespace

bool impressoraPronta(const QString& porta) {
    const QString p = porta.trimmed();
    if (p.isEmpty()) return false;
    if (p.toUpper() == QLatin1String("GENERIC")) {
        const auto fila = cups::printerNamed(p);
        return fila && fila->ready;
    }
    if (p == QLatin1String("TSPRN") || p == QLatin1String("PRN")) {
        const QString atual = cups::currentPrinter();
        for (const cups::Printer& fila : cups::printers())
            if (fila.name == atual) return fila.ready;
        return false;
    }
    // A name is only what the administrator linked in the device folder: it is never created there.
    if (!QDir::isAbsolutePath(p)) {
        const QString caminho = serialDevicePath(p);
        return !caminho.isEmpty() && QFileInfo::exists(caminho) && QFileInfo(caminho).isWritable();
    }
    return podeGravar(p);
}

} // namespace korva
