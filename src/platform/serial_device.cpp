/*
 * Maps the port names of the plant database to device paths and tests whether a device can be
 * opened. Names lead to links in one folder: by default "COM3" becomes /dev/korva/COM3, which is
 * then resolved to the real device.
 */
#include "serial_device.h"

#include "logging.h"

#include <QDir>
#include <QFileInfo>
#include <QSerialPort>

namespace korva {

QString serialDeviceFolder() {
    const QString folder = qEnvironmentVariable("KORVA_SERIAL_DIR");
    // A variable set to nothing counts as unset.
    return folder.isEmpty() ? QStringLiteral("/dev/korva") : folder;
}

QString storedSerialPortName(const QString& stored) {
    // Only the test trims; blanks stay in the result and serialDevicePath() removes them.
    return QDir::isAbsolutePath(stored.trimmed()) ? stored : stored.toUpper();
}

QString serialDevicePath(const QString& portName) {
    const QString name = portName.trimmed();
    if (name.isEmpty()) return {};
    if (QDir::isAbsolutePath(name)) return name;
    // The name must be a single entry of the folder, so separators and the two dot entries give an
    // empty path.
    if (name.contains(QLatin1Char('/')) || name == QLatin1String("..") || name == QLatin1String("."))
        return {};
    return QDir(serialDeviceFolder()).filePath(name);
}

bool serialPortAvailable(const QString& portName) {
    const QString path = serialDevicePath(portName);
    if (path.isEmpty()) return false;
    // Resolved to the link's target, so the lock is taken under the device's own name whichever
    // link led to it.
    const QString device = QFileInfo(path).canonicalFilePath();
    if (device.isEmpty()) { // missing, or a dangling link
        qCDebug(lcSerial) << portName << "not available: no device at" << path;
        return false;
    }
    // QSerialPort takes the device's lock file and exclusive mode, the same way our ports do.
    QSerialPort probe;
    probe.setPortName(device);
    if (!probe.open(QIODevice::ReadWrite)) {
        qCDebug(lcSerial) << portName << "not available:" << device << probe.errorString();
        return false;
    }
    // The answer holds only for this moment: once the probe is closed, another program may take
    // the port before the caller opens it.
    probe.close();
    return true;
}

} // namespace korva
