/*
 * Mutes and unmutes the user's microphone by running the host's command-line tool. SystemHostMute
 * puts each command on one serial queue, so they run one at a time in the order asked, and hands
 * each outcome to the main thread through onMain, which drops it once the context object is gone.
 * findCLI picks the tool, micMuted reads the host's state as JSON, and run starts a command in a
 * new session and reads its output under deadlines.
 */
#include "ask/HostMute.h"

#include "ask/AskFiles.h"
#include "call/CallWatcher.h"
#include "core/BoundedRead.h"
#include "core/Log.h"
#include "core/QuarnCLI.h"
#include "core/QuarnHost.h"
#include "core/SerialQueue.h"
#include "core/Spawn.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>

#include <chrono>

#include <unistd.h>

namespace {
// Cap on the bytes read from a command's combined output, passed to readWithDeadlines.
constexpr qsizetype maxOutput = 256 * 1024;

using Clock = std::chrono::steady_clock;

// Runs `step` on the main thread while `context` exists.
template <typename Step> void onMain(const QPointer<QObject> &context, Step step)
{
    // Posted to the application object rather than to `context`, so the step runs on the main
    // thread wherever `context` lives; the QPointer is checked there, just before the step.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [context, step = std::move(step)]() mutable {
            if (context)
                step();
        },
        Qt::QueuedConnection);
}

class SystemHostMute : public HostMute
{
public:
    SystemHostMute(QString home, Timing timing)
        : m_home(std::move(home))
        , m_timing(timing)
        , m_commands(QStringLiteral("host-mute"))
    { }

    // One command at a time, in the order asked: an unmute and the next question's mute must not cross, or the
    // mute may find the host still muted and leave it unmuted after the unmute lands.
    void mute(QObject *context, std::function<void(const Outcome &)> done) override
    {
        QPointer<QObject> weak(context);
        // The task carries copies of the home folder and timing, so it reads nothing of this
        // object while it runs.
        m_commands.async([home = m_home, timing = m_timing, weak, done = std::move(done)] {
            Outcome outcome;
            outcome.cli = findCLI(home, timing);
            // Only a definite true skips the mute: false or an unknown state sends "call mute".
            // With no tool found, cli stays none and muted stays false.
            if (outcome.cli && micMuted(*outcome.cli, timing) == true)
                outcome.alreadyMuted = true;
            else
                outcome.muted
                    = outcome.cli && run(*outcome.cli, { QStringLiteral("call"), QStringLiteral("mute") }, timing);
            // done is reported even when no tool was found, so the caller always learns the
            // outcome.
            onMain(weak, [done, outcome] { done(outcome); });
        });
    }

    void unmute(const QString &cli, QObject *context, std::function<void(bool ok)> done) override
    {
        QPointer<QObject> weak(context);
        m_commands.async([cli, timing = m_timing, weak, done = std::move(done)] {
            // An unmute whose context is already gone is never sent; a mute has no such check.
            if (!weak)
                return;
            const bool ok = run(cli, { QStringLiteral("call"), QStringLiteral("unmute") }, timing).has_value();
            onMain(weak, [done, ok] { done(ok); });
        });
    }

private:
    QString m_home;
    Timing m_timing;
    SerialQueue m_commands; // last: its thread ends before the rest goes
};
}

std::unique_ptr<HostMute> HostMute::system(const QString &home, const Timing &timing)
{
    return std::make_unique<SystemHostMute>(home, timing);
}

bool HostMute::namesCall(const QString &output)
{
    return output.trimmed().size() == 36;
}

std::optional<QString> HostMute::findCLI(const QString &home, const Timing &timing)
{
    // Maps each host's env name to its tool name, for the env that agent.json may name.
    QHash<QString, QString> names;
    for (const QuarnHost &host : QuarnHost::all())
        names.insert(host.env, host.cliName);
    // A missing file, invalid JSON or a non-string env leaves an empty value, and the search falls
    // through to probing every variant.
    if (const std::optional<QByteArray> bytes = AskFiles::readPolled(home + QLatin1String("/agent.json"))) {
        const QJsonValue env = QJsonDocument::fromJson(*bytes).object().value(QLatin1String("env"));
        if (env.isString() && names.contains(env.toString()) && QuarnCLI::mayRun(env.toString())) {
            if (const std::optional<QString> path = QuarnHost::cliPath(names.value(env.toString()))) {
                qCInfo(lcPrivateAsk, "quarn CLI from agent.json: %s → %s", qUtf8Printable(env.toString()),
                    qUtf8Printable(*path));
                return path;
            }
        }
    }
    // For example, with variants A (no tool), B (a tool whose probe names no call) and C (a tool
    // whose probe names a call), C is returned; had C's probe failed, B would be.
    std::optional<QString> first;
    for (const CallWatcher::Variant &variant : CallWatcher::envs()) {
        if (!QuarnCLI::mayRun(variant.env))
            continue;
        const std::optional<QString> path = QuarnHost::cliPath(variant.cli);
        if (!path)
            continue;
        if (!first)
            first = path;
        // Each probe is a full command run, with its own deadlines, so a search over several
        // variants may take several seconds.
        const std::optional<QString> out = run(*path,
            { QStringLiteral("call"), QStringLiteral("show"), QStringLiteral("--only"), QStringLiteral("id") }, timing);
        if (out && namesCall(*out))
            return path;
    }
    return first;
}

std::optional<bool> HostMute::micMuted(const QString &cli, const Timing &timing)
{
    const std::optional<QString> out
        = run(cli, { QStringLiteral("state"), QStringLiteral("--format"), QStringLiteral("json") }, timing);
    if (!out)
        return std::nullopt;
    // A missing "call" object or "muted" key yields an undefined value, which the check below
    // turns into none.
    const QJsonValue muted = QJsonDocument::fromJson(out->toUtf8())
                                 .object()
                                 .value(QLatin1String("call"))
                                 .toObject()
                                 .value(QLatin1String("muted"));
    if (!muted.isBool())
        return std::nullopt;
    return muted.toBool();
}

std::optional<QString> HostMute::run(const QString &cli, const QStringList &arguments, const Timing &timing)
{
    // One pipe takes both standard output and error, so the two are read interleaved as one text.
    auto output = Pipe::create();
    if (!output->isValid())
        return std::nullopt;
    auto process = DisclaimedProcess::create();
    process->executable = cli;
    process->arguments = arguments;
    process->standardOutput = output;
    process->standardError = output;
    // Its own group, so that the time limit also reaches helpers it started. A tool that ended in time keeps
    // its helpers; the read gives up on a pipe they hold once the drain time has passed.
    process->grouping = DisclaimedProcess::Grouping::newSession;
    // A non-zero result from run() means the tool did not start; nothing is read.
    if (process->run() != 0)
        return std::nullopt;
    // The parent's write end is closed so that the read sees end of file once the tool and its
    // helpers close theirs.
    output->closeWriteEnd();
    const Clock::time_point start = Clock::now();

    const BoundedOutput result = readWithDeadlines(
        *process, *output, start, { timing.terminateAfter, timing.killAfter, timing.drainAfterEnd }, maxOutput);
    const int status = result.status;
    const QString text = QString::fromUtf8(result.out);
    // A command stopped by the deadlines counts as failed even when its status is 0.
    if (status != 0 || result.stopped) {
        // The host's output may name people or calls: its length only.
        qCInfo(lcPrivateAsk, "%s %s: exit %d (%ld bytes of output)", qUtf8Printable(QFileInfo(cli).fileName()),
            qUtf8Printable(arguments.join(u' ')), status, long(text.trimmed().size()));
        return std::nullopt;
    }
    return text;
}
