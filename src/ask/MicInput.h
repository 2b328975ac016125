#pragma once

#include "ask/MicBackend.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QThread;

// The microphone for the private question. The input is opened ahead of a question (warm) and kept between
// questions while a call lasts. All engine work runs in order on a thread of its own with an event loop
// (Qt Multimedia needs one); results come back on the main thread. While an engine is open the backend
// follows the inputs, and a change replaces an idle engine with a fresh one.
class MicInput : public QObject
{
    Q_OBJECT
public:
    static constexpr int tapFrames = 1024;

    using BackendFactory = std::function<std::unique_ptr<MicBackend>()>;
    // Receives each block of `tapFrames` frames, on the main thread.
    using Tap = std::function<void(const QByteArray &samples)>;
    // None, or the error's description ("no input device" when there is none).
    using Done = std::function<void(const std::optional<QString> &error)>;

    // The backend is made on the microphone's thread when first needed; the default is Qt Multimedia's.
    explicit MicInput(BackendFactory backend = {}, QObject *parent = nullptr);
    ~MicInput() override;

    static QString noInput() { return QStringLiteral("no input device"); }

    void warm();
    void release();
    // `done` runs exactly once, on the main thread.
    void start(Tap tap, Done done);
    void stop(bool release);

    // Wait for the queued work; for tests and benchmarks.
    void sync();
    bool isWarm();
    bool isRunning();

private:
    class Worker;
    QThread *m_thread = nullptr;
    Worker *m_worker = nullptr; // lives on m_thread
    quint64 m_generation = 0; // main thread: blocks of an earlier start are dropped
};
