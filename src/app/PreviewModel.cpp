/*
 * PreviewModel creates every part as its own QObject child: windows, watchers, notebook log, card
 * deck, dock, private ask and agent watch. It connects their change signals to the dock's
 * inputsChanged so the strip re-renders, and otherwise acts as a flat facade that forwards calls
 * to the owning part. Only in live mode does wireLive connect the call watcher and speech
 * follower. Their callChanged reports flow into setCalls, which pins the notebook to the lowest
 * call id, tells the dock, warms or releases the ask engine, and clears the live cards when the
 * last call ends. In preview the calls map never changes here, so those steps do not run.
 */
#include "app/PreviewModel.h"

#include "ask/AskEngine.h"
#include "ask/AskFiles.h"
#include "ask/PrivateAsk.h"
#include "call/CallWatcher.h"
#include "call/Recap.h"
#include "call/SpeechFollower.h"
#include "call/TranscriptWindow.h"
#include "core/AgentWatch.h"
#include "core/IsoTime.h"
#include "core/Log.h"
#include "core/MellowinHome.h"
#include "core/Property.h"
#include "core/QuarnCLI.h"
#include "core/Scripts.h"
#include "core/WarmAgent.h"
#include "dock/Dock.h"
#include "dock/DockDemos.h"
#include "notebook/CardDeck.h"
#include "notebook/CardPresentation.h"
#include "notebook/CardSharing.h"
#include "notebook/CardView.h"
#include "notebook/CardsOverlay.h"
#include "notebook/NotebookActions.h"
#include "notebook/NotebookLog.h"
#include "platform/Desktop.h"
#include "setup/SetupChecks.h"
#include "setup/SetupWindow.h"
#include "tools/CardTunerWindow.h"
#include "tools/DebugWindow.h"
#include "tools/FeedbackWindow.h"
#include "tools/SettingsWindow.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>

#include <algorithm>

// Both shorter constructors delegate: default Options, then the system clipboard and URL opener.
// The model owns whichever clipboard and opener it is given.
PreviewModel::PreviewModel(bool live, QObject *parent)
    : PreviewModel(live, Options {}, parent)
{ }

PreviewModel::PreviewModel(bool isLive, Options options, QObject *parent)
    : PreviewModel(isLive, options, std::make_unique<SystemClipboard>(), std::make_unique<SystemUrlOpener>(), parent)
{ }

PreviewModel::PreviewModel(bool isLive, Options options, std::unique_ptr<Clipboard> clipboard,
    std::unique_ptr<UrlOpener> opener, QObject *parent)
    : QObject(parent)
    , live(isLive)
    , m_options(options)
    , m_clipboard(std::move(clipboard))
    , m_opener(std::move(opener))
{
    // The home root is read once and handed to both the notebook log and the agent watch.
    const QString home = MellowinHome::root();
    m_settings = new SettingsWindow(this);
    m_setup = new SetupWindow(new SetupChecks, { m_opener.get(), m_clipboard.get(), {}, {} }, this);
    m_warmAgent = new WarmAgent(this);
    m_callWatcher = new CallWatcher(this);
    m_speechFollower = new SpeechFollower(this);
    m_recap = new Recap(60, this);
    m_transcript = new TranscriptWindow(this);
    m_privateAsk = new PrivateAsk(this);
    m_cardSharing = new CardSharing(this);
    m_notebookLog = new NotebookLog(home, this);
    m_overlay = new CardsOverlay(this);
    m_dock = new Dock(this);
    m_debug = new DebugWindow(this);
    m_tuner = new CardTunerWindow(this);
    m_feedback = new FeedbackWindow(this);
    m_agentWatch = new AgentWatch(home, this);
    // The deck takes the notebook log, so the log must already exist.
    m_cards = new CardDeck(m_notebookLog, this);
    // NotebookActions receives references to the log, clipboard and opener, which this model owns.
    m_actions = std::make_unique<NotebookActions>(*m_notebookLog, *m_clipboard, *m_opener, Scripts::bin());

    m_dock->setHost(this);
    // Everything the strip and its side panel read re-renders them when it changes.
    connect(m_agentWatch, &AgentWatch::bootChanged, m_dock, &Dock::inputsChanged);
    connect(m_agentWatch, &AgentWatch::lastLineChanged, m_dock, &Dock::inputsChanged);
    connect(m_agentWatch, &AgentWatch::infoChanged, m_dock, &Dock::inputsChanged);
    connect(m_agentWatch, &AgentWatch::runningChanged, m_dock, &Dock::inputsChanged);
    connect(this, &PreviewModel::claudeMissingChanged, m_dock, &Dock::inputsChanged);
    connect(this, &PreviewModel::callsChanged, m_dock, &Dock::inputsChanged);
    connect(this, &PreviewModel::peekChanged, m_dock, &Dock::inputsChanged);
    connect(m_notebookLog, &NotebookLog::statusChanged, m_dock, &Dock::inputsChanged);
    connect(m_privateAsk, &PrivateAsk::phaseChanged, m_dock, &Dock::inputsChanged);
    connect(m_privateAsk, &PrivateAsk::transcriptChanged, m_dock, &Dock::inputsChanged);
    connect(m_privateAsk, &PrivateAsk::problemChanged, m_dock, &Dock::inputsChanged);
    connect(m_privateAsk, &PrivateAsk::needsDictationChanged, m_dock, &Dock::inputsChanged);
    connect(m_privateAsk, &PrivateAsk::inFlightChanged, m_dock, &Dock::inputsChanged);
    connect(m_recap, &Recap::summaryChanged, m_dock, &Dock::inputsChanged);
    connect(m_recap, &Recap::problemChanged, m_dock, &Dock::inputsChanged);
    connect(m_recap, &Recap::runningChanged, m_dock, &Dock::inputsChanged);
    // The card stack keeps clear of a strip docked at the right edge.
    connect(m_dock, &Dock::placed, m_overlay, [this](const QRect &strip, const QRect &, Dock::Edge edge) {
        m_overlay->setRightInset(
            [strip, edge](const QRect &visible) { return DockGeometry::cardsInset(visible, strip, edge); });
    });
    connect(m_dock, &Dock::demoProblemChanged, m_debug, &DebugWindow::demoProblemChanged);

    const QPointer<PreviewModel> model(this);
    // The QPointer makes the listening check return false once the model is gone.
    m_transcript->setSources(
        { m_recap, [model](double at) { return model && model->agentState(at) == AgentState::listening; } });
    connect(m_agentWatch, &AgentWatch::bootChanged, m_transcript, &TranscriptWindow::agentStateChanged);
    connect(this, &PreviewModel::claudeMissingChanged, m_transcript, &TranscriptWindow::agentStateChanged);
    // The transcript window closes when the last call ends.
    connect(this, &PreviewModel::lastCallEnded, m_transcript, &TranscriptWindow::close);

    // In live mode a note that arrives while no call is on never becomes a card.
    m_cards->setTakesArrivals(!live);

    const QPointer<PreviewModel> self(this);
    // The ask reaches the followed notebook's call lazily. It gets nullopt after the model is
    // destroyed.
    m_privateAsk->setNotebookCall([self]() -> std::optional<QString> {
        if (!self)
            return std::nullopt;
        return self->m_notebookLog->call();
    });
    // In preview this is always false, since live is false.
    m_privateAsk->setOnCall([self] { return self && self->live && !self->m_calls.isEmpty(); });
    m_overlay->setRecording([self] { return self && self->m_privateAsk->phase().isRecording(); });
    // A phase change redraws the overlay's cards so they reflect the recording state.
    connect(m_privateAsk, &PrivateAsk::phaseChanged, this, [this] {
        if (m_overlay->view())
            m_overlay->view()->refresh();
    });
    connect(m_cardSharing, &CardSharing::sharingChanged, this, &PreviewModel::sharingChanged);
    m_overlay->setCardFactory(CardView::factory(*this));
    connect(this, &PreviewModel::sharingChanged, this, [this] {
        if (m_overlay->view())
            m_overlay->view()->refresh();
    });

    // Preview never reaches wireLive, so the call watcher and speech follower stay unconnected.
    if (live)
        wireLive();
}

// The dock is detached first, so it cannot reach back into a model being torn down.
PreviewModel::~PreviewModel()
{
    m_dock->setHost(nullptr);
    // Stop the threads that call back into this model before anything they reach goes away.
    m_callWatcher->stop();
    // The watcher is deleted before the follower it calls directly, and both go before QObject
    // deletes the remaining children.
    delete m_callWatcher;
    delete m_speechFollower;
}

void PreviewModel::wireLive()
{
    // A call folder newer than the one calls/current names wins at a live start.
    if (const auto last = lastCall()) {
        // When nothing is followed, any call folder with a known date wins. A folder with no known
        // date (distantPast) is never greater, so it is not pinned.
        const double followed = m_notebookLog->call() ? logDate(*m_notebookLog->call()) : IsoTime::distantPast;
        if (logDate(*last) > followed) {
            m_notebookLog->setPinned(*last);
            m_notebookLog->poll();
        }
    }

    connect(m_speechFollower, &SpeechFollower::spoke, this,
        [this](const QString &env, const QString &call, const QString &text) {
            // Spoken text is fed to the notebook actions with the current time, then the recap is
            // told which call spoke.
            heard(text);
            m_recap->spoke(env, call);
        });
    connect(m_speechFollower, &SpeechFollower::followedCallChanged, m_recap, &Recap::callChanged);
    connect(m_speechFollower, &SpeechFollower::lineSpoken, this, &PreviewModel::addToPeek);
    connect(m_speechFollower, &SpeechFollower::appShared, this, [this](const QString &call, const SharedApp &app) {
        // A shared app is recorded only when it belongs to the call the notebook follows.
        if (m_notebookLog->call() == call)
            m_notebookLog->record(app);
    });

    // The watcher emits on its own queue: these connections queue to the main thread, where model state
    // changes; the follower switches at once, on the queue, under its own lock.
    connect(
        m_callWatcher, &CallWatcher::claudeMissing, this,
        [this] {
            setClaudeMissing(true);
            m_setup->show(QStringLiteral("claude"));
        },
        Qt::QueuedConnection);
    connect(
        m_callWatcher, &CallWatcher::callChanged, this,
        [this](const QString &env, const std::optional<QString> &call) {
            // The map is copied and edited per host variant. For example, {prod: A} plus a staging
            // report of B gives {prod: A, staging: B}, and a staging report of nullopt then gives
            // {prod: A} again.
            Calls next = m_calls;
            if (call)
                next[env] = *call;
            else
                next.remove(env);
            setCalls(next);
            m_warmAgent->callReported(env, call);
            // Any variant's call ending clears the missing flag, even while another variant is
            // still on a call.
            if (!call)
                setClaudeMissing(false);
        },
        Qt::QueuedConnection);
    // DirectConnection runs the follower's switch on the watcher's thread, as soon as the call
    // changes.
    connect(
        m_callWatcher, &CallWatcher::callChanged, m_speechFollower, &SpeechFollower::callChanged, Qt::DirectConnection);
    connect(
        m_callWatcher, &CallWatcher::peopleChanged, this,
        [this](const QString &call, const QStringList &names) {
            m_people[call] = names;
            emit peopleChanged();
        },
        Qt::QueuedConnection);

    const QPointer<PreviewModel> self(this);
    // With startWatchers off, everything is connected but no watcher runs.
    if (!m_options.startWatchers)
        return;
    m_agentWatch->start();
    // The warm agent is given two checks: whether the host CLI asked for it, and whether any call
    // is on.
    m_warmAgent->start([] { return QuarnCLI::asked(); }, [self] { return self && !self->m_calls.isEmpty(); });
    m_callWatcher->start();
}

void PreviewModel::setCalls(const Calls &calls)
{
    const Calls previous = m_calls;
    m_calls = calls;
    // Preview always takes arriving notes; live takes them only while a call is on.
    m_cards->setTakesArrivals(!live || !m_calls.isEmpty());
    // callsChanged fires only on a real change, but handOver runs on every report.
    if (previous != calls)
        emit callsChanged();
    handOver(previous);
    // Only once handed over: a note appended to the call's notebook after this line arrives as a card.
    qCDebug(lcApp) << "calls" << calls;
}

void PreviewModel::handOver(const Calls &previous)
{
    // Sorting makes the pin deterministic. For example, {prod: "b", staging: "a"} pins "a". With
    // no calls the pin is left as it was.
    QStringList ids = m_calls.values();
    std::sort(ids.begin(), ids.end());
    if (!ids.isEmpty()) {
        m_notebookLog->setPinned(ids.first());
        m_notebookLog->poll();
    }
    m_dock->callsChanged(previous, m_calls);
    // With no call, any ask in progress is cancelled and the engine released.
    if (m_privateAsk->onCall()) {
        // No permission prompt guards the microphone here.
        m_privateAsk->engine()->warm();
    } else {
        m_privateAsk->cancel();
        m_privateAsk->engine()->release();
    }
    // Only the change from some calls to none clears the live cards and closes the transcript.
    if (m_calls.isEmpty() && !previous.isEmpty()) {
        m_cards->setLive({});
        m_cards->setOrder({});
        m_cards->setHovered(std::nullopt);
        qCDebug(lcApp) << "live cards cleared";
        emit lastCallEnded();
    }
}

const QSet<QString> &PreviewModel::sharing() const
{
    return m_cardSharing->sharing();
}

bool PreviewModel::canShare() const
{
    return CardSharing::canShare(live, m_calls, *m_notebookLog);
}

void PreviewModel::share(const PadNote &note)
{
    m_cardSharing->share(note, *m_notebookLog, live, m_calls);
}

void PreviewModel::setClaudeMissing(bool missing)
{
    Property::set(this, m_claudeMissing, missing, &PreviewModel::claudeMissingChanged);
}

QList<SpokenLine> PreviewModel::peekWith(QList<SpokenLine> peek, const SpokenLine &line)
{
    // A line whose id is already present leaves the list unchanged.
    for (const SpokenLine &known : peek)
        if (known.id == line.id)
            return peek;
    peek.append(line);
    std::stable_sort(peek.begin(), peek.end(), [](const SpokenLine &a, const SpokenLine &b) { return a.at < b.at; });
    // Measured from the newest line, so a quiet call keeps its last lines.
    const double cutoff = peek.last().at - 330.0;
    peek.erase(std::remove_if(peek.begin(), peek.end(), [cutoff](const SpokenLine &l) { return !(l.at > cutoff); }),
        peek.end());
    return peek;
}

void PreviewModel::addToPeek(const QString &call, const SpokenLine &line)
{
    // Lines are taken only from the followed call or a current call.
    const bool followed = m_notebookLog->call() && *m_notebookLog->call() == call;
    if (!followed && !m_calls.values().contains(call))
        return;
    const QList<SpokenLine> next = peekWith(m_peek, line);
    // A duplicate or unchanged list emits nothing.
    if (next == m_peek)
        return;
    m_peek = next;
    emit peekChanged();
}

AgentState PreviewModel::agentState(double at) const
{
    // This and the work, idle and problem queries below all apply AgentRules to one snapshot of
    // inputs taken at `at`.
    return AgentRules::state(agentInputs(*this, *m_dock, at), at);
}

void PreviewModel::showDock()
{
    m_dock->show();
}

std::optional<QString> PreviewModel::demoProblem() const
{
    return m_dock->demoProblem();
}

void PreviewModel::setDemoProblem(const std::optional<QString> &problem)
{
    m_dock->setDemoProblem(problem);
}

void PreviewModel::sendTestAsk(const QString &text)
{
    m_privateAsk->sendTest(text);
}

void PreviewModel::showCardTuner()
{
    m_tuner->show(this);
}

std::optional<QString> PreviewModel::agentWork(double at) const
{
    return AgentRules::work(agentInputs(*this, *m_dock, at), at);
}

AgentRules::Idle PreviewModel::agentIdle(double at) const
{
    return AgentRules::idle(agentInputs(*this, *m_dock, at), at);
}

std::optional<QString> PreviewModel::dockProblem(double at) const
{
    return AgentRules::problem(agentInputs(*this, *m_dock, at), at);
}

void PreviewModel::showDockDemo(const QString &name)
{
    DockDemos::show(*this, *m_dock, name, IsoTime::now());
}

void PreviewModel::setPeek(const QList<SpokenLine> &lines)
{
    Property::set(this, m_peek, lines, &PreviewModel::peekChanged);
}

AskPhase PreviewModel::askPhase() const
{
    switch (m_privateAsk->phase().kind) {
    case PrivateAsk::Phase::Kind::idle:
        return AskPhase::idle;
    case PrivateAsk::Phase::Kind::starting:
        return AskPhase::starting;
    case PrivateAsk::Phase::Kind::recording:
        return AskPhase::recording;
    case PrivateAsk::Phase::Kind::ending:
        return AskPhase::ending;
    }
    // This is reached only for a kind value outside the four listed.
    return AskPhase::idle;
}

QString PreviewModel::askTranscript() const
{
    return m_privateAsk->transcript();
}

std::optional<QString> PreviewModel::askProblem() const
{
    return m_privateAsk->problem();
}

std::optional<QString> PreviewModel::askRecentProblem(double now) const
{
    return m_privateAsk->recentProblem(now);
}

bool PreviewModel::askNeedsDictation() const
{
    return m_privateAsk->needsDictation();
}

QList<AskLine> PreviewModel::asksInFlight() const
{
    QList<AskLine> lines;
    // Only each ask's text and state are copied.
    for (const AskInFlight &ask : m_privateAsk->inFlight())
        lines.append({ ask.text, ask.state });
    return lines;
}

void PreviewModel::askArm()
{
    m_privateAsk->arm();
}

void PreviewModel::askFinish()
{
    m_privateAsk->finish();
}

void PreviewModel::askCancel()
{
    m_privateAsk->cancel();
}

void PreviewModel::askDismiss()
{
    m_privateAsk->dismiss();
}

void PreviewModel::askDemo(const QString &transcript)
{
    m_privateAsk->startDemo(transcript);
}

void PreviewModel::showTranscriptWindow()
{
    m_transcript->show(false);
}

void PreviewModel::showFeedback()
{
    m_feedback->show(this);
}

void PreviewModel::showSettings()
{
    m_settings->show(this);
}

void PreviewModel::showTuner()
{
    m_tuner->show(this);
}

void PreviewModel::showDebug()
{
    m_debug->show(this);
}

void PreviewModel::showSetup(const std::optional<QString> &step)
{
    m_setup->show(step);
}

void PreviewModel::openAgentInTerminal()
{
    ::openAgentInTerminal(*m_agentWatch);
}

void PreviewModel::stopAgent()
{
    ::stopAgent(*m_agentWatch);
}

void PreviewModel::quit()
{
    // The quit is queued, so this returns first and the caller finishes before the loop stops.
    QMetaObject::invokeMethod(QCoreApplication::instance(), &QCoreApplication::quit, Qt::QueuedConnection);
}

double PreviewModel::logDate(const QString &call)
{
    // The date is the creation time of the folder holding the call's notebook, or distantPast when
    // that is unknown.
    const QString folder = QFileInfo(NotebookLog::urlIn(MellowinHome::root(), call)).absolutePath();
    return MellowinHome::created(folder).value_or(IsoTime::distantPast);
}

std::optional<QString> PreviewModel::lastCall()
{
    const QDir calls(MellowinHome::path(QStringLiteral("calls")));
    std::optional<QString> best;
    double bestDate = 0;
    // Folders are scanned in name order. Names that are not call ids, and folders without a
    // notebook file, are skipped. Because the comparison is strict, on a tie the name earlier in
    // order is kept.
    for (const QString &name : calls.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
        if (!CallRules::isCallId(name) || !QFileInfo::exists(NotebookLog::urlIn(MellowinHome::root(), name)))
            continue;
        const double date = logDate(name);
        if (!best || date > bestDate) {
            best = name;
            bestDate = date;
        }
    }
    return best;
}

// Each notebook action is stamped with the time of the call.
void PreviewModel::perform(const PadNote &note, int index)
{
    m_actions->perform(note, index, IsoTime::now());
}

void PreviewModel::inferVote(const PadNote &note, const QString &source)
{
    m_actions->inferVote(note, source, IsoTime::now());
}

void PreviewModel::heard(const QString &text)
{
    m_actions->heard(text, IsoTime::now());
}

bool PreviewModel::isSharing(const QString &id) const
{
    return sharing().contains(id);
}

void PreviewModel::vote(const PadNote &note, std::optional<bool> up, const QString &reason, const QString &source)
{
    m_notebookLog->vote(note, up, reason, source);
}

bool PreviewModel::append(const QJsonObject &record, double at)
{
    return m_notebookLog->append(record, at);
}

bool PreviewModel::isPinned(const PadNote &note) const
{
    return m_cards->isPinned(note);
}

double PreviewModel::age(const QString &id, double now) const
{
    return m_cards->age(id, now);
}

std::optional<QString> PreviewModel::hovered() const
{
    return m_cards->hovered();
}

void PreviewModel::close(const QString &id)
{
    m_cards->close(id);
}

void PreviewModel::togglePin(const QString &id, double now)
{
    m_cards->togglePin(id, now);
}

void PreviewModel::setEngaged(const QString &id, bool engaged)
{
    m_cards->setEngaged(id, engaged);
}

void PreviewModel::copyText(const QString &text)
{
    m_clipboard->setText(text);
}

bool PreviewModel::openWebLink(const QUrl &url)
{
    return m_opener->openWebLink(url);
}

double PreviewModel::now() const
{
    return IsoTime::now();
}

void PreviewModel::showSetup()
{
    m_setup->show();
}
