#include "ask/AskWatch.h"

#include "ask/AskScan.h"
#include "core/SerialQueue.h"

AskWatch::AskWatch(const QString &asksDir, QObject *parent)
    : AskWatch([scan = std::make_shared<AskScan>(), asksDir](
                   double now, const std::atomic<bool> &stop) { return scan->read(asksDir, now, &stop); },
        parent)
{ }

AskWatch::AskWatch(Reader reader, QObject *parent)
    : QObject(parent)
    , m_reader(std::make_shared<Reader>(std::move(reader)))
    , m_queue(std::make_unique<SerialQueue>(QStringLiteral("asks")))
{ }

AskWatch::~AskWatch()
{
    // A read under way gives up at its next folder; what it would post is dropped with this object.
    m_stop->store(true);
    m_queue.reset();
}

void AskWatch::poll(double now)
{
    if (m_busy) {
        m_again = now;
        return;
    }
    start(now);
}

void AskWatch::start(double now)
{
    m_busy = true;
    m_queue->async([this, reader = m_reader, stop = m_stop, now] {
        if (stop->load())
            return;
        std::optional<QList<AskInFlight>> asks = (*reader)(now, *stop);
        if (stop->load())
            return;
        // Posted before the destructor's join returns, so this object is still there to take it.
        QMetaObject::invokeMethod(
            this, [this, asks = std::move(asks)] { landed(asks); }, Qt::QueuedConnection);
    });
}

void AskWatch::landed(const std::optional<QList<AskInFlight>> &asks)
{
    m_busy = false;
    if (asks)
        emit listed(*asks);
    if (const std::optional<double> again = std::exchange(m_again, std::nullopt))
        start(*again);
}
