#pragma once

#include "core/AgentWatch.h"
#include "notebook/NotebookRecords.h"

#include <QList>
#include <QString>

#include <optional>

// The agent's coarse state as the strip and the transcript window show it.
enum class AgentState { idle, booting, listening, problem };

// Where the private question stands, as the strip and its bubbles see it.
enum class AskPhase { idle, starting, recording, ending };

// One question handed to the agent side and still tracked.
struct AskLine
{
    QString text;
    QString state; // "started", "queued", "running", "answered", "failed"

    bool operator==(const AskLine &) const = default;
};

// Everything the strip's rules read, taken at one moment.
struct AgentInputs
{
    bool claudeMissing = false;
    std::optional<BootState> boot;
    std::optional<AgentLine> lastLine;
    std::optional<NotebookStatus> status;
    AskPhase askPhase = AskPhase::idle;
    // The private ask's problem while it still counts as recent at the moment judged.
    std::optional<QString> askProblem;
    QList<AskLine> inFlight; // oldest first
    std::optional<QString> demoWorking;
    std::optional<QString> demoProblem;
};

// The strip's rules: pure functions of one snapshot and the moment to judge by (seconds since 1970).
namespace AgentRules {

struct Idle
{
    QString line;
    bool on = true;

    bool operator==(const Idle &) const = default;
};

AgentState state(const AgentInputs &in, double at);
// What the agent, or the private question, is doing now; none when nothing.
std::optional<QString> work(const AgentInputs &in, double at);
// The line shown when no work is shown, and whether the light counts as on.
Idle idle(const AgentInputs &in, double at);
// The problem the strip must show.
std::optional<QString> problem(const AgentInputs &in, double at);
// The agent has spoken (or posted a note) after `since`.
bool turnEnded(const std::optional<AgentLine> &lastLine, double since);
// The first `count` space-separated words and "…" when there are more; else the text unchanged.
QString firstWords(const QString &text, int count);

} // namespace AgentRules
