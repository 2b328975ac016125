#include "notebook/CardSharing.h"

#include "core/BoundedRead.h"
#include "core/Log.h"
#include "core/QuarnCLI.h"
#include "core/QuarnHost.h"
#include "core/SerialQueue.h"
#include "core/Spawn.h"
#include "notebook/NotebookLog.h"

#include <QCoreApplication>
#include <QPointer>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <unistd.h>

CardSharing::CardSharing(QObject *parent)
    : QObject(parent)
    , m_cli(&CardSharing::standardCli)
    , m_queue(std::make_unique<SerialQueue>(QStringLiteral("app.quarn.mellowin.card-sharing")))
{ }

CardSharing::~CardSharing()
{
    // Finish the queue while this object can still take its completions (they are dropped with it).
    m_queue.reset();
}

std::optional<QString> CardSharing::standardCli(const QString &env)
{
    if (!QuarnCLI::mayRun(env))
        return std::nullopt;
    for (const QuarnHost &host : QuarnHost::watched()) {
        if (host.env == env)
            return QuarnHost::cliPath(host.cliName);
    }
    return std::nullopt;
}

bool CardSharing::canShare(bool live, const QMap<QString, QString> &calls, const NotebookLog &log)
{
    if (!live)
        return true;
    const std::optional<QString> &call = log.call();
    return call && std::find(calls.cbegin(), calls.cend(), *call) != calls.cend();
}

SharedCard::Card CardSharing::cardFor(const PadNote &note)
{
    SharedCard::Card card;
    card.title = note.title;
    card.body = note.options.isEmpty() ? note.body : PadOption::markdown(note.options);
    card.alert = note.alert;
    for (const PadLink &link : note.links)
        card.links.append({ link.title, link.url });
    card.sources = note.sources;
    for (const PadAction &action : note.actions) {
        if (action.kind == PadAction::Kind::open)
            card.actions.append(SharedCard::Action::open(action.label, action.url));
        else if (action.kind == PadAction::Kind::copy)
            card.actions.append(SharedCard::Action::copy(action.label, action.text));
    }
    return card;
}

void CardSharing::share(const PadNote &note, NotebookLog &log, bool live, const QMap<QString, QString> &calls)
{
    const std::optional<QString> call = log.call();
    if (!call)
        return;
    if (note.share && note.share->posted)
        return;
    if (m_sharing.contains(note.id))
        return;

    QPointer<NotebookLog> weakLog(&log);
    const QString followed = *call;
    const Done completion = [this, weakLog, note, followed](const std::optional<QString> &reason) {
        if (m_sharing.remove(note.id))
            emit sharingChanged();
        // The outcome belongs to the call the note was shared from, not to one followed since.
        if (!weakLog || weakLog->call() != followed)
            return;
        weakLog->shared(note, reason);
        if (!reason)
            weakLog->vote(note, true, QString(), QStringLiteral("share"));
    };

    if (!live) {
        completion(std::nullopt);
        return;
    }
    std::optional<QString> env;
    for (auto it = calls.cbegin(); it != calls.cend(); ++it) {
        if (it.value() == followed) {
            env = it.key();
            break;
        }
    }
    if (!env) {
        completion(QStringLiteral("not on a call"));
        return;
    }
    const std::optional<QString> cli = m_cli ? m_cli(*env) : std::nullopt;
    if (!cli) {
        completion(QStringLiteral("no Quarn CLI found"));
        return;
    }
    const QString card = SharedCard::json(cardFor(note));
    m_sharing.insert(note.id);
    emit sharingChanged();
    post(card, SharedCard::postID(note.id), followed, *cli, completion);
}

void CardSharing::post(const QString &card, const QString &postID, const QString &call, const QString &cli, Done done)
{
    QPointer<CardSharing> self(this);
    const Timing timing = m_timing;
    m_queue->async([self, card, postID, call, cli, timing, done = std::move(done)] {
        const std::optional<QString> reason = run(card, postID, call, cli, timing);
        // Delivered only while this object lives; the context drops it otherwise.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, done, reason] {
                if (self)
                    done(reason);
            },
            Qt::QueuedConnection);
    });
}

namespace {

using Clock = std::chrono::steady_clock;

} // namespace

std::optional<QString> CardSharing::run(
    const QString &card, const QString &postID, const QString &call, const QString &cli, const Timing &timing)
{
    auto input = Pipe::create();
    auto output = Pipe::create();
    auto process = DisclaimedProcess::create();
    process->executable = cli;
    process->arguments = { QStringLiteral("call"), QStringLiteral("cards"), QStringLiteral("share"),
        QStringLiteral("--card"), QStringLiteral("-"), QStringLiteral("--id"), postID, QStringLiteral("--via"),
        QStringLiteral("Quarn Mellowin"), QStringLiteral("--call"), call };
    process->standardInput = input;
    process->standardOutput = output;
    process->standardError = output;
    // Its own process group, so that the time-out also reaches helpers it started. A tool that ended in time
    // keeps its helpers; the read gives up on a pipe they hold once the drain time has passed.
    process->grouping = DisclaimedProcess::Grouping::newSession;

    const int startError = (input->isValid() && output->isValid())
        ? process->run()
        : (input->isValid() ? output->error() : input->error());
    if (startError != 0) {
        qCCritical(lcCardSharing, "cards share: %s", qUtf8Printable(Spawn::errorDescription(startError)));
        return QStringLiteral("the Quarn CLI didn't start");
    }
    const Clock::time_point start = Clock::now();

    // The card fits the pipe (grown when needed), so this write never waits on a tool that does not read.
    const QByteArray bytes = card.toUtf8();
    if (bytes.size() > 60 * 1024)
        ::fcntl(input->writeFd(), F_SETPIPE_SZ, int(bytes.size() + 4096));
    input->writeAll(bytes);
    input->closeWriteEnd();

    // Read the output with deadlines: nothing here may block the queue for good.
    const BoundedOutput result = readWithDeadlines(
        *process, *output, start, { timing.terminateAfter, timing.killAfter, timing.drainAfterEnd }, maxOutput);
    const int status = result.status;
    const QString text = QString::fromUtf8(result.out);
    // A share that took the whole limit counts as timed out even when the tool then said it posted.
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    const bool timedOut = result.stopped || elapsed >= timing.terminateAfter;
    if (status != 0 || timedOut) {
        qCCritical(lcCardSharing, "cards share %s: exit %d %s", qUtf8Printable(postID), status, qUtf8Printable(text));
        return SharedCard::failureReason(text, timedOut);
    }
    qCInfo(lcCardSharing, "shared %s with the call", qUtf8Printable(postID));
    return std::nullopt;
}
