/*
 * Runs SerialPort and the device-name functions against pseudo-terminals. A SerialFolder stands in
 * for the device folder and has to exist before the PtyPair that puts a COM name into it, because
 * names resolve there when the port opens. Settings are checked in two places: on the open
 * terminal through termios, and in an INI file that is written, read raw, edited and loaded again.
 * The INI tests open no device.
 */
#include "platform/serial_device.h"
#include "platform/serial_port.h"

#include "pty_pair.h"
#include "printers.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTest>

#include <gtest/gtest.h>

#include <termios.h>

using korva::SerialPort;
using korva::test::PtyPair;
using korva::test::SerialFolder;

namespace {

TEST(SerialDevice, NamesResolveInTheDeviceFolder) {
    {
        // The inner block ends the folder's life before the default folder is looked at.
        SerialFolder folder;
        EXPECT_EQ(korva::serialDeviceFolder(), folder.path());
        EXPECT_EQ(korva::serialDevicePath(QStringLiteral("COM3")), folder.path() + QStringLiteral("/COM3"));
        EXPECT_EQ(korva::serialDevicePath(QStringLiteral("/dev/ttyS0")), QStringLiteral("/dev/ttyS0"));
        // Only a bare name or an absolute path resolves; a relative path, ".." or an empty name
        // gives an empty path, so a name cannot lead out of the folder.
        for (const char* bad : {"../etc/passwd", "a/COM1", "..", ""})
            EXPECT_EQ(korva::serialDevicePath(QString::fromLatin1(bad)), QString()) << bad;
    }
    if (!qEnvironmentVariableIsSet("KORVA_SERIAL_DIR")) {
        EXPECT_EQ(korva::serialDeviceFolder(), "/dev/korva");
    }
}

TEST(SerialDevice, AvailableOnlyWhenItExistsAndNobodyHasIt) {
    SerialFolder folder;
    PtyPair com12(folder.path(), QStringLiteral("COM12"));
    // A second link to the same terminal: availability has to follow the device, not the name it
    // was opened by.
    ASSERT_TRUE(QFile::link(com12.path(), folder.path() + QStringLiteral("/OUTRO")));
    EXPECT_TRUE(korva::serialPortAvailable(QStringLiteral("COM12")));
    EXPECT_FALSE(korva::serialPortAvailable(QStringLiteral("COM13")));

    SerialPort port;
    port.setPort(QStringLiteral("COM12"));
    port.open();
    EXPECT_FALSE(korva::serialPortAvailable(QStringLiteral("COM12"))) << "open in this process";
    EXPECT_FALSE(korva::serialPortAvailable(QStringLiteral("OUTRO"))) << "another name of the same device";
    port.close();
    EXPECT_TRUE(korva::serialPortAvailable(QStringLiteral("COM12")));
}

TEST(SerialPort, OpensByNameAndTalksToTheDevice) {
    SerialFolder folder;
    PtyPair pair(folder.path(), QStringLiteral("COM4"));
    SerialPort port;
    EXPECT_THROW(port.open(), korva::SerialPortError) << "COM1 does not exist here";
    port.setPort(QStringLiteral("COM4"));
    port.open();
    ASSERT_TRUE(port.connected());

    pair.write("ST,001250kg\r");
    // The 12 characters waiting are returned although up to 1024 were allowed.
    EXPECT_EQ(port.readText(1024, 500), QStringLiteral("ST,001250kg\r"));
    port.writeText(QStringLiteral("ação"));
    // One byte per letter, e7 for ç and e3 for ã; UTF-8 would take 6 bytes. The hex escapes end
    // properly because the "o" after them is no hex digit.
    EXPECT_EQ(pair.read(500), QByteArray("a\xe7\xe3o"));

    QString received;
    // The text may arrive in several signals, so it is collected until all 13 characters are
    // there: 11 of data and the two control characters around them.
    QObject::connect(&port, &SerialPort::textReceived, [&](const QString& t) { received += t; });
    pair.write("\x02US,000980kg\x03");
    EXPECT_TRUE(QTest::qWaitFor([&] { return received.size() == 13; }, 2000));
    EXPECT_EQ(received, QStringLiteral("\x02US,000980kg\x03"));

    port.close();
    EXPECT_FALSE(port.connected());
    EXPECT_THROW(port.readText(10, 0), korva::SerialPortError);
}

TEST(SerialPort, SettingsReachTheTtyAndRefusalsAreNotFatal) {
    SerialFolder folder;
    PtyPair pair(folder.path(), QStringLiteral("COM2"));
    SerialPort port;
    port.setPort(QStringLiteral("COM2"));
    port.setBaudRate(19200);
    port.setStopBits(SerialPort::StopBits::Two);
    port.setDataBits(7);
    port.setParity(SerialPort::Parity::Even);
    ASSERT_NO_THROW(port.open());
    termios t{};
    ASSERT_EQ(tcgetattr(port.handle(), &t), 0);
    // termios holds speed codes, so the comparison is with B19200 and not with the number 19200.
    EXPECT_EQ(cfgetospeed(&t), speed_t(B19200));
    EXPECT_TRUE(t.c_cflag & CSTOPB);
    // Asked of the port object, not of the termios: a Linux pseudo-terminal keeps 8 bits and no
    // parity whatever is requested, and open() must not fail over it.
    EXPECT_EQ(port.dataBits(), 7);
    EXPECT_EQ(port.parity(), SerialPort::Parity::Even);

    port.setBaudRate(4800); // applied to an open port at once
    ASSERT_EQ(tcgetattr(port.handle(), &t), 0);
    EXPECT_EQ(cfgetospeed(&t), speed_t(B4800));
    port.setStopBits(SerialPort::StopBits::OneAndHalf); // Linux has no 1.5: kept, not applied
    EXPECT_EQ(port.stopBits(), SerialPort::StopBits::OneAndHalf);
}

TEST(SerialPort, SettingsFileRoundTrip) {
    // The process id keeps test runs going on at the same time out of each other's file, and a
    // leftover file is removed so that no old key is found.
    const QString ini = QDir::temp().filePath(QStringLiteral("korva-port-%1.ini").arg(getpid()));
    QFile::remove(ini);
    SerialPort a;
    a.setPort(QStringLiteral("COM7"));
    a.setBaudRate(14400);
    a.setDataBits(7);
    a.setStopBits(SerialPort::StopBits::OneAndHalf);
    a.setParity(SerialPort::Parity::Mark);
    a.setFlowControl(SerialPort::FlowControl::Software);
    a.storeSettings(ini);
    {
        // Reads the raw keys, because a round trip alone would not notice a changed spelling in
        // the file.
        QSettings s(ini, QSettings::IniFormat);
        EXPECT_EQ(s.value("BaudRate").toString(), "14400");
        // 14400 is written as itself. 7200, stored further down, has no entry of its own and
        // becomes "Custom" with the number in CustomBaudRate.
        EXPECT_FALSE(s.contains("CustomBaudRate"));
        EXPECT_EQ(s.value("StopBits").toString(), "1.5");
        EXPECT_EQ(s.value("Parity").toString(), "Mark");
        EXPECT_EQ(s.value("FlowControl").toString(), "Software");
    }
    SerialPort b;
    b.loadSettings(ini);
    EXPECT_EQ(b.port(), "COM7");
    EXPECT_EQ(b.baudRate(), 14400);
    EXPECT_EQ(b.dataBits(), 7);
    EXPECT_EQ(b.stopBits(), SerialPort::StopBits::OneAndHalf);
    EXPECT_EQ(b.parity(), SerialPort::Parity::Mark);
    EXPECT_EQ(b.flowControl(), SerialPort::FlowControl::Software);

    a.setBaudRate(7200);
    a.storeSettings(ini);
    {
        // The edits made through this object are written at the latest when it is destroyed, so
        // the block must close before the next port loads the file.
        QSettings s(ini, QSettings::IniFormat);
        EXPECT_EQ(s.value("BaudRate").toString(), "Custom");
        EXPECT_EQ(s.value("CustomBaudRate").toInt(), 7200);
        // Hand-edited: other case, a key missing, an unknown value.
        s.setValue("Parity", "even");
        s.remove("Port");
        s.setValue("DataBits", "9");
        s.remove("CustomBaudRate");
    }
    SerialPort c;
    // Set beforehand to show that a missing key leaves the port's present value alone.
    c.setPort(QStringLiteral("COM9"));
    c.loadSettings(ini);
    EXPECT_EQ(c.port(), "COM9");
    EXPECT_EQ(c.baudRate(), 9600) << "Custom without its rate";
    EXPECT_EQ(c.parity(), SerialPort::Parity::Even);
    // "9" is no valid data size, so the default of 8 stays.
    EXPECT_EQ(c.dataBits(), 8);
    QFile::remove(ini);
}

TEST(SerialPort, SettingsFileSectionIsTheComponentName) {
    const QString ini = QDir::temp().filePath(QStringLiteral("korva-port-s-%1.ini").arg(getpid()));
    QFile::remove(ini);
    SerialPort named;
    // The object name becomes the section of the file; the port without a name writes its keys at
    // the top level, so both fit in one file without touching each other.
    named.setObjectName(QStringLiteral("ComPortBalanca"));
    named.setPort(QStringLiteral("COM5"));
    named.storeSettings(ini);
    SerialPort unnamed;
    unnamed.setPort(QStringLiteral("COM6"));
    unnamed.storeSettings(ini);
    QSettings s(ini, QSettings::IniFormat);
    EXPECT_EQ(s.value("ComPortBalanca/Port").toString(), "COM5");
    EXPECT_EQ(s.value("Port").toString(), "COM6");
    QFile::remove(ini);
}

} // namespace
