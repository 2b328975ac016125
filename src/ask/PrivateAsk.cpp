/*
 * Drives the push-to-talk question from idle through starting, recording and ending back to idle.
 * arm checks the call and the recogniser and opens the engine asynchronously; began mutes the host
 * and starts a watchdog that ends the question on length, silence or quiet after text. finish and
 * cancel both go through stopEngine, which waits for the engine's final text or a timeout; a
 * nonempty question is then appended to the ask log and handed to mellowin-ask, the host is
 * unmuted and a delayed return to idle is scheduled. Numbered watchdogs and questions, plus
 * captured phases, let late timers and mute results see they no longer apply. A timer also polls
 * the asks folder for the in-flight list.
 */
#include "ask/PrivateAsk.h"

#include "ask/AskClock.h"
#include "ask/AskEngine.h"
#include "ask/AskWatch.h"
#include "ask/DeviceAskEngine.h"
#include "core/Log.h"
#include "core/MellowinHome.h"
#include "core/Property.h"
#include "core/Scripts.h"
#include "core/Spawn.h"
#include "notebook/AskRequest.h"
#include "platform/SoundServer.h"

#include <QFileInfo>
#include <QPointer>
#include <QTimer>

PrivateAsk::PrivateAsk(QObject *parent)
    : PrivateAsk(std::make_unique<DeviceAskEngine>(), AskClock::system(), Setup {}, parent)
{ }

PrivateAsk::PrivateAsk(std::unique_ptr<AskEngine> engine, std::unique_ptr<AskClock> clock, Setup setup, QObject *parent)
    : QObject(parent)
    , m_engine(std::move(engine))
    , m_clock(std::move(clock))
    , m_home(setup.home.isEmpty() ? MellowinHome::root() : setup.home)
    , m_scriptsBin(setup.scriptsBin.isEmpty() ? Scripts::bin() : setup.scriptsBin)
    , m_host(setup.host ? std::move(setup.host) : HostMute::system(m_home))
{
    m_lastTextChange = m_clock->now();
    connect(m_engine.get(), &AskEngine::recognised, this, &PrivateAsk::recognised);
    connect(m_engine.get(), &AskEngine::recognitionFailed, this, &PrivateAsk::recognitionFailed);
    AskFiles::prepare(m_home, file());
    startWatching();
}

PrivateAsk::~PrivateAsk() = default;

QString PrivateAsk::missingKeysText()
{
    return QStringLiteral(
        "This Quarn build can't let Mellowin listen yet: it doesn't declare speech recognition. Update Quarn.");
}

QString PrivateAsk::unavailableText()
{
    return QStringLiteral("Speech recognition isn't available right now.");
}

QString PrivateAsk::needsModelText()
{
    return QStringLiteral("Push to talk needs the on-device speech model: install the ") + SpeechModel::package()
        + QStringLiteral(" package, then try again.");
}

QString PrivateAsk::micText(const QString &description)
{
    return QStringLiteral("Couldn't open the microphone: ") + description;
}

QString PrivateAsk::stoppedText()
{
    return QStringLiteral("Speech recognition stopped. Try again.");
}

QString PrivateAsk::silenceText()
{
    return QStringLiteral("Nothing was heard for 20 s.");
}

QString PrivateAsk::nothingHeardText()
{
    return QStringLiteral("Nothing was heard.");
}

QString PrivateAsk::muteFailedText()
{
    return QStringLiteral("Couldn't mute Quarn — the call can hear you.");
}

QString PrivateAsk::unmuteFailedText()
{
    return QStringLiteral("Couldn't unmute Quarn — the call can't hear you.");
}

void PrivateAsk::setPhase(const Phase &phase)
{
    Property::set(this, m_phase, phase, &PrivateAsk::phaseChanged);
}

void PrivateAsk::setTranscript(const QString &text)
{
    Property::set(this, m_transcript, text, &PrivateAsk::transcriptChanged);
}

void PrivateAsk::setProblem(const std::optional<QString> &problem)
{
    // Every text restarts the problem's time, also the same text again.
    if (problem)
        m_problemAt = m_clock->now();
    Property::set(this, m_problem, problem, &PrivateAsk::problemChanged);
}

void PrivateAsk::setNeedsDictation(bool needs)
{
    Property::set(this, m_needsDictation, needs, &PrivateAsk::needsDictationChanged);
}

void PrivateAsk::arm()
{
    if (!onCall())
        return;
    // A second arm while the engine opens or records is ignored, so one question never opens the
    // engine twice.
    if (m_phase.isRecording() || m_phase.isStarting())
        return;
    // Clears what the previous question left; dropping the old final continuation keeps a stale
    // stop from ending this one.
    setProblem(std::nullopt);
    setNeedsDictation(false);
    setTranscript(QString());
    m_stopping = false;
    m_finalContinuation = nullptr;
    setPhase(Phase::starting());

    if (const QStringList missing = missingUsageKeys(); !missing.isEmpty()) {
        qCCritical(lcPrivateAsk, "can't ask for microphone/speech access: %s missing from the app's Info.plist",
            qUtf8Printable(missing.join(QLatin1String(", "))));
        fail(missingKeysText());
        return;
    }
    // Linux asks no permission for the microphone or for recognising speech on the device.
    switch (m_engine->recogniserState()) {
    case AskEngine::RecogniserState::unavailable:
        fail(unavailableText());
        return;
    case AskEngine::RecogniserState::missingModel:
        setNeedsDictation(true);
        fail(needsModelText());
        return;
    case AskEngine::RecogniserState::ready:
        break;
    }
    // The open result may come after this object is gone or after the phase left starting; both
    // cases drop it.
    QPointer<PrivateAsk> self(this);
    m_engine->start([self](const std::optional<QString> &error) {
        if (!self || !self->m_phase.isStarting())
            return;
        if (error) {
            qCCritical(lcPrivateAsk, "engine: %s", qUtf8Printable(*error));
            // Setup's voice step says whether a default microphone is there and how to choose one.
            self->setNeedsDictation(true);
            self->fail(micText(*error));
            return;
        }
        self->began();
    });
}

void PrivateAsk::fail(const QString &problem)
{
    setProblem(problem);
    // A failed start ends unsent with no text, then falls back to idle after idleDelay like any
    // other ending.
    setPhase(Phase::ending(m_clock->now(), false, QString()));
    scheduleIdle();
}

void PrivateAsk::began()
{
    const double now = m_clock->now();
    // The question number goes up before mute() captures it, so a mute result can tell which
    // recording it belongs to.
    ++m_question;
    setPhase(Phase::recording(now));
    m_lastTextChange = now;
    if (!onCall()) {
        // The call ended while the microphone opened: the host is left alone.
        cancel();
        return;
    }
    mute();
    // Zeroing and then drawing a fresh number invalidates any tick chain still scheduled from an
    // earlier recording.
    stopWatchdog();
    m_watchdog = ++m_watchdogs;
    scheduleWatch(m_watchdog);
}

void PrivateAsk::scheduleWatch(quint64 watchdog)
{
    // Each tick reschedules only if the number still matches after watch(), because watch() may
    // finish or cancel, which zeroes it; at 0.25 s that is four checks a second.
    m_clock->after(watchInterval, this, [this, watchdog] {
        if (m_watchdog != watchdog)
            return;
        watch();
        if (m_watchdog == watchdog)
            scheduleWatch(watchdog);
    });
}

void PrivateAsk::stopWatchdog()
{
    m_watchdog = 0;
}

void PrivateAsk::watch()
{
    if (!m_phase.isRecording())
        return;
    const double now = m_clock->now();
    // Ends the question after recordingLimit (120 s) whatever was heard.
    if (now - m_phase.since > recordingLimit) {
        finish();
        return;
    }
    // Quiet counts from the last transcript change; e.g. text last changed at 10.0 and now is
    // 14.3, so quiet is 4.3 > quietAfterText (4) and the question is finished. With no text at
    // all, 20 s of quiet cancels it with the silence problem.
    const double quiet = now - m_lastTextChange;
    if (m_transcript.isEmpty() && quiet > silenceLimit) {
        setProblem(silenceText());
        cancel();
    } else if (!m_transcript.isEmpty() && quiet > quietAfterText) {
        finish();
    }
}

void PrivateAsk::finish()
{
    // While a stop is under way the question is already ending: a second finish must not send it twice.
    if (!m_phase.isRecording() || m_stopping)
        return;
    if (m_demo) {
        endDemo();
        return;
    }
    stopWatchdog();
    // Measured before the stop, so the wait for final text is not counted in the question's
    // duration.
    const double duration = m_clock->now() - m_phase.since;
    QPointer<PrivateAsk> self(this);
    stopEngine([self, duration](const QString &text) {
        if (!self)
            return;
        const QString trimmed = text.trimmed();
        if (trimmed.isEmpty()) {
            // An existing problem, such as a failed mute, is kept rather than replaced by the
            // nothing-heard text.
            self->setProblem(self->m_problem ? *self->m_problem : nothingHeardText());
            self->m_engine->playAlert();
        } else {
            self->write(trimmed, duration, QStringLiteral("orb-hold"));
        }
        // Only a nonempty trimmed text marks the ending as sent.
        self->setPhase(Phase::ending(self->m_clock->now(), !trimmed.isEmpty(), trimmed));
        self->unmute();
        self->scheduleIdle();
    });
}

void PrivateAsk::cancel()
{
    if (!m_phase.isRecording() || m_stopping)
        return;
    if (m_demo) {
        endDemo();
        return;
    }
    stopWatchdog();
    QPointer<PrivateAsk> self(this);
    // Cancelling ignores whatever text arrives; nothing is written.
    stopEngine([self](const QString &) {
        if (!self)
            return;
        self->setPhase(Phase::ending(self->m_clock->now(), false, QString()));
        self->unmute();
        self->scheduleIdle();
    });
}

void PrivateAsk::stopEngine(std::function<void(const QString &)> done)
{
    m_stopping = true;
    // The microphone is released only when no call is followed; during a call it stays open for
    // the next question.
    m_engine->stop(!onCall());
    // Both the final text and the timeout can reach the continuation; the shared flag lets only
    // the first run `done` and clear m_stopping.
    auto fired = std::make_shared<bool>(false);
    QPointer<PrivateAsk> self(this);
    auto once = [self, fired, done](const QString &text) {
        if (*fired)
            return;
        *fired = true;
        if (self)
            self->m_stopping = false;
        done(text);
    };
    // recognised() and recognitionFailed() call this when the final text or a failure arrives.
    m_finalContinuation = once;
    m_engine->endAudio();
    // If no final text came within finalWait (1.5 s), the recognition task is cancelled and the
    // transcript so far is used instead.
    m_clock->after(finalWait, this, [this, fired, once] {
        // Once the final text came, this stop is over; a newer question's recognition is left alone.
        if (*fired)
            return;
        m_finalContinuation = nullptr;
        m_engine->cancelTask();
        once(m_transcript);
    });
}

void PrivateAsk::recognised(const QString &text, bool isFinal)
{
    // Only a changed text moves m_lastTextChange, so a repeated partial does not hold off the
    // quiet limits.
    if (text != m_transcript) {
        // How far recognition got, without the private words themselves.
        qCDebug(lcPrivateAsk, "heard %ld words", long(text.split(u' ', Qt::SkipEmptyParts).size()));
        setTranscript(text);
        m_lastTextChange = m_clock->now();
    }
    if (isFinal && m_finalContinuation) {
        // Cleared before the call, so a further final result cannot run the same continuation
        // again.
        const auto continuation = std::exchange(m_finalContinuation, nullptr);
        continuation(text);
    }
}

void PrivateAsk::recognitionFailed(const QString &description)
{
    // During a stop, a failure ends the stop with the transcript heard so far instead of reporting
    // a problem.
    if (m_finalContinuation) {
        qCCritical(lcPrivateAsk, "recognition: %s", qUtf8Printable(description));
        const auto continuation = std::exchange(m_finalContinuation, nullptr);
        continuation(m_transcript);
        return;
    }
    // Failures outside a recording and outside a stop are dropped.
    if (!m_phase.isRecording())
        return;
    qCCritical(lcPrivateAsk, "recognition: %s", qUtf8Printable(description));
    setProblem(stoppedText());
    cancel();
}

void PrivateAsk::scheduleIdle()
{
    // Only the ending this was scheduled for returns to idle: an older delay must not cut a newer one short.
    const Phase ending = m_phase;
    m_clock->after(idleDelay, this, [this, ending] {
        // Phase equality covers kind, time, sent flag and text; e.g. endings at 10.0 and 12.0
        // differ, so the delay scheduled for 10.0 leaves the 12.0 ending alone.
        if (m_phase.isEnding() && m_phase == ending)
            setPhase(Phase::idle());
    });
}

void PrivateAsk::dismiss()
{
    // Dismissing never interrupts an open or recording question; it only clears an ending and its
    // problem.
    if (m_phase.isRecording() || m_phase.isStarting())
        return;
    if (m_phase.isEnding())
        setPhase(Phase::idle());
    setProblem(std::nullopt);
    setNeedsDictation(false);
}

std::optional<QString> PrivateAsk::recentProblem(double at) const
{
    if (!m_problem)
        return std::nullopt;
    // Outside idle the problem is always shown; at idle only for problemShown seconds, e.g. set at
    // 100, still shown at 107.9, gone at 108.
    if (!m_phase.isIdle())
        return m_problem;
    return at - m_problemAt < problemShown ? m_problem : std::nullopt;
}

void PrivateAsk::sendTest(const QString &text)
{
    // No engine, mute or watchdog is involved; the text is written with duration 0 and source
    // "debug".
    write(text, 0, QStringLiteral("debug"));
    setPhase(Phase::ending(m_clock->now(), true, text));
    scheduleIdle();
}

void PrivateAsk::startDemo(const QString &transcript)
{
    // A demo starts only from idle or replaces a running demo.
    if (!m_phase.isIdle() && !m_demo)
        return;
    // The real call check is saved only on the first demo, so a second demo does not save the
    // demo's always-true check.
    if (!m_demo)
        m_onCallBeforeDemo = m_onCall;
    m_demo = true;
    m_onCall = [] { return true; };
    setTranscript(transcript);
    setPhase(Phase::recording(m_clock->now()));
}

void PrivateAsk::endDemo()
{
    // A later push-to-talk must not take the demo for a call to listen in.
    m_demo = false;
    m_onCall = std::move(m_onCallBeforeDemo);
    m_onCallBeforeDemo = nullptr;
    setPhase(Phase::ending(m_clock->now(), false, QString()));
    scheduleIdle();
}

void PrivateAsk::write(const QString &text, double duration, const QString &source)
{
    // One request serves both the log line and the script's sole argument; a failed log append
    // still runs the script.
    const QByteArray request = AskRequest::question(m_clock->now(), currentCallID(), source, text, duration);
    if (const std::optional<QString> failure = AskFiles::append(file(), request + '\n'))
        qCCritical(lcPrivateAsk, "could not append to the ask log: %s", qUtf8Printable(*failure));
    else
        qCInfo(lcPrivateAsk, "private ask written (%ld chars)", long(text.size()));

    const QString script = m_scriptsBin + QLatin1String("/mellowin-ask");
    const QFileInfo info(script);
    // The script must exist as an executable file; otherwise the question stays only in the log.
    if (!info.isFile() || !info.isExecutable()) {
        qCCritical(lcPrivateAsk, "mellowin-ask not found at %s", qUtf8Printable(script));
        return;
    }
    // An argument over the system's limit fails here (E2BIG) like any other start.
    if (const int error = DisclaimedProcess::startUnwatched(script, { QString::fromUtf8(request) }); error != 0)
        qCCritical(lcPrivateAsk, "mellowin-ask: %s", qUtf8Printable(Spawn::errorDescription(error)));
}

QString PrivateAsk::currentCallID() const
{
    // The owner's notebook call id, when a source was set, goes to AskFiles::currentCall together
    // with the path of status.json.
    return AskFiles::currentCall(
        m_notebookCall ? m_notebookCall() : std::nullopt, m_home + QLatin1String("/status.json"));
}

void PrivateAsk::startWatching()
{
    // Watching is started once; the timer doubles as the guard.
    if (m_askTimer)
        return;
    m_askWatch = new AskWatch(asksDir(), this);
    connect(m_askWatch, &AskWatch::listed, this, &PrivateAsk::asksListed);
    m_askTimer = new QTimer(this);
    m_askTimer->setInterval(pollMs);
    connect(m_askTimer, &QTimer::timeout, this, [this] { pollAsks(m_clock->now()); });
    m_askTimer->start();
    // Polls at once so the in-flight list does not wait for the first pollMs (1 s) tick.
    pollAsks(m_clock->now());
}

void PrivateAsk::pollAsks(double now)
{
    m_askWatch->poll(now);
}

bool PrivateAsk::pollingAsks() const
{
    return m_askWatch->busy();
}

void PrivateAsk::asksListed(const QList<AskInFlight> &asks)
{
    // Emits only when the list actually differs.
    if (asks == m_inFlight)
        return;
    m_inFlight = asks;
    emit inFlightChanged();
}

void PrivateAsk::mute()
{
    // Not muted until an outcome confirms it, so an unmute before then restores nothing.
    m_muted = false;
    const quint64 question = m_question;
    m_host->mute(this, [this, question](const HostMute::Outcome &outcome) {
        if (outcome.alreadyMuted)
            qCInfo(lcPrivateAsk, "quarn was already muted; leaving the mic as it is");
        if (question != m_question || m_unmutedQuestion == question) {
            // The question ended before the mute came through: the host must not stay muted. What failed or
            // found the host muted for an ended question is of no concern to the one now asked.
            if (outcome.muted && outcome.cli)
                undoLateMute(*outcome.cli);
            return;
        }
        // The tool is kept even when the host was already muted, but m_muted stays false then, so
        // the end of the question leaves a user's own mute in place.
        m_cli = outcome.cli;
        if (outcome.alreadyMuted)
            return;
        m_muted = outcome.muted;
        // The mute failure is shown only while this question is still recording.
        if (!outcome.muted && m_phase.isRecording())
            setProblem(muteFailedText());
        qCInfo(lcPrivateAsk, "quarn call mute: %s", outcome.muted ? "ok" : "failed");
    });
}

void PrivateAsk::undoLateMute(const QString &cli)
{
    if (m_phase.isRecording() && !m_demo) {
        // A newer question is being recorded and wants the host muted: its end undoes this mute as well.
        qCInfo(lcPrivateAsk, "quarn call mute: ok, after the question; unmuting when the next one ends");
        m_lateMute = cli;
        return;
    }
    qCInfo(lcPrivateAsk, "quarn call mute: ok, after the question; unmuting");
    sendUnmute(cli, true);
}

void PrivateAsk::unmute()
{
    // Marks this question as restored, so a mute result arriving afterwards counts as late and is
    // undone.
    m_unmutedQuestion = m_question;
    const std::optional<QString> late = std::exchange(m_lateMute, std::nullopt);
    // Only a mute this program made is undone.
    const std::optional<QString> own = m_muted ? m_cli : std::nullopt;
    m_muted = false;
    // When the late mute used the same tool, one unmute covers both and is flagged late so its
    // failure is shown.
    if (own)
        sendUnmute(*own, late == own);
    // A late mute through a different tool needs its own unmute.
    if (late && late != own)
        sendUnmute(*late, true);
}

void PrivateAsk::sendUnmute(const QString &cli, bool late)
{
    m_host->unmute(cli, this, [this, late](bool ok) {
        qCInfo(lcPrivateAsk, "quarn call unmute: %s", ok ? "ok" : "failed");
        // A mute the user never saw must not stay on unnoticed.
        if (!ok && late)
            setProblem(unmuteFailedText());
    });
}
