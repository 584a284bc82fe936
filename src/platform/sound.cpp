/*
 * Sends the workstation's sounds through one replaceable service, held in an atomic pointer that
 * starts at the real implementation: Qt's beep, and aplay as a detached process. The free
 * functions load the pointer on each call, so a recorder installed with setSoundService() hears
 * them from then on.
 */
#include "sound.h"

#include <QApplication>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include <atomic>

namespace korva {

namespace {

class RealSound : public SoundService {
public:
    void beep() override { QApplication::beep(); }
    bool play(const QString& file) override {
        // aplay plays in its own process, so the caller never waits for the end of the sound.
        const QString player = QStandardPaths::findExecutable(QStringLiteral("aplay"));
        if (player.isEmpty() || !QFileInfo::exists(file)) return false;
        return QProcess::startDetached(player, {QStringLiteral("-q"), file});
    }
};

RealSound realSound;
std::atomic<SoundService*> current{&realSound};

} // namespace

void beep() {
    current.load()->beep();
}
bool playSoundFile(const QString& file) {
    return current.load()->play(file);
}
void playErrorSound(const QString& file) {
    if (QFileInfo::exists(file) && playSoundFile(file)) return;
    beep();
}
SoundService* setSoundService(SoundService* service) {
    return current.exchange(service ? service : &realSound);
}

SoundRecorder::SoundRecorder() {
    previous_ = setSoundService(this);
}
SoundRecorder::~SoundRecorder() {
    // Nested recorders must be destroyed in reverse order, because each puts back the service it
    // replaced.
    setSoundService(previous_ == this ? nullptr : previous_);
}

} // namespace korva
