#pragma once

#include "ask/Recogniser.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>

class SerialQueue;

// Runs one Recogniser on a thread of its own, made at the first question and reused. Calls come from the
// main thread; results go back to it as signals. Each question is a session: results of an ended or
// cancelled session are dropped.
class Recognition : public QObject
{
    Q_OBJECT
public:
    using Factory = std::function<std::unique_ptr<Recogniser>(QString *error)>;

    // The default factory loads pocketsphinx with the installed model.
    explicit Recognition(Factory factory = {}, QObject *parent = nullptr);
    ~Recognition() override;

    // Whether making the recogniser failed (it is tried again at the next question).
    bool failed() const { return m_failed.load(); }

    // Makes the recogniser now rather than at the first question.
    void prepare();
    void begin();
    void append(const QByteArray &samples);
    // The audio has ended: the final text follows as result(text, true).
    void endAudio();
    // Drops the session; nothing more is reported for it.
    void cancel();
    // Waits until the queued work is done (tests, benchmarks).
    void sync();

signals:
    void result(const QString &text, bool isFinal);
    void error(const QString &description);

private:
    bool make(QString *why); // on the queue
    void post(quint64 session, const QString &text, bool isFinal);
    void postError(quint64 session, const QString &description);

    Factory m_factory;
    std::unique_ptr<SerialQueue> m_queue;
    quint64 m_session = 0; // main thread
    bool m_open = false; // main thread: a session takes audio
    std::atomic<bool> m_failed { false };
    // Queue only:
    std::unique_ptr<Recogniser> m_recogniser;
    QString m_lastPartial;
};
