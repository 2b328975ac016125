/*
 * Pure decision rules over one AgentInputs snapshot, all judged at the moment `at`. state() sorts
 * the boot record into a coarse state. work() returns the first activity that applies, in a fixed
 * priority order. idle() gives the line shown when there is no work. problem() prefers demo and
 * ask problems, and otherwise reuses the idle line when the state is a problem.
 */
#include "dock/AgentRules.h"

#include <QStringList>

namespace AgentRules {

AgentState state(const AgentInputs &in, double at)
{
    // A missing tool outranks any boot record.
    if (in.claudeMissing)
        return AgentState::problem;
    if (!in.boot)
        return AgentState::idle;
    // For example, boot at 1000 and `at` 1700 gives an age of 700. That is 600 or more, so a step
    // that old is treated as stale and shows as idle.
    const double age = at - in.boot->at;
    const QString &phase = in.boot->phase;
    if (BootState::isStep(phase))
        return age < 600 ? AgentState::booting : AgentState::idle;
    if (phase == QLatin1String("listening"))
        return AgentState::listening;
    // An error counts as a problem for 60 seconds, and as idle after that.
    if (phase == QLatin1String("error"))
        return age < 60 ? AgentState::problem : AgentState::idle;
    return AgentState::idle;
}

bool turnEnded(const std::optional<AgentLine> &lastLine, double since)
{
    // Only a text line strictly later than `since` ends the turn. Tool or user lines do not.
    return lastLine && lastLine->kind == AgentLine::Kind::text && lastLine->at > since;
}

std::optional<QString> work(const AgentInputs &in, double at)
{
    if (in.demoWorking)
        return in.demoWorking;
    if (in.askPhase == AskPhase::starting)
        return QStringLiteral("Opening the microphone…");
    if (in.askPhase == AskPhase::recording)
        return QStringLiteral("Listening to you");
    // A status is shown for under 120 seconds, and only until the agent speaks after the status's
    // own time.
    if (in.status && at - in.status->at < 120 && !turnEnded(in.lastLine, in.status->at))
        return in.status->text;
    // inFlight is oldest first, so the oldest question still open wins. "answered" and "failed"
    // entries are skipped.
    for (const AskLine &ask : in.inFlight) {
        if (ask.state == QLatin1String("started") || ask.state == QLatin1String("queued")
            || ask.state == QLatin1String("running"))
            return QStringLiteral("Researching: ") + firstWords(ask.text, 7);
    }
    // A booting state implies `boot` is set, so `in.boot->phase` is safe here. A phase with no
    // matching label falls through.
    if (state(in, at) == AgentState::booting) {
        for (const auto &[phase, label] : BootState::steps()) {
            if (phase == in.boot->phase)
                return label;
        }
    }
    if (in.lastLine) {
        const double age = at - in.lastLine->at;
        // A recent tool line shows as research for 45 seconds, and a user line as thinking for 30.
        if (in.lastLine->kind == AgentLine::Kind::tool && age < 45)
            return QStringLiteral("Researching");
        if (in.lastLine->kind == AgentLine::Kind::user && age < 30)
            return QStringLiteral("Thinking");
    }
    return std::nullopt;
}

Idle idle(const AgentInputs &in, double at)
{
    switch (state(in, at)) {
    case AgentState::idle:
    case AgentState::listening:
        return { QStringLiteral("Listening"), true };
    case AgentState::booting:
        return { QStringLiteral("Getting ready"), true };
    case AgentState::problem:
        break;
    }
    // Only the problem state reaches this point. The reason is picked as: missing tool, then the
    // boot record's detail, then a generic line.
    if (in.claudeMissing)
        return { QStringLiteral("Mellowin needs Claude Code. Set it up, then leave and rejoin the call."), false };
    if (in.boot && !in.boot->detail.isEmpty())
        return { in.boot->detail, false };
    return { QStringLiteral("Something stopped the agent."), false };
}

std::optional<QString> problem(const AgentInputs &in, double at)
{
    if (in.demoProblem)
        return in.demoProblem;
    if (in.askProblem)
        return in.askProblem;
    if (state(in, at) == AgentState::problem)
        return idle(in, at).line;
    return std::nullopt;
}

QString firstWords(const QString &text, int count)
{
    const QStringList words = text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    // For example, "a b c" with a count of 2 gives "a b…". When there are no more words than the
    // count, the original text is returned, extra spaces included.
    if (words.size() <= count)
        return text;
    return QStringList(words.mid(0, count)).join(QLatin1Char(' ')) + QStringLiteral("…");
}

} // namespace AgentRules
