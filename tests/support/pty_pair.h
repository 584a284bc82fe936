#pragma once

#include <QByteArray>
#include <QString>

#include <sys/types.h>

namespace korva::test {

// A socat pseudo-terminal pair: the library opens `folder/name` as a serial port; the test plays the
// device on the other end (`folder/name.peer`).
class PtyPair {
public:
    PtyPair(const QString& folder, const QString& name);
    ~PtyPair();
    PtyPair(const PtyPair&) = delete;
    PtyPair& operator=(const PtyPair&) = delete;

    QString path() const { return path_; }
    QString peerPath() const { return peer_; }
    // Writes on the device's side.
    void write(const QByteArray& bytes);
    // What the library sent, read on the device's side within the time given.
    QByteArray read(int timeoutMs);

private:
    QString path_;
    QString peer_;
    pid_t pid_ = -1;
    int peerFd_ = -1;
};

// A temporary serial device folder, set as KORVA_SERIAL_DIR for as long as it lives.
class SerialFolder {
public:
    SerialFolder();
    ~SerialFolder();
    QString path() const { return path_; }

private:
    QString path_;
    QByteArray previous_;
    bool hadPrevious_ = false;
};

} // namespace korva::test
