/*
 * Runs the microphone on a thread of its own: MicInput, on its owner's thread, posts every request
 * to a Worker moved to that thread, and only the Worker touches the backend and the engine.
 * Captured bytes are cut into fixed blocks and posted back to MicInput, where a generation number
 * drops blocks of a capture that was since stopped or restarted. The engine is opened on demand
 * and kept between questions; a change of inputs replaces an idle engine with a fresh one.
 */
#include "ask/MicInput.h"

#include "core/Log.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QThread>

class MicInput::Worker : public QObject
{
public:
    explicit Worker(BackendFactory factory)
        : m_factory(std::move(factory))
    { }

    MicEngine *ready()
    {
        // The backend outlives drop, so a later open reuses it and its single connection.
        if (m_engine)
            return m_engine.get();
        if (!m_backend) {
            m_backend = m_factory();
            // The backend announces from wherever it learns of a change; the look itself runs here.
            QObject::connect(
                m_backend.get(), &MicBackend::inputsChanged, this, [this] { configurationCheck(); },
                Qt::QueuedConnection);
        }
        // Followed before the first look, so that no change slips between the two.
        if (!m_watching) {
            m_backend->watch(true);
            m_watching = true;
        }
        QElapsedTimer timer;
        timer.start();
        m_engine = m_backend->open();
        // Recorded right after opening: the baseline that configurationCheck compares against.
        m_configuration = m_backend->configuration();
        qCInfo(lcMic, "opened the input in %ld ms", long(timer.elapsed()));
        return m_engine.get();
    }

    // Stops watching, frees the engine and forgets buffered bytes; the backend itself is kept.
    void drop()
    {
        if (m_watching) {
            m_backend->watch(false);
            m_watching = false;
        }
        m_engine.reset();
        m_pending.clear();
        m_stale = false;
    }

    // A changed input replaces an idle engine with a fresh one; a running one is left alone.
    void configurationCheck()
    {
        if (!m_engine)
            return;
        if (m_engine->running()) {
            m_stale = true; // looked at once the question is over
            return;
        }
        m_stale = false;
        const QString now = m_backend->configuration();
        // A sound server that did not answer in time says nothing about its inputs.
        if (now.isEmpty() || now == m_configuration)
            return;
        qCInfo(lcMic, "the inputs changed; reopening");
        m_engine.reset();
        m_pending.clear();
        // Reopens at once, so the engine is ready for the next question, and records the new
        // configuration.
        ready();
    }

    void start(MicInput *owner, quint64 generation, Tap tap, Done done)
    {
        MicEngine *engine = ready();
        // Each path below reports exactly once, queued to the owner's thread.
        auto report = [owner, done](const std::optional<QString> &error) {
            QMetaObject::invokeMethod(
                owner, [done, error] { done(error); }, Qt::QueuedConnection);
        };
        if (!engine->usable()) {
            drop();
            report(MicInput::noInput());
            return;
        }
        // Bytes left from an earlier capture must not begin this capture's first block.
        m_pending.clear();
        QPointer<MicInput> weak(owner);
        const std::optional<QString> error = engine->start([this, weak, generation, tap](const QByteArray &bytes) {
            m_pending += bytes;
            // Two bytes per frame of 16-bit mono; bytes short of a whole block wait in m_pending
            // for the next arrival.
            const qsizetype block = qsizetype(tapFrames) * 2;
            // Splitting stops once the MicInput is gone; the rest stays buffered until the next
            // start or stop clears it.
            while (weak && m_pending.size() >= block) {
                const QByteArray samples = m_pending.first(block);
                m_pending.remove(0, block);
                QMetaObject::invokeMethod(
                    weak.data(),
                    [weak, generation, tap, samples] {
                        // Blocks queued before a stop or a newer start carry an old generation and
                        // are dropped here.
                        if (weak && weak->m_generation == generation)
                            tap(samples);
                    },
                    Qt::QueuedConnection);
            }
        });
        // A failed start stops and drops the engine, so the next start opens a fresh one.
        if (error) {
            engine->stop();
            drop();
        }
        report(error);
    }

    void stop(bool release)
    {
        if (m_engine)
            m_engine->stop();
        m_pending.clear();
        // Release drops the engine; otherwise a change seen while it ran is looked at now that it
        // has stopped.
        if (release)
            drop();
        else if (m_stale)
            configurationCheck();
    }

    BackendFactory m_factory;
    std::unique_ptr<MicBackend> m_backend;
    std::unique_ptr<MicEngine> m_engine;
    QString m_configuration;
    bool m_watching = false;
    bool m_stale = false; // the inputs may have changed while the engine was running
    QByteArray m_pending;
};

MicInput::MicInput(BackendFactory backend, QObject *parent)
    : QObject(parent)
{
    if (!backend)
        backend = [] { return MicBackend::system(); };
    m_thread = new QThread(this);
    m_thread->setObjectName(QStringLiteral("app.quarn.mellowin.mic"));
    // The worker gets no parent: Qt cannot move an object that has one to another thread.
    m_worker = new Worker(std::move(backend));
    m_worker->moveToThread(m_thread);
    m_thread->start();
}

MicInput::~MicInput()
{
    // The engine and the backend end on their own thread, before it stops.
    QMetaObject::invokeMethod(
        m_worker, [worker = m_worker] { delete worker; }, Qt::BlockingQueuedConnection);
    // The thread is told to quit only once the worker has been deleted on it.
    m_thread->quit();
    m_thread->wait();
}

void MicInput::warm()
{
    QMetaObject::invokeMethod(
        m_worker, [worker = m_worker] { worker->ready(); }, Qt::QueuedConnection);
}

void MicInput::release()
{
    QMetaObject::invokeMethod(
        m_worker,
        [worker = m_worker] {
            // A running engine is left alone, so a release during a question does not cut off
            // capture; stop(true) drops it instead.
            if (worker->m_engine && !worker->m_engine->running())
                worker->drop();
        },
        Qt::QueuedConnection);
}

void MicInput::start(Tap tap, Done done)
{
    // Taken on the caller's thread before posting, so blocks of an earlier start that land later
    // no longer match.
    const quint64 generation = ++m_generation;
    QMetaObject::invokeMethod(
        m_worker,
        [worker = m_worker, self = this, generation, tap = std::move(tap), done = std::move(done)] {
            worker->start(self, generation, tap, done);
        },
        Qt::QueuedConnection);
}

void MicInput::stop(bool release)
{
    // Raised here rather than on the worker, so blocks already queued are dropped at once, before
    // the worker even handles the stop.
    ++m_generation;
    QMetaObject::invokeMethod(
        m_worker, [worker = m_worker, release] { worker->stop(release); }, Qt::QueuedConnection);
}

void MicInput::sync()
{
    // Returns once every request posted earlier has run, since the worker handles them in order.
    QMetaObject::invokeMethod(
        m_worker, [] {}, Qt::BlockingQueuedConnection);
}

bool MicInput::isWarm()
{
    bool warm = false;
    // Reads the worker's state on its own thread; the caller blocks until it is answered.
    QMetaObject::invokeMethod(
        m_worker, [&] { warm = m_worker->m_engine != nullptr; }, Qt::BlockingQueuedConnection);
    return warm;
}

bool MicInput::isRunning()
{
    bool running = false;
    QMetaObject::invokeMethod(
        m_worker, [&] { running = m_worker->m_engine && m_worker->m_engine->running(); }, Qt::BlockingQueuedConnection);
    return running;
}
