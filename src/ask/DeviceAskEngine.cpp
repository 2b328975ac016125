/*
 * Joins a MicInput to a Recognition behind the AskEngine interface: recognition results and errors
 * pass straight through as the engine's own signals, start begins recognition and then the
 * microphone, feeding every sample block to the recogniser, and the remaining calls hand straight
 * to the microphone or the recogniser. The alert sound is set up only when first played.
 */
#include "ask/DeviceAskEngine.h"

#include "core/Scripts.h"
#include "platform/SoundServer.h"

#include <QFileInfo>
#include <QPointer>
#include <QSoundEffect>
#include <QUrl>

DeviceAskEngine::DeviceAskEngine(MicInput::BackendFactory backend, Recognition::Factory recogniser, QObject *parent)
    : AskEngine(parent)
    , m_mic(new MicInput(std::move(backend), this))
    , m_recognition(new Recognition(std::move(recogniser), this))
{
    connect(m_recognition, &Recognition::result, this, &AskEngine::recognised);
    connect(m_recognition, &Recognition::error, this, &AskEngine::recognitionFailed);
}

AskEngine::RecogniserState DeviceAskEngine::recogniserState()
{
    // The model check comes first, so a missing model is reported even when recognition has also
    // failed.
    if (!SpeechModel::installed())
        return RecogniserState::missingModel;
    return m_recognition->failed() ? RecogniserState::unavailable : RecogniserState::ready;
}

void DeviceAskEngine::start(std::function<void(const std::optional<QString> &error)> done)
{
    // Recognition begins before the microphone starts, so the first sample block already has
    // somewhere to go.
    m_recognition->begin();
    // The microphone's callbacks arrive queued and may land after the Recognition is gone; samples
    // are then dropped, while done still runs.
    QPointer<Recognition> recognition(m_recognition);
    m_mic->start(
        [recognition](const QByteArray &samples) {
            if (recognition)
                recognition->append(samples);
        },
        [recognition, done](const std::optional<QString> &error) {
            // A failed start cancels the recognition begun above; on success recognition keeps
            // running until endAudio or cancelTask.
            if (error && recognition)
                recognition->cancel();
            done(error);
        });
}

void DeviceAskEngine::stop(bool release)
{
    m_mic->stop(release);
}

void DeviceAskEngine::endAudio()
{
    m_recognition->endAudio();
}

void DeviceAskEngine::cancelTask()
{
    m_recognition->cancel();
}

void DeviceAskEngine::warm()
{
    m_mic->warm();
}

void DeviceAskEngine::release()
{
    m_mic->release();
}

QString DeviceAskEngine::alertFile()
{
    return Scripts::resources() + QStringLiteral("/sounds/basso.wav");
}

void DeviceAskEngine::playAlert()
{
    // Made on first use: nothing touches the sound system before a question needs it.
    if (!m_alert) {
        // A missing file leaves m_alert unset, so every later call checks again and plays nothing.
        if (!QFileInfo(alertFile()).isFile())
            return;
        m_alert = new QSoundEffect(this);
        m_alert->setSource(QUrl::fromLocalFile(alertFile()));
    }
    m_alert->play();
}
