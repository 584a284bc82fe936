#pragma once

#include <QString>

namespace korva {

// Serial ports are named as the plant database stores them ("COM3"). Such a name is looked up in the
// workstation's serial device folder, where the administrator keeps links (COM3 -> /dev/ttyUSB0); an
// absolute path is used as it is.

// The folder: KORVA_SERIAL_DIR when set, else /dev/korva.
QString serialDeviceFolder();

// A port name as read from the plant database: a name for the folder in upper case ("com3" is COM3, as
// the plant writes them), an absolute path exactly as stored (device paths are case-sensitive).
QString storedSerialPortName(const QString& stored);

// The device path of a port name; empty for a name that could leave the folder ("../x", "a/b").
QString serialDevicePath(const QString& portName);

// True when the device exists and can be opened exclusively now (a port open elsewhere, this process
// included, is not available).
bool serialPortAvailable(const QString& portName);

} // namespace korva
