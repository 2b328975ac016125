/*
 * Runs the recap script for the followed call and keeps its latest summary or problem. spoke marks
 * the call dirty, and pump starts a run unless one is already running, nothing is dirty or no call
 * is followed. Runs not asked for by opening the peek start at least `spacing` seconds apart; a
 * single-shot timer holds the one trailing run. The launcher hands the output back through a
 * callback; finished stores it only if the same call is still followed, then pumps again so that
 * speech during the run gets a follow-up run.
 */
#include "call/Recap.h"

#include "core/IsoTime.h"
#include "core/JsonFields.h"
#include "core/Log.h"
#include "core/Property.h"
#include "core/Scripts.h"
#include "core/Spawn.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QTimer>

#include <cmath>
#include <thread>

Recap::Recap(int seconds, QObject *parent)
    : QObject(parent)
    , m_seconds(seconds)
    , m_trailing(new QTimer(this))
{
    m_trailing->setSingleShot(true);
    // The trailing timer runs the deferred pump with the time it fires.
    connect(m_trailing, &QTimer::timeout, this, [this] { trailingDue(IsoTime::now()); });
    m_launcher = scriptLauncher(Scripts::bin() + QStringLiteral("/mellowin-recap"));
}

Recap::~Recap() = default;

// Up to 119 s the window is shown in seconds, from 120 s in whole minutes, truncated: 90 gives
// "90s", 150 gives "2m".
QString Recap::label(int seconds)
{
    return seconds > 119 ? QString::number(seconds / 60) + QLatin1Char('m')
                         : QString::number(seconds) + QLatin1Char('s');
}

QString Recap::span(int seconds)
{
    return seconds > 119 ? QString::number(seconds / 60) + QStringLiteral(" minutes")
                         : QString::number(seconds) + QStringLiteral(" seconds");
}

QString Recap::label() const
{
    return label(m_seconds);
}

QString Recap::span() const
{
    return span(m_seconds);
}

void Recap::spoke(const QString &env, const QString &call)
{
    spoke(env, call, IsoTime::now());
}

void Recap::spoke(const QString &env, const QString &call, double now)
{
    // Speech from another call, or while none is followed, first switches to that call and clears
    // the old summary.
    if (!m_source || m_source->call != call)
        callChanged(env, call);
    setDirty(true);
    pump(false, now);
}

// Repeated reports of the same call, or none after none, change nothing, so the summary survives.
// A run in flight is not stopped: finished drops its result because its call no longer matches.
void Recap::callChanged(const QString &env, const std::optional<QString> &call)
{
    if (!m_source && !call)
        return;
    if (m_source && call && m_source->call == *call)
        return;
    if (call)
        m_source = Source { env, *call };
    else
        m_source.reset();
    setSummary(std::nullopt);
    setProblem(std::nullopt);
    setDirty(false);
    cancelTrailing();
}

void Recap::opened()
{
    opened(IsoTime::now());
}

void Recap::opened(double now)
{
    // Opening only asks for a run when there is no summary yet; the forced pump skips the spacing.
    if (!m_summary)
        setDirty(true);
    pump(true, now);
}

void Recap::setProblem(const std::optional<QString> &problem)
{
    Property::set(this, m_problem, problem, &Recap::problemChanged);
}

void Recap::trailingDue(double now)
{
    m_trailing->stop();
    m_trailingAt.reset();
    pump(false, now);
}

void Recap::cancelTrailing()
{
    m_trailing->stop();
    m_trailingAt.reset();
}

void Recap::pump(bool now, double at)
{
    // Example: last start at 100, speech at 106: 6 s elapsed is under 15, so the timer is set for
    // 9000 ms and trailingAt becomes 115. More speech before then sees trailingAt and changes
    // nothing. The distant-past default means the first run is never held back.
    if (!m_dirty || m_running || !m_source)
        return;
    if (!now) {
        const double elapsed = at - m_lastStart;
        if (elapsed < spacing) {
            if (!m_trailingAt) {
                const double wait = spacing - elapsed;
                m_trailingAt = at + wait;
                m_trailing->start(int(std::ceil(wait * 1000.0)));
            }
            return;
        }
    }
    // Dirty is cleared before launching, so speech during the run sets it again and the pump in
    // finished picks that up.
    setDirty(false);
    m_lastStart = at;
    setRunning(true);
    const std::optional<QString> call = m_source->call;
    // The callback checks the QPointer, so a result arriving after this Recap is gone does
    // nothing.
    QPointer<Recap> self(this);
    const auto failure = m_launcher(*m_source, m_seconds, [self, call](const QByteArray &output, double doneAt) {
        if (self)
            self->finished(call, output, doneAt);
    });
    // On a launch failure dirty stays false, so no retry happens until the next speech or opening.
    if (failure) {
        setRunning(false);
        setProblem(*failure);
    }
}

Recap::Outcome Recap::parse(const QByteArray &output)
{
    Outcome outcome;
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(output, &error);
    // Unparsable output or anything but an object becomes one fixed problem text; a string "error"
    // wins over any body.
    if (error.error != QJsonParseError::NoError || !doc.isObject()) {
        outcome.problem = QStringLiteral("The recap returned nothing.");
        return outcome;
    }
    const QJsonObject object = doc.object();
    const QJsonValue problem = object.value(QLatin1String("error"));
    if (problem.isString()) {
        outcome.problem = problem.toString();
        return outcome;
    }
    outcome.body = JsonFields::stringAt(object, QLatin1String("body"));
    return outcome;
}

void Recap::finished(const std::optional<QString> &call, const QByteArray &output, double now)
{
    setRunning(false);
    const std::optional<QString> currentCall = m_source ? std::optional<QString>(m_source->call) : std::nullopt;
    // Only output for the call still followed is stored; the summary's time is when the run ended.
    if (call == currentCall) {
        const Outcome outcome = parse(output);
        if (outcome.body) {
            setSummary(Summary { *outcome.body, now });
            setProblem(std::nullopt);
        } else {
            setProblem(outcome.problem);
            qCCritical(lcRecap, "recap failed: %d characters", int(outcome.problem->size()));
        }
    }
    pump(false, now);
}

void Recap::setRunning(bool running)
{
    Property::set(this, m_running, running, &Recap::runningChanged);
}

void Recap::setDirty(bool dirty)
{
    Property::set(this, m_dirty, dirty, &Recap::dirtyChanged);
}

void Recap::setSummary(const std::optional<Summary> &summary)
{
    Property::set(this, m_summary, summary, &Recap::summaryChanged);
}

Recap::Launcher Recap::scriptLauncher(const QString &script)
{
    // The script is checked for every launch, so it may appear or disappear while the program
    // runs. Its stdout goes through a pipe and its stderr is discarded.
    return [script](const Source &source, int seconds,
               std::function<void(const QByteArray &, double)> done) -> std::optional<QString> {
        const QFileInfo info(script);
        if (!info.isFile() || !info.isExecutable())
            return QStringLiteral("mellowin-recap not found");
        auto out = Pipe::create();
        if (!out->isValid())
            return QStringLiteral("Couldn't run the recap: ") + Spawn::errorDescription(out->error());
        auto process = DisclaimedProcess::create(Spawn::script(script,
            { QStringLiteral("--seconds"), QString::number(seconds), QStringLiteral("--env"), source.env,
                QStringLiteral("--call"), source.call }));
        process->standardOutput = out;
        process->standardError = FileHandle::nullDevice();
        if (const int code = process->run())
            return QStringLiteral("Couldn't run the recap: ") + Spawn::errorDescription(code);
        // Read everything while it runs, so the script never stalls on a full pipe; hand it over once it ended.
        std::thread([process, out, done = std::move(done)] {
            bool tooLong = false;
            QByteArray output = out->readToEnd(Pipe::defaultLimit, &tooLong);
            if (tooLong) {
                process->kill();
                output = QJsonDocument(QJsonObject { { QLatin1String("error"),
                                           QStringLiteral("The recap printed far too much and was stopped.") } })
                             .toJson(QJsonDocument::Compact);
            }
            process->waitUntilExit();
            QMetaObject::invokeMethod(
                QCoreApplication::instance(), [done, output] { done(output, IsoTime::now()); }, Qt::QueuedConnection);
        }).detach();
        return std::nullopt;
    };
}
