#pragma once

#include <QString>
#include <QStringList>

namespace korva {

// The workstation's sounds. Tests install a recorder to hear them.
class SoundService {
public:
    virtual ~SoundService() = default;
    virtual void beep() = 0;
    // Starts playing the file without waiting for its end; false when it cannot be played.
    virtual bool play(const QString& file) = 0;
};

void beep();
bool playSoundFile(const QString& file);
// The operator's error sound: the file, or the beep when it cannot be played.
void playErrorSound(const QString& file);
SoundService* setSoundService(SoundService* service); // nullptr restores the real one

class SoundRecorder : public SoundService {
public:
    SoundRecorder();
    ~SoundRecorder() override;
    void beep() override { ++beeps; }
    bool play(const QString& file) override {
        played << file;
        return true;
    }
    int beeps = 0;
    QStringList played;

private:
    SoundService* previous_ = nullptr;
};

} // namespace korva
