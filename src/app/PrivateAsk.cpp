#include "app/PrivateAsk.h"

#include "core/IsoTime.h"
#include "core/Log.h"

#include <QTimer>

std::function<std::optional<QString>()> PrivateAsk::notebookCall;

MicInput::MicInput()
    : m_queue(std::make_unique<SerialQueue>(QStringLiteral("app.quarn.mellowin.mic")))
{ }

void MicInput::warm()
{
    m_queue->async([this] { m_engine = true; });
}

void MicInput::release()
{
    m_queue->async([this] {
        if (!m_running)
            m_engine = false;
    });
}

bool MicInput::isWarm()
{
    bool warm = false;
    m_queue->sync([&] { warm = m_engine; });
    return warm;
}

PrivateAsk::PrivateAsk(QObject *parent)
    : QObject(parent)
{ }

void PrivateAsk::setPhase(const Phase &phase)
{
    if (m_phase == phase)
        return;
    m_phase = phase;
    emit phaseChanged();
}

void PrivateAsk::arm()
{
    if (!onCall || !onCall())
        return;
    if (m_phase.kind == Phase::Kind::recording || m_phase.kind == Phase::Kind::starting)
        return;
    problem.clear();
    // No on-device recogniser is wired in yet: the question ends before it starts.
    qCInfo(lcPrivateAsk, "push to talk is not available in this build");
}

void PrivateAsk::finish()
{
    // Nothing is recorded without a recogniser, so finishing sends nothing, as cancelling does.
    endRecording();
}

void PrivateAsk::cancel()
{
    endRecording();
}

void PrivateAsk::sendTest(const QString &text)
{
    // The hand-off to the agent side comes with the private question itself.
    setPhase({ Phase::Kind::ending, IsoTime::now(), true, text });
    QTimer::singleShot(4000, this, [this] {
        if (m_phase.kind == Phase::Kind::ending)
            setPhase({});
    });
}

void PrivateAsk::endRecording()
{
    if (!m_phase.isRecording())
        return;
    setPhase({ Phase::Kind::ending, IsoTime::now(), false, QString() });
    QTimer::singleShot(0, this, [this] { setPhase({}); });
}
