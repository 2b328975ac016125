#pragma once

#include "ask/AskEngine.h"
#include "ask/MicInput.h"
#include "ask/Recognition.h"

class QSoundEffect;

// The real device: MicInput feeding Recognition, and the alert through the default output.
class DeviceAskEngine : public AskEngine
{
    Q_OBJECT
public:
    explicit DeviceAskEngine(
        MicInput::BackendFactory backend = {}, Recognition::Factory recogniser = {}, QObject *parent = nullptr);

    RecogniserState recogniserState() override;
    void start(std::function<void(const std::optional<QString> &error)> done) override;
    void stop(bool release) override;
    void endAudio() override;
    void cancelTask() override;
    void warm() override;
    void release() override;
    void playAlert() override;

    MicInput *mic() const { return m_mic; }
    Recognition *recognition() const { return m_recognition; }

    // The alert's sound file, laid out with the program's resources.
    static QString alertFile();

private:
    MicInput *m_mic = nullptr;
    Recognition *m_recognition = nullptr;
    QSoundEffect *m_alert = nullptr;
};
