#pragma once

#include "core/SerialQueue.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

// The microphone engine, made ready ahead of a question on its own serial queue.
class MicInput
{
public:
    MicInput();
    void warm();
    void release();
    // Waits for queued work; for tests and orderly checks.
    bool isWarm();

private:
    std::unique_ptr<SerialQueue> m_queue;
    bool m_engine = false; // touched on the queue only
    bool m_running = false;
};

// The push-to-talk private question. Until speech input exists here, a question never starts recording.
class PrivateAsk : public QObject
{
    Q_OBJECT
public:
    struct Phase
    {
        enum class Kind { idle, starting, recording, ending };
        Kind kind = Kind::idle;
        double since = 0;
        bool sent = false;
        QString text;
        bool operator==(const Phase &) const = default;
        bool isRecording() const { return kind == Kind::recording; }
    };

    explicit PrivateAsk(QObject *parent = nullptr);

    const Phase &phase() const { return m_phase; }
    std::function<bool()> onCall;
    static std::function<std::optional<QString>()> notebookCall;
    MicInput mic;
    QString problem;

    void arm();
    void finish();
    void cancel();
    // The debug window's question: sent at once, without the microphone.
    void sendTest(const QString &text);

signals:
    void phaseChanged();

private:
    void setPhase(const Phase &phase);
    void endRecording();
    Phase m_phase;
};
