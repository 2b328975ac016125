/*
 * Moves speech recognition onto a serial queue. Each main-thread call reads or bumps a session
 * counter and queues work. The queue makes the recogniser through the factory on first need, feeds
 * it audio and reads back partial and final text. post and postError hand that text to the main
 * thread, where it is emitted only if the session still matches. m_session and m_open belong to
 * the main thread; m_recogniser and m_lastPartial are touched only in queued work. append and
 * endAudio do nothing until begin opens a session.
 */
#include "ask/Recognition.h"

#include "core/Log.h"
#include "core/SerialQueue.h"

#include <QElapsedTimer>
#include <QPointer>

Recognition::Recognition(Factory factory, QObject *parent)
    : QObject(parent)
    , m_factory(std::move(factory))
    , m_queue(std::make_unique<SerialQueue>(QStringLiteral("app.quarn.mellowin.recognition")))
{
    // An empty factory falls back to the default Recogniser with empty options, so make can always
    // call m_factory.
    if (!m_factory)
        m_factory = [](QString *error) { return Recogniser::create({}, error); };
}

Recognition::~Recognition()
{
    // Joins the thread after the queued work, so the recogniser is never used after this object.
    m_queue.reset();
}

// Runs on the queue. A failed attempt leaves m_recogniser null, so the next prepare or begin calls
// the factory again. m_failed is atomic because failed() reads it from the main thread.
bool Recognition::make(QString *why)
{
    if (!m_recogniser) {
        // Audio queued meanwhile waits here and is decoded once the model is in.
        QElapsedTimer timer;
        timer.start();
        m_recogniser = m_factory(why);
        m_failed = !m_recogniser;
        if (m_recogniser)
            qCInfo(lcPrivateAsk, "loaded the speech model in %ld ms", long(timer.elapsed()));
    }
    return m_recogniser != nullptr;
}

void Recognition::prepare()
{
    m_queue->async([this] { make(nullptr); });
}

void Recognition::begin()
{
    // Numbered on the main thread before queuing, so cancel or a later begin makes every result
    // still queued for this session stale.
    const quint64 session = ++m_session;
    m_open = true;
    m_queue->async([this, session] {
        QString why;
        if (!make(&why)) {
            postError(session, why);
            return;
        }
        m_lastPartial.clear();
        m_recogniser->begin();
    });
}

void Recognition::append(const QByteArray &samples)
{
    if (!m_open)
        return;
    const quint64 session = m_session;
    m_queue->async([this, session, samples] {
        if (!m_recogniser)
            return;
        m_recogniser->feed(samples);
        const QString partial = m_recogniser->partial();
        // Only a changed hypothesis is posted. m_lastPartial is cleared at begin, so the first
        // nonempty partial of each session is always sent.
        if (partial == m_lastPartial)
            return;
        m_lastPartial = partial;
        post(session, partial, false);
    });
}

void Recognition::endAudio()
{
    if (!m_open)
        return;
    m_open = false;
    const quint64 session = m_session;
    m_queue->async([this, session] {
        if (m_recogniser)
            post(session, m_recogniser->end(), true);
    });
}

void Recognition::cancel()
{
    m_open = false;
    ++m_session;
}

void Recognition::sync()
{
    m_queue->sync([] {});
}

void Recognition::post(quint64 session, const QString &text, bool isFinal)
{
    QPointer<Recognition> self(this);
    QMetaObject::invokeMethod(
        this,
        [self, session, text, isFinal] {
            if (self && self->m_session == session)
                emit self->result(text, isFinal);
        },
        Qt::QueuedConnection);
}

void Recognition::postError(quint64 session, const QString &description)
{
    QPointer<Recognition> self(this);
    QMetaObject::invokeMethod(
        this,
        [self, session, description] {
            if (self && self->m_session == session)
                emit self->error(description);
        },
        Qt::QueuedConnection);
}
