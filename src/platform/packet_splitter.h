#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <chrono>

namespace korva {

class SerialPort;

// Cuts the text a serial port receives into packets: a packet starts after the start string and ends
// before the stop string; the delimiters are not part of it. An empty start string means a packet starts
// at once; an empty stop string means whatever has arrived after the start is a packet.
class PacketSplitter : public QObject {
    Q_OBJECT
public:
    explicit PacketSplitter(QObject* parent = nullptr);

    // Binds to a port (nullptr unbinds); the buffer starts empty.
    void setComPort(SerialPort* port);
    SerialPort* comPort() const { return port_; }

    const QString& startString() const { return start_; }
    void setStartString(const QString& s);
    const QString& stopString() const { return stop_; }
    void setStopString(const QString& s);
    // A packet that grows past this without its stop string is dropped (a reader that lost its end).
    int maxBufferSize() const { return maxBuffer_; }
    void setMaxBufferSize(int size) { maxBuffer_ = size; }
    // A packet begun this long before more text comes, without its stop string, is dropped: a device
    // that writes a packet in one go left noise behind. Zero (the default) waits for ever.
    void setQuietGap(std::chrono::milliseconds gap) { quietGap_ = gap; }

    // Takes received text; emits a packet for each one completed.
    void feed(const QString& text);
    void reset();

signals:
    void packet(const QString& text);
    // Text dropped (too long, or left by the quiet gap): once per burst, until the next packet.
    void dropped(const QString& text);

private:
    void drop();

    QPointer<SerialPort> port_;
    QMetaObject::Connection connection_;
    QString start_;
    QString stop_;
    QString buffer_;
    bool inPacket_ = false;
    bool dropping_ = false;
    int maxBuffer_ = 1024;
    std::chrono::milliseconds quietGap_{0};
    std::chrono::steady_clock::time_point lastFeed_{};
};

} // namespace korva
