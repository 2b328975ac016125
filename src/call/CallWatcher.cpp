/*
 * Watches each configured host environment for calls and reacts when its current call changes. One
 * thread per environment follows the host tool's capture stream and turns known events into
 * checks, and a 30 s timer checks every environment too. Checks run on a serial queue: runCheck
 * asks the tool for the call and lets CallRules::decide choose recheck, wait or settle. A settle
 * updates m_current and the live call file, emits signals, runs the after-call script for the old
 * call and starts capture for the new one. m_current, m_people and m_written are used only on the
 * queue; m_stopping and m_streams are shared under m_stopLock.
 */
#include "call/CallWatcher.h"

#include "core/Ids.h"
#include "core/IsoTime.h"
#include "core/Log.h"
#include "core/MellowinHome.h"
#include "core/PrivateFiles.h"
#include "core/QuarnCLI.h"
#include "core/QuarnHost.h"
#include "core/SafeSave.h"
#include "core/Scripts.h"
#include "core/ShellPath.h"
#include "core/SmallFile.h"
#include "core/Spawn.h"
#include "core/StreamLines.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <cmath>

#include <pthread.h>
#include <unistd.h>

// ---- rules ----

namespace {
bool isBlank(QChar c)
{
    // Tabs and Unicode space separators count as blanks. Newlines are neither, so they survive
    // trimming.
    return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space;
}

QString trimBlanks(const QString &text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isBlank(text.at(begin)))
        ++begin;
    while (end > begin && isBlank(text.at(end - 1)))
        --end;
    return text.mid(begin, end - begin);
}

// Anything but a well-formed top-level object, such as an array or malformed text, gives no
// object.
std::optional<QJsonObject> jsonObject(const QByteArray &bytes)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    return doc.object();
}
}

// An event is named by its "type" string, falling back to "status". A line with neither, or that
// is not an object, is ignored.
std::optional<QString> CallRules::eventName(const QByteArray &line)
{
    const auto object = jsonObject(line);
    if (!object)
        return std::nullopt;
    const QJsonValue type = object->value(QLatin1String("type"));
    if (type.isString())
        return type.toString();
    const QJsonValue status = object->value(QLatin1String("status"));
    if (status.isString())
        return status.toString();
    return std::nullopt;
}

// CheckParams are, in the order decide reads them, retries, endRetries and ringing. A started call
// gets 4 retries while no call is reported. An ended call still reported gets 5 end rechecks.
// Every event allows 45 ringing rechecks.
std::optional<CheckParams> CallRules::checkFor(const QString &event)
{
    if (event == QLatin1String("call_started"))
        return CheckParams { 4, 0, 45 };
    if (event == QLatin1String("call_ended"))
        return CheckParams { 0, 5, 45 };
    if (event == QLatin1String("stream_opened") || event == QLatin1String("user_joined"))
        return CheckParams { 0, 0, 45 };
    return std::nullopt;
}

// Backoff for restarting the stream: 1, 2, 4 and 8 s, then 15 s from there on.
double CallRules::nextDelay(double delay)
{
    return std::min(delay * 2, 15.0);
}

bool CallRules::isCallId(const QString &id)
{
    return Ids::isUuid(id);
}

std::optional<ReportedCall> CallRules::parseShow(const QByteArray &output)
{
    const auto object = jsonObject(output);
    if (!object)
        return std::nullopt;
    const QJsonValue id = object->value(QLatin1String("id"));
    if (!id.isString() || !isCallId(id.toString()))
        return std::nullopt;
    ReportedCall call;
    call.id = id.toString();
    const QJsonValue participants = object->value(QLatin1String("participants"));
    if (participants.isArray()) {
        for (const QJsonValue &entry : participants.toArray()) {
            const QJsonValue name = entry.toObject().value(QLatin1String("full_name"));
            if (!name.isString())
                continue;
            const QString trimmed = trimBlanks(name.toString());
            if (!trimmed.isEmpty())
                call.people.append(trimmed);
        }
    }
    const QJsonValue state = object->value(QLatin1String("state"));
    call.state = state.isString() ? state.toString() : QStringLiteral("active");
    return call;
}

// Defaults to connected whenever the answer is missing or unclear. A current call counts as not
// connected only when it has no numeric started_at and either no room object or a room whose state
// is "connecting".
bool CallRules::parseConnected(bool succeeded, const QByteArray &output)
{
    if (!succeeded)
        return true;
    const auto object = jsonObject(output);
    if (!object)
        return true;
    const QJsonValue currentCall = object->value(QLatin1String("current_call"));
    if (!currentCall.isObject())
        return true;
    const QJsonObject callObject = currentCall.toObject();
    if (callObject.value(QLatin1String("started_at")).isDouble())
        return true;
    const QJsonValue room = callObject.value(QLatin1String("room"));
    if (!room.isObject())
        return false;
    return room.toObject().value(QLatin1String("state")).toString() != QLatin1String("connecting");
}

// The order of cases matters. An adopted call still reported after an end event gets one-second
// rechecks while endRetries last, before it can settle as current again.
CheckStep CallRules::decide(
    const std::optional<ReportedCall> &reported, const std::optional<QString> &adopted, const CheckParams &params)
{
    CheckStep step;
    if (reported) {
        const bool isAdopted = adopted && *adopted == reported->id;
        if (isAdopted && params.endRetries > 0) {
            step.kind = CheckStep::Kind::recheck;
            step.delayMs = 1000;
            step.next = CheckParams { 0, params.endRetries - 1, 45 };
            return step;
        }
        // An adopted call settles whatever state it reports, so a known call stays current. Any
        // other call needs to be active and connected.
        if ((reported->state == QLatin1String("active") && reported->connected) || isAdopted) {
            step.kind = CheckStep::Kind::settle;
            step.call = reported->id;
            return step;
        }
        // A reported call that is neither active and connected nor adopted is rechecked every 2 s
        // while ringing lasts, then left as it is (wait).
        if (params.ringing > 0) {
            step.kind = CheckStep::Kind::recheck;
            step.delayMs = 2000;
            step.next = CheckParams { 0, 0, params.ringing - 1 };
            return step;
        }
        step.kind = CheckStep::Kind::wait;
        return step;
    }
    // With no call reported, retries run every 3 s, then the step settles with no call, which
    // clears the current one. For example, call_started's 4 retries give five shows over about 12
    // s.
    if (params.retries > 0) {
        step.kind = CheckStep::Kind::recheck;
        step.delayMs = 3000;
        step.next = CheckParams { params.retries - 1, 0, 45 };
        return step;
    }
    step.kind = CheckStep::Kind::settle;
    return step;
}

QByteArray CallRules::liveCallJson(const QString &env, const QString &call, double at)
{
    QJsonObject object;
    object.insert(QLatin1String("env"), env);
    object.insert(QLatin1String("call"), call);
    // The time is stored as whole milliseconds, floored; for example, 1.2345 s gives 1234.
    object.insert(QLatin1String("at"), qint64(std::floor(at * 1000.0)));
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// Only env and call are compared and the at time is ignored, so writeLiveCall keeps a file left
// from the same call.
bool CallRules::liveCallNames(const QByteArray &content, const QString &env, const QString &call)
{
    const auto object = jsonObject(content);
    if (!object)
        return false;
    const QJsonValue fileEnv = object->value(QLatin1String("env"));
    const QJsonValue fileCall = object->value(QLatin1String("call"));
    return fileEnv.isString() && fileCall.isString() && fileEnv.toString() == env && fileCall.toString() == call;
}

// ---- one-shot host queries ----

namespace {
using ToolResult = Spawn::Captured;

constexpr double queryTimeout = 8.0;

// Runs the host tool directly: no shell, so neither a login profile's output nor the values can change it.
ToolResult runTool(const QString &path, const QStringList &arguments, double timeout)
{
    auto process = DisclaimedProcess::create();
    process->executable = path;
    process->arguments = arguments;
    process->standardInput = FileHandle::nullDevice();
    // Its own group, so that a time-out stops what it started too. A tool that ended in time keeps its
    // helpers (one may keep a capture going); they are not waited for.
    process->grouping = DisclaimedProcess::Grouping::newSession;
    return Spawn::runCaptured(process, timeout);
}

void nameThread(std::thread &thread, const QString &name)
{
    // The kernel keeps 15 bytes of a thread's name.
    pthread_setname_np(thread.native_handle(), name.toUtf8().left(15).constData());
}

bool isExecutableFile(const QString &path)
{
    const QFileInfo info(path);
    return info.isFile() && info.isExecutable();
}
}

// A nonzero status means no call is reported. The connected check is a second tool run, made only
// when a call was parsed.
std::optional<ReportedCall> CallWatcher::show(const QString &cliPath)
{
    const ToolResult result = runTool(cliPath,
        { QStringLiteral("--format"), QStringLiteral("json"), QStringLiteral("call"), QStringLiteral("show") },
        queryTimeout);
    if (result.status != 0)
        return std::nullopt;
    auto call = CallRules::parseShow(result.out);
    if (call)
        call->connected = connected(cliPath);
    return call;
}

bool CallWatcher::connected(const QString &cliPath)
{
    const ToolResult result = runTool(cliPath, { QStringLiteral("state"), QStringLiteral("--raw") }, queryTimeout);
    return CallRules::parseConnected(result.status == 0, result.out);
}

// ---- the watcher ----

const QList<CallWatcher::Variant> &CallWatcher::envs()
{
    // Built once per process from the watched hosts; later changes to that list are not seen here.
    static const QList<Variant> list = [] {
        QList<Variant> variants;
        for (const QuarnHost &host : QuarnHost::watched())
            variants.append(Variant { host.env, host.cliName });
        return variants;
    }();
    return list;
}

CallWatcher::Setup CallWatcher::Setup::standard()
{
    Setup setup;
    setup.envs = CallWatcher::envs();
    setup.cliPath = [](const QString &cli) { return QuarnHost::cliPath(cli); };
    setup.mayRun = [](const QString &env) { return QuarnCLI::mayRun(env); };
    setup.findTool = [](const QString &name) { return ShellPath::find(name); };
    // The host's own "capture calls by itself" default cannot be read here: always ask.
    setup.capturesByItself = [](const QString &) { return false; };
    setup.liveCallFile = MellowinHome::path(QStringLiteral("call.json"));
    setup.afterCallScript = Scripts::bin() + QStringLiteral("/mellowin-after-call");
    setup.show = [](const QString &path) { return CallWatcher::show(path); };
    return setup;
}

CallWatcher::CallWatcher(QObject *parent)
    : CallWatcher(Setup::standard(), parent)
{ }

CallWatcher::CallWatcher(Setup setup, QObject *parent)
    : QObject(parent)
    , m_setup(std::move(setup))
    , m_queue(std::make_unique<SerialQueue>(QStringLiteral("app.quarn.mellowin.call-watcher")))
{ }

// stop joins the stream threads first. Resetting the queue then finishes the queued checks, which
// return at once because m_stopping is set.
CallWatcher::~CallWatcher()
{
    stop();
    m_queue.reset();
}

void CallWatcher::start()
{
    // Ignored while threads exist. stop joins the threads but leaves them in m_threads, so a later
    // start also does nothing.
    if (!m_threads.empty())
        return;
    for (const Variant &variant : m_setup.envs) {
        // Each environment gets its own thread, which loops in follow until m_stopping is set.
        m_threads.emplace_back([this, variant] { follow(variant); });
        nameThread(m_threads.back(), QStringLiteral("call-watcher-") + variant.env);
    }
    m_timer = new QTimer(this);
    m_timer->setInterval(30'000);
    connect(m_timer, &QTimer::timeout, this, &CallWatcher::tick);
    m_timer->start();
}

void CallWatcher::stop()
{
    std::vector<std::shared_ptr<DisclaimedProcess>> streams;
    {
        std::lock_guard lock(m_stopLock);
        m_stopping = true;
        // The stream list is copied under the lock and ended outside it, because follow takes the
        // same lock when a stream exits.
        streams = m_streams;
    }
    // Wakes every thread sleeping in sleepFor between stream restarts.
    m_stopWake.notify_all();
    if (m_timer)
        m_timer->stop();
    // End the stream children now rather than at their next write; the readers then see the end.
    for (const auto &stream : streams) {
        // Each child gets a second to exit after terminate before it is killed.
        stream->terminate();
        if (!stream->waitUntilExit(1.0))
            stream->kill();
    }
    for (std::thread &thread : m_threads)
        if (thread.joinable())
            thread.join();
}

void CallWatcher::tick()
{
    for (const Variant &variant : m_setup.envs)
        check(variant, CheckParams { 0, 0, 45 });
}

void CallWatcher::check(const Variant &variant, const CheckParams &params)
{
    m_queue->async([this, variant, params] {
        const CheckStep step = runCheck(variant, params);
        // A recheck is queued again after its delay instead of sleeping, so the queue keeps
        // serving other work. The chain ends at the first wait or settle.
        if (step.kind == CheckStep::Kind::recheck) {
            const CheckParams next = step.next;
            m_queue->asyncAfter(step.delayMs, [this, variant, next] { check(variant, next); });
        }
    });
}

CheckStep CallWatcher::checkOnce(const Variant &variant, const CheckParams &params)
{
    CheckStep step;
    // Runs synchronously on the queue, so it shares m_current with the async checks without racing
    // them.
    m_queue->sync([&] { step = runCheck(variant, params); });
    return step;
}

QMap<QString, QString> CallWatcher::current()
{
    QMap<QString, QString> copy;
    m_queue->sync([&] { copy = m_current; });
    return copy;
}

bool CallWatcher::sleepFor(double seconds)
{
    std::unique_lock lock(m_stopLock);
    // Returns early when stop sets m_stopping; the result tells follow whether to go on.
    m_stopWake.wait_for(lock, std::chrono::duration<double>(seconds), [this] { return m_stopping; });
    return !m_stopping;
}

void CallWatcher::follow(const Variant &variant)
{
    double delay = 1.0;
    for (;;) {
        {
            std::lock_guard lock(m_stopLock);
            if (m_stopping)
                return;
        }
        // The tool path and permission are looked up on every round, so a tool that appears later
        // is used at the next restart.
        const auto path = m_setup.cliPath(variant.cli);
        if (path && m_setup.mayRun(variant.env)) {
            auto out = Pipe::create();
            auto process = DisclaimedProcess::create();
            process->executable = *path;
            process->arguments = { QStringLiteral("--format"), QStringLiteral("json"), QStringLiteral("capture"),
                QStringLiteral("follow"), QStringLiteral("--exclude"), QStringLiteral("transcript,content") };
            process->standardOutput = out;
            process->standardError = FileHandle::nullDevice();
            // When the pipe or spawn fails, the loop only sleeps and tries again with a growing
            // delay.
            if (out->isValid() && process->run() == 0) {
                {
                    std::lock_guard lock(m_stopLock);
                    // Registered under the lock so stop can end it. If stop ran before this push,
                    // its copy of the list missed this stream, so it is terminated here.
                    m_streams.push_back(process);
                    if (m_stopping)
                        process->terminate();
                }
                StreamLines lines;
                // Blocks this thread until the stream closes. Each line naming a known event
                // queues a check with that event's parameters.
                const bool heard = lines.readAll(out->readFd(), [&](const QByteArray &line) {
                    const auto name = CallRules::eventName(line);
                    if (!name)
                        return;
                    const auto params = CallRules::checkFor(*name);
                    if (!params)
                        return;
                    qCInfo(lcCallWatcher, "%s: %s", qUtf8Printable(variant.env), qUtf8Printable(*name));
                    check(variant, *params);
                });
                // When readAll reports the stream as heard, the backoff goes back to 1 s;
                // otherwise the delay keeps growing.
                if (heard)
                    delay = 1.0;
                process->waitUntilExit();
                {
                    std::lock_guard lock(m_stopLock);
                    std::erase(m_streams, process);
                    if (m_stopping)
                        return;
                }
                // After the stream ends, a plain check re-reads the call, since events while it
                // restarts go unheard.
                check(variant, CheckParams { 0, 0, 45 });
            }
        }
        if (!sleepFor(delay))
            return;
        delay = CallRules::nextDelay(delay);
    }
}

CheckStep CallWatcher::runCheck(const Variant &variant, const CheckParams &params)
{
    {
        std::lock_guard lock(m_stopLock);
        if (m_stopping)
            return CheckStep {};
    }
    const auto path = m_setup.cliPath(variant.cli);
    if (!path || !m_setup.mayRun(variant.env))
        return CheckStep {};
    const auto reported = m_setup.show(*path);
    const std::optional<QString> old
        = m_current.contains(variant.env) ? std::optional<QString>(m_current.value(variant.env)) : std::nullopt;
    const CheckStep step = CallRules::decide(reported, old, params);
    // Recheck and wait steps return without touching any state; check schedules the rechecks.
    if (step.kind != CheckStep::Kind::settle)
        return step;
    // People are reported on every settle with a call, even when the call is unchanged; report
    // skips lists it already sent.
    if (step.call)
        report(*step.call, reported->people);
    // With the call unchanged, the file is still written, so a write that failed earlier is
    // retried. No signals or scripts run.
    if (old == step.call) {
        writeLiveCall();
        return step;
    }
    if (step.call)
        m_current.insert(variant.env, *step.call);
    else
        m_current.remove(variant.env);
    writeLiveCall();
    // Emitted on the queue's thread, with the new call or none and the tool path.
    emit callChanged(variant.env, step.call, *path);
    // The after-call script runs for the old call whether it ended or was replaced by another.
    if (old)
        afterCall(variant.env, *old);
    if (!step.call) {
        qCInfo(lcCallWatcher, "%s: no call", qUtf8Printable(variant.env));
        return step;
    }
    const QString call = *step.call;
    qCInfo(lcCallWatcher, "%s: in call %s", qUtf8Printable(variant.env), qUtf8Printable(call));
    // Capture starts only for a newly settled call, not on every check.
    startCapture(variant.env, *path, call);
    if (!m_setup.findTool(QStringLiteral("claude"))) {
        qCCritical(lcCallWatcher, "%s: call %s started, but there's no claude command for the agent",
            qUtf8Printable(variant.env), qUtf8Printable(call));
        emit claudeMissing(variant.env, call);
    }
    return step;
}

void CallWatcher::report(const QString &call, const QStringList &people)
{
    const auto known = m_people.constFind(call);
    // A repeated identical list for the same call emits nothing.
    if (known != m_people.constEnd() && *known == people)
        return;
    m_people.insert(call, people);
    emit peopleChanged(call, people);
}

void CallWatcher::writeLiveCall()
{
    const QString &file = m_setup.liveCallFile;
    // Only the first environment, in envs order, that has a current call is written; with none,
    // the file is removed.
    for (const Variant &variant : m_setup.envs) {
        const auto entry = m_current.constFind(variant.env);
        if (entry == m_current.constEnd())
            continue;
        const std::pair<QString, QString> pair { variant.env, *entry };
        // Nothing is written when this pair was the last one written, so repeated checks leave the
        // file alone.
        if (m_written == pair)
            return;
        // On the first write since start or a reset, an existing file naming the same env and call
        // is kept, with its at time, instead of rewritten.
        if (!m_written) {
            const std::optional<QByteArray> existing = SmallFile::read(file, 1 << 16);
            if (existing && CallRules::liveCallNames(*existing, pair.first, pair.second)) {
                m_written = pair;
                return;
            }
        }
        m_written = pair;
        PrivateFiles::makeFolder(QFileInfo(file).absolutePath());
        if (const std::optional<QString> failure
            = SafeSave::write(file, CallRules::liveCallJson(pair.first, pair.second, IsoTime::now()))) {
            qCWarning(lcCallWatcher) << "couldn't write" << file << ":" << *failure;
            // Tried again at the next check rather than taken for done.
            m_written.reset();
        }
        return;
    }
    // No environment has a call: the file is deleted and the next write starts fresh.
    m_written.reset();
    QFile::remove(file);
}

void CallWatcher::afterCall(const QString &env, const QString &call)
{
    // Without the claude command, the after-call script is not run at all.
    if (!m_setup.findTool(QStringLiteral("claude")))
        return;
    const QString &script = m_setup.afterCallScript;
    if (!isExecutableFile(script)) {
        qCCritical(lcCallWatcher, "mellowin-after-call not found at %s", qUtf8Printable(script));
        return;
    }
    auto process = DisclaimedProcess::create(
        Spawn::script(script, { QStringLiteral("--env"), env, QStringLiteral("--call"), call }));
    // The script's output and errors both go to the null device.
    process->standardOutput = FileHandle::nullDevice();
    process->standardError = FileHandle::nullDevice();
    if (const int code = process->run())
        qCCritical(lcCallWatcher, "mellowin-after-call: %s", qUtf8Printable(Spawn::errorDescription(code)));
}

void CallWatcher::startCapture(const QString &env, const QString &path, const QString &call)
{
    // The standard setup always answers no here, so it always sends the start command.
    if (m_setup.capturesByItself(env))
        return;
    const ToolResult result = runTool(
        path, { QStringLiteral("capture"), QStringLiteral("start"), QStringLiteral("--call"), call }, queryTimeout);
    // A failed start is only logged. Capture starts only when the call changes, so later checks of
    // the same call do not retry it.
    if (result.status != 0)
        qCCritical(lcCallWatcher, "%s: capture start failed: %s", qUtf8Printable(env), result.err.constData());
    else
        qCInfo(lcCallWatcher, "%s: started capture", qUtf8Printable(env));
}
