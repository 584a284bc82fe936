/*
 * Wraps a QSerialPort as a text port that speaks cp1252 on the wire. The settings live in members
 * and survive closing; open() resolves the port name, opens the device and pushes them to it.
 * Received bytes take one of two ways: onReadyRead() emits them as textReceived when someone is
 * connected, otherwise they wait in the device's buffer for readText(). Failures to open, read,
 * write or store throw SerialPortError, while a device that vanishes is closed and told by
 * deviceLost.
 */
#include "serial_port.h"

#include "cp1252.h"
#include "logging.h"
#include "serial_device.h"
#include "system_text.h"

#include <QFileInfo>
#include <QMetaMethod>
#include <QSettings>

#include <algorithm>
#include <array>

namespace korva {

namespace {

// Rates written to the settings file as plain numbers; others are stored as "Custom" with the
// number under its own key.
constexpr std::array kStandardRates = {110,   300,   600,   1200,  2400,   4800,   9600,  14400,
                                       19200, 38400, 56000, 57600, 115200, 128000, 256000};

// These tables give the words of the settings file in both directions, so changing a word makes
// files already written unreadable for that setting. The first entry is also what nameOf() falls
// back to.
const std::pair<SerialPort::Parity, const char*> kParityNames[] = {
    {SerialPort::Parity::None, "None"},   {SerialPort::Parity::Odd, "Odd"},
    {SerialPort::Parity::Even, "Even"},   {SerialPort::Parity::Mark, "Mark"},
    {SerialPort::Parity::Space, "Space"},
};
const std::pair<SerialPort::StopBits, const char*> kStopBitNames[] = {
    {SerialPort::StopBits::One, "1"},
    {SerialPort::StopBits::OneAndHalf, "1.5"},
    {SerialPort::StopBits::Two, "2"}};
const std::pair<SerialPort::FlowControl, const char*> kFlowNames[] = {
    {SerialPort::FlowControl::Hardware, "Hardware"},
    {SerialPort::FlowControl::Software, "Software"},
    {SerialPort::FlowControl::None, "None"}};

// Takes the table by reference to keep its length N; a value not in the table gives the first
// name, so the result is never null.
template <typename E, std::size_t N>
const char* nameOf(const std::pair<E, const char*> (&names)[N], E value) {
    for (const auto& [v, name] : names)
        if (v == value) return name;
    return names[0].second;
}

// Ignores case and leaves value untouched when nothing matches, so the caller may use it only
// after true. Empty text, as from an absent key, matches no name.
template <typename E, std::size_t N>
bool valueOf(const std::pair<E, const char*> (&names)[N], const QString& text, E& value) {
    for (const auto& [v, name] : names)
        if (text.compare(QLatin1String(name), Qt::CaseInsensitive) == 0) {
            value = v;
            return true;
        }
    return false;
}

QSerialPort::StopBits toQt(SerialPort::StopBits b) {
    switch (b) {
    case SerialPort::StopBits::One:
        return QSerialPort::OneStop;
    case SerialPort::StopBits::OneAndHalf:
        return QSerialPort::OneAndHalfStop;
    case SerialPort::StopBits::Two:
        return QSerialPort::TwoStop;
    }
    // Reached only by a value outside the enumerators, such as one made by a cast.
    return QSerialPort::OneStop;
}

QSerialPort::Parity toQt(SerialPort::Parity p) {
    switch (p) {
    case SerialPort::Parity::None:
        return QSerialPort::NoParity;
    case SerialPort::Parity::Odd:
        return QSerialPort::OddParity;
    case SerialPort::Parity::Even:
        return QSerialPort::EvenParity;
    case SerialPort::Parity::Mark:
        return QSerialPort::MarkParity;
    case SerialPort::Parity::Space:
        return QSerialPort::SpaceParity;
    }
    return QSerialPort::NoParity;
}

QSerialPort::FlowControl toQt(SerialPort::FlowControl f) {
    switch (f) {
    case SerialPort::FlowControl::None:
        return QSerialPort::NoFlowControl;
    case SerialPort::FlowControl::Hardware:
        return QSerialPort::HardwareControl;
    case SerialPort::FlowControl::Software:
        return QSerialPort::SoftwareControl;
    }
    return QSerialPort::NoFlowControl;
}

// Chooses the text by the kind of error. In the default case the number is put in after the
// language is chosen, so %1 must stand in all three texts.
QString openFailure(QSerialPort::SerialPortError error) {
    switch (error) {
    case QSerialPort::DeviceNotFoundError:
        return inLibraryLanguage("dispositivo não encontrado", "dispositivo no encontrado",
                                 "device not found");
    case QSerialPort::PermissionError:
        return inLibraryLanguage("acesso negado ou porta em uso", "acceso denegado o puerto en uso",
                                 "access denied or port in use");
    case QSerialPort::OpenError:
        return inLibraryLanguage("porta já aberta", "puerto ya abierto", "port already open");
    case QSerialPort::UnsupportedOperationError:
        return inLibraryLanguage("configuração não aceita pelo dispositivo",
                                 "configuración no aceptada por el dispositivo",
                                 "settings not taken by the device");
    default:
        return inLibraryLanguage("erro do dispositivo %1", "error del dispositivo %1", "device error %1")
            .arg(int(error));
    }
}

} // namespace

SerialPort::SerialPort(QObject* parent) : QObject(parent) {
    // A device that streams while nobody takes its text must not grow the process without end.
    device_.setReadBufferSize(64 * 1024);
    // Both connections live as long as the object, across closing and reopening, because device_
    // is a member that is reused.
    connect(&device_, &QSerialPort::readyRead, this, &SerialPort::onReadyRead);
    connect(&device_, &QSerialPort::errorOccurred, this, [this](QSerialPort::SerialPortError e) {
        // NoError is signalled too, when an error is cleared, and is not worth a line.
        if (e != QSerialPort::NoError) qCDebug(lcSerial) << port_ << "error" << e << device_.errorString();
        // A vanished device keeps signalling; nothing more can be read from it. A terminal whose other end
        // hung up (a pty, an adapter's driver) fails every read instead: it is gone as well.
        if ((e == QSerialPort::ResourceError || e == QSerialPort::ReadError) && device_.isOpen()) {
            qCDebug(lcSerial) << port_ << "device gone, closed";
            // Closed before the signal, so a slot may call open() again at once. The isOpen() test
            // above also keeps further errors of the closed device from repeating deviceLost.
            device_.close();
            emit deviceLost();
        }
    });
}

SerialPort::~SerialPort() = default;

// Each setter applies at once to an open port; a refusal is not an error (see open()).
void SerialPort::setBaudRate(int rate) {
    baudRate_ = rate;
    if (connected()) device_.setBaudRate(rate);
}

void SerialPort::setDataBits(int bits) {
    dataBits_ = bits;
    if (connected()) device_.setDataBits(static_cast<QSerialPort::DataBits>(bits));
}

void SerialPort::setStopBits(StopBits bits) {
    stopBits_ = bits;
    if (connected()) device_.setStopBits(toQt(bits));
}

void SerialPort::setParity(Parity parity) {
    parity_ = parity;
    if (connected()) device_.setParity(toQt(parity));
}

void SerialPort::setFlowControl(FlowControl flow) {
    flowControl_ = flow;
    if (connected()) device_.setFlowControl(toQt(flow));
}

void SerialPort::open() {
    // QSerialPort refuses to open twice, so a second open() starts afresh, with the port name and
    // settings held now.
    if (connected()) close();
    const QString path = serialDevicePath(port_);
    // Follows the administrator's link to the real device; empty when the name is refused or the
    // target does not exist.
    const QString device = path.isEmpty() ? QString() : QFileInfo(path).canonicalFilePath();
    if (device.isEmpty()) {
        qCDebug(lcSerial) << port_ << "has no device" << path;
        throw SerialPortError(QStringLiteral("Porta serial %1 não existe").arg(port_));
    }
    // Opened with settings every tty accepts, then given ours one by one: the lock file is taken on the
    // link's target, so two names of one device exclude each other.
    device_.setPortName(device);
    device_.setBaudRate(9600);
    device_.setDataBits(QSerialPort::Data8);
    device_.setParity(QSerialPort::NoParity);
    device_.setStopBits(QSerialPort::OneStop);
    device_.setFlowControl(QSerialPort::NoFlowControl);
    if (!device_.open(QIODevice::ReadWrite)) {
        qCDebug(lcSerial) << port_ << "cannot open" << device << device_.errorString();
        // Qt has no catalog of its serial port texts in our languages: the reason is told by its kind.
        throw SerialPortError(QStringLiteral("Não foi possível abrir a porta serial %1 (%2)")
                                  .arg(port_, openFailure(device_.error())));
    }
    // Must come after the open, so that a setting the device refuses does not make the open fail.
    applySettings();
    qCDebug(lcSerial) << port_ << "opened" << device << baudRate_ << dataBits_ << int(parity_)
                      << int(stopBits_) << int(flowControl_);
}

void SerialPort::applySettings() {
    device_.setBaudRate(baudRate_);
    // Qt's enumerators have the numbers 5 to 8 themselves, so the cast holds in this range; with
    // another number the 8 bits set by open() remain.
    if (dataBits_ >= 5 && dataBits_ <= 8) device_.setDataBits(static_cast<QSerialPort::DataBits>(dataBits_));
    device_.setParity(toQt(parity_));
    device_.setStopBits(toQt(stopBits_));
    device_.setFlowControl(toQt(flowControl_));
    // Forgets the error a refused setting left behind, so it is not taken later for a failure of
    // the port.
    device_.clearError();
}

void SerialPort::close() {
    // Closing a closed port does nothing and logs nothing.
    if (!device_.isOpen()) return;
    device_.close();
    qCDebug(lcSerial) << port_ << "closed";
}

void SerialPort::clearBuffers() {
    // Discards what was received but not read as well as what was written but not yet sent.
    if (connected()) device_.clear(QSerialPort::AllDirections);
}

QString SerialPort::readText(int maxChars, int waitMs) {
    if (!connected()) throw SerialPortError(QStringLiteral("Porta serial %1 não está aberta").arg(port_));
    // Waiting makes QSerialPort emit readyRead; without this flag onReadyRead() could take the
    // bytes first and leave nothing to read below.
    readingDirectly_ = true;
    // Waits only when nothing is buffered, and returns at the first bytes, not when maxChars have
    // come. A timeout is no error: the result is then empty text.
    if (device_.bytesAvailable() == 0) device_.waitForReadyRead(waitMs);
    readingDirectly_ = false;
    // Takes maxChars bytes at most, which are as many characters in cp1252; the rest stays
    // buffered for the next read. A negative count is read as 0.
    const QByteArray data = device_.read(std::max(0, maxChars));
    if (!data.isEmpty()) qCDebug(lcSerial) << port_ << "read" << data;
    return cp1252::decode(data);
}

void SerialPort::writeText(const QString& text) {
    if (!connected()) throw SerialPortError(QStringLiteral("Porta serial %1 não está aberta").arg(port_));
    const QByteArray data = cp1252::encode(text);
    qCDebug(lcSerial) << port_ << "write" << data;
    device_.write(data);
    // Hands over what the device takes now without waiting; a remainder is sent later by the event
    // loop.
    device_.flush();
}

void SerialPort::onReadyRead() {
    // Looked up once, since this slot runs at each arrival of bytes.
    static const QMetaMethod signal = QMetaMethod::fromSignal(&SerialPort::textReceived);
    // With nobody connected the bytes are left in the buffer, where readText() finds them. A
    // receiver connected later gets them together with the next arrival.
    if (readingDirectly_ || !isSignalConnected(signal)) return;
    const QByteArray data = device_.readAll();
    if (data.isEmpty()) return;
    qCDebug(lcSerial) << port_ << "received" << data;
    emit textReceived(cp1252::decode(data));
}

int SerialPort::handle() const {
    // The descriptor still belongs to device_: it must not be closed by the caller and is stale
    // after close().
    return connected() ? static_cast<int>(device_.handle()) : -1;
}

void SerialPort::storeSettings(const QString& iniFile) const {
    QSettings ini(iniFile, QSettings::IniFormat);
    // The object name serves as the group, so several named ports can share one file;
    // loadSettings() must run under the same name to find the values.
    if (!objectName().isEmpty()) ini.beginGroup(objectName());
    ini.setValue(QStringLiteral("Port"), port_);
    const bool standard =
        std::find(kStandardRates.begin(), kStandardRates.end(), baudRate_) != kStandardRates.end();
    // A rate of 31250 is stored as BaudRate=Custom and CustomBaudRate=31250, 9600 as BaudRate=9600
    // alone.
    ini.setValue(QStringLiteral("BaudRate"),
                 standard ? QString::number(baudRate_) : QStringLiteral("Custom"));
    // Removes the number left by an earlier custom rate, which would otherwise stay in the file
    // beside a standard one.
    if (standard)
        ini.remove(QStringLiteral("CustomBaudRate"));
    else
        ini.setValue(QStringLiteral("CustomBaudRate"), baudRate_);
    ini.setValue(QStringLiteral("StopBits"), QLatin1String(nameOf(kStopBitNames, stopBits_)));
    ini.setValue(QStringLiteral("DataBits"), QString::number(dataBits_));
    ini.setValue(QStringLiteral("Parity"), QLatin1String(nameOf(kParityNames, parity_)));
    ini.setValue(QStringLiteral("FlowControl"), QLatin1String(nameOf(kFlowNames, flowControl_)));
    if (!objectName().isEmpty()) ini.endGroup();
    // QSettings writes lazily; only after sync() does status() tell whether the file could be
    // written.
    ini.sync();
    if (ini.status() != QSettings::NoError)
        throw SerialPortError(
            QStringLiteral("Não foi possível gravar a configuração da porta em %1").arg(iniFile));
}

void SerialPort::loadSettings(const QString& iniFile) {
    QSettings ini(iniFile, QSettings::IniFormat);
    if (!objectName().isEmpty()) ini.beginGroup(objectName());
    const auto text = [&](const char* key) { return ini.value(QLatin1String(key)).toString().trimmed(); };

    // An absent key keeps the current port, where reading it anyway would give an empty name.
    if (ini.contains(QStringLiteral("Port"))) setPort(text("Port"));
    const QString rate = text("BaudRate");
    bool ok = false;
    if (rate.compare(QLatin1String("Custom"), Qt::CaseInsensitive) == 0) {
        const int custom = ini.value(QStringLiteral("CustomBaudRate"), 9600).toInt(&ok);
        // A custom rate that is absent, not a number or not positive becomes 9600; it does not
        // keep the current rate.
        setBaudRate(ok && custom > 0 ? custom : 9600);
    } else if (const int r = rate.toInt(&ok);
               ok && std::find(kStandardRates.begin(), kStandardRates.end(), r) != kStandardRates.end()) {
        // A plain number counts only when it is in the table: BaudRate=31250 without "Custom"
        // leaves the current rate, as does an absent key.
        setBaudRate(r);
    }
    // Text that is no number, or a number outside 5 to 8, keeps the current data bits.
    if (const int bits = text("DataBits").toInt(&ok); ok && bits >= 5 && bits <= 8) setDataBits(bits);
    // The variable starts unset and is read only after valueOf() has filled it; an unknown or
    // absent word keeps the current setting, here and for parity.
    if (StopBits s; valueOf(kStopBitNames, text("StopBits"), s)) setStopBits(s);
    if (Parity p; valueOf(kParityNames, text("Parity"), p)) setParity(p);
    // "Custom" flow control has no meaning here: it leaves the current one.
    if (FlowControl f; valueOf(kFlowNames, text("FlowControl"), f)) setFlowControl(f);
}

} // namespace korva
