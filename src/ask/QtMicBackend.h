#pragma once

#include "ask/MicBackend.h"
#include "platform/SoundServerWatcher.h"

#include <QAudioDevice>
#include <QAudioFormat>

class QAudioSource;
class QIODevice;

// An input through Qt Multimedia. Qt 6.4 takes the lowest-numbered source as its default and never reports
// device changes, so the device is the one the sound server names as its default.
class QtMicEngine : public MicEngine
{
public:
    explicit QtMicEngine(const QAudioDevice &device);
    ~QtMicEngine() override;

    bool usable() const override;
    std::optional<QString> start(std::function<void(const QByteArray &)> sink) override;
    void stop() override;
    bool running() const override { return m_io != nullptr; }

    static QAudioFormat format();

private:
    QAudioDevice m_device;
    std::unique_ptr<QAudioSource> m_source;
    QIODevice *m_io = nullptr;
};

// Follows the sound server through one connection while watching, rather than asking it again and again.
class QtMicBackend : public MicBackend
{
public:
    explicit QtMicBackend(SoundServerWatcher::Backoff backoff = {});
    ~QtMicBackend() override;

    std::unique_ptr<MicEngine> open() override;
    QString configuration() override;
    void watch(bool on) override;

private:
    SoundServerWatcher::Backoff m_backoff;
    std::unique_ptr<SoundServerWatcher> m_watcher;
};
