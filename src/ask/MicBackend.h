#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

// One opened audio input (the engine). Made, used and dropped on the microphone's thread only.
class MicEngine
{
public:
    virtual ~MicEngine() = default;
    // False when there is no input device or it has no usable format.
    virtual bool usable() const = 0;
    // Starts capture of 16 kHz mono signed 16-bit samples; each block read goes to `sink` on the microphone's
    // thread. None, or the error's description.
    virtual std::optional<QString> start(std::function<void(const QByteArray &)> sink) = 0;
    virtual void stop() = 0;
    virtual bool running() const = 0;
};

// Where engines come from. Made and used on the microphone's thread.
class MicBackend : public QObject
{
    Q_OBJECT
public:
    virtual std::unique_ptr<MicEngine> open() = 0;
    // What the inputs look like now (the devices and the default); a change is a configuration change. Empty
    // when it cannot be told.
    virtual QString configuration() = 0;
    // While on, inputsChanged is announced when the inputs may have changed.
    virtual void watch(bool on) = 0;

    // Qt Multimedia, on the sound server's default source.
    static std::unique_ptr<MicBackend> system();

signals:
    // From any thread.
    void inputsChanged();
};
