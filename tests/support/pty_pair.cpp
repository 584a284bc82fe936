/*
 * Joins two pseudo-terminals through a socat child process, so that bytes written on one come out
 * of the other as on a serial cable. The constructor waits for both links and opens the peer end,
 * which write() and read() then use until the destructor ends socat. A second helper points
 * KORVA_SERIAL_DIR at a temporary folder and puts the earlier value back.
 */
#include "pty_pair.h"

#include <QDir>
#include <QFileInfo>
#include <QThread>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace korva::test {

PtyPair::PtyPair(const QString& folder, const QString& name)
    : path_(QDir(folder).filePath(name)), peer_(QDir(folder).filePath(name + QStringLiteral(".peer"))) {
    const QByteArray a = "pty,raw,echo=0,link=" + path_.toLocal8Bit();
    const QByteArray b = "pty,raw,echo=0,link=" + peer_.toLocal8Bit();
    const char* argv[] = {"socat", a.constData(), b.constData(), nullptr};
    if (posix_spawnp(&pid_, "socat", nullptr, nullptr, const_cast<char**>(argv), environ) != 0)
        throw std::runtime_error("cannot start socat");
    // socat makes the links some time after it starts; 400 turns of 5 ms wait about 2 s.
    for (int i = 0; i < 400 && !(QFileInfo::exists(path_) && QFileInfo::exists(peer_)); ++i)
        QThread::msleep(5);
    peerFd_ = ::open(peer_.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (peerFd_ < 0) throw std::runtime_error("socat pair did not come up: " + path_.toStdString());
}

PtyPair::~PtyPair() {
    if (peerFd_ >= 0) ::close(peerFd_);
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
    }
    QFile::remove(path_);
    QFile::remove(peer_);
}

void PtyPair::write(const QByteArray& bytes) {
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(peerFd_, bytes.constData() + done, bytes.size() - done);
        // EAGAIN means the terminal takes no more bytes for now, and the loop tries again at once.
        if (n < 0 && errno != EAGAIN) throw std::runtime_error("write to pty failed");
        if (n > 0) done += n;
    }
}

QByteArray PtyPair::read(int timeoutMs) {
    QByteArray out;
    pollfd p{peerFd_, POLLIN, 0};
    // timeoutMs bounds the wait for the first bytes; after that, 20 ms of silence ends the
    // message.
    while (::poll(&p, 1, out.isEmpty() ? timeoutMs : 20) > 0) {
        char buf[1024];
        const ssize_t n = ::read(peerFd_, buf, sizeof buf);
        if (n <= 0) break;
        out.append(buf, n);
    }
    return out;
}

SerialFolder::SerialFolder() {
    // qgetenv returns an empty array for an unset variable and for an empty one, so the destructor
    // needs this flag to restore the right state.
    hadPrevious_ = qEnvironmentVariableIsSet("KORVA_SERIAL_DIR");
    previous_ = qgetenv("KORVA_SERIAL_DIR");
    path_ = QDir::temp().filePath(
        QStringLiteral("korva-serial-%1-%2").arg(::getpid()).arg(reinterpret_cast<quintptr>(this), 0, 16));
    QDir().mkpath(path_);
    qputenv("KORVA_SERIAL_DIR", path_.toLocal8Bit());
}

SerialFolder::~SerialFolder() {
    QDir(path_).removeRecursively();
    if (hadPrevious_)
        qputenv("KORVA_SERIAL_DIR", previous_);
    else
        qunsetenv("KORVA_SERIAL_DIR");
}

} // namespace korva::test
