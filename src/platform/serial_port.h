#pragma once

#include "errors.h"

#include <QObject>
#include <QSerialPort>
#include <QString>

namespace korva {

// A failure of the serial port layer (the port cannot be opened, is not open, ...).
class SerialPortError : public Error {
public:
    using Error::Error;
};

// A serial port as the plant's routines use it: named as the database stores it ("COM3", resolved through
// the serial device folder), settings kept here and applied when the device opens, text in the
// workstation's ANSI code page. Lives on the UI thread.
class SerialPort : public QObject {
    Q_OBJECT
public:
    enum class StopBits { One, OneAndHalf, Two };
    enum class Parity { None, Odd, Even, Mark, Space };
    enum class FlowControl { None, Hardware, Software };

    explicit SerialPort(QObject* parent = nullptr);
    ~SerialPort() override;

    const QString& port() const { return port_; }
    void setPort(const QString& name) { port_ = name; } // takes effect at the next open
    int baudRate() const { return baudRate_; }
    void setBaudRate(int rate);
    int dataBits() const { return dataBits_; }
    void setDataBits(int bits);
    StopBits stopBits() const { return stopBits_; }
    void setStopBits(StopBits bits);
    Parity parity() const { return parity_; }
    void setParity(Parity parity);
    FlowControl flowControl() const { return flowControl_; }
    void setFlowControl(FlowControl flow);

    // Opens the device; throws SerialPortError when it cannot. A setting the device refuses (a
    // pseudo-terminal refuses some) stays recorded here and is not fatal.
    void open();
    void close();
    bool connected() const { return device_.isOpen(); }
    // Discards what waits in both directions.
    void clearBuffers();

    // Waits up to waitMs for data and reads up to maxChars characters, bypassing textReceived; throws
    // SerialPortError when the port is not open.
    QString readText(int maxChars, int waitMs);
    void writeText(const QString& text);

    // The basic settings in an INI file, in the section named after this object (objectName()).
    // storeSettings throws SerialPortError when the file cannot be written; on load a missing or unknown
    // value leaves the current one.
    void storeSettings(const QString& iniFile) const;
    void loadSettings(const QString& iniFile);

    // The open device's descriptor (-1 when closed), for checks of what the tty really got.
    int handle() const;

signals:
    // Data that arrived while nobody was reading synchronously, decoded; emitted only when connected to.
    void textReceived(const QString& text);
    // The device went away (unplugged, its other end closed): the port is closed, open() may try again.
    void deviceLost();

private:
    void onReadyRead();
    void applySettings();

    QSerialPort device_;
    QString port_ = QStringLiteral("COM1");
    int baudRate_ = 9600;
    int dataBits_ = 8;
    StopBits stopBits_ = StopBits::One;
    Parity parity_ = Parity::None;
    FlowControl flowControl_ = FlowControl::None;
    bool readingDirectly_ = false;
};

} // namespace korva
