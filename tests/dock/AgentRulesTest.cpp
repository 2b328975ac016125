/*
 * Tests AgentRules, the functions that turn one AgentInputs record into the dock's state, idle
 * line, problem text and work line, all judged against the fixed clock `now`. The helpers build
 * inputs whose boot record or last line is a set number of seconds old, so each case can sit just
 * either side of an age limit. Most tests are tables, and each failure prints its row. The limits
 * shown here are 600 s for a booting phase, 60 s for an error, 120 s for a notebook status, 45 s
 * for a tool line and 30 s for a user line.
 */
#include "dock/AgentRules.h"

#include <gtest/gtest.h>

namespace {

// A fixed clock. Every age is subtracted from it, so results never depend on the real time.
constexpr double now = 100000;

// Builds inputs with only a boot record, in the given phase and with the given detail. Both of its
// time fields are set `age` seconds before `now`, so age 10 gives 99990 whichever field the rules
// read.
AgentInputs booted(const QString &phase, double age, const QString &detail = {})
{
    AgentInputs in;
    in.boot = BootState { phase, detail, now - age, now - age };
    return in;
}

// A last transcript line of the given kind, `age` seconds old.
AgentLine line(AgentLine::Kind kind, double age)
{
    return { kind, now - age };
}

} // namespace

TEST(AgentRules, StateTable)
{
    struct Case
    {
        bool missing;
        std::optional<QString> phase;
        double age;
        AgentState state;
    };
    // Missing Claude Code gives problem whatever the boot says. Having no boot record is idle. A
    // booting phase stays booting up to 599 s and is idle at 600 s, and a negative age counts as
    // fresh. Phases match case-sensitively, so "Connecting" is idle. Listening holds at any age,
    // and an error is a problem only under 60 s.
    const Case cases[] = {
        { true, QString("listening"), 0, AgentState::problem },
        { true, std::nullopt, 0, AgentState::problem },
        { false, std::nullopt, 0, AgentState::idle },
        { false, QString("starting"), 10, AgentState::booting },
        { false, QString("catching_up"), 10, AgentState::booting },
        { false, QString("connecting"), 599, AgentState::booting },
        { false, QString("connecting"), 600, AgentState::idle },
        { false, QString("connecting"), -30, AgentState::booting }, // written in the future: fresh
        { false, QString("Connecting"), 1, AgentState::idle },
        { false, QString("listening"), 5000, AgentState::listening },
        { false, QString("error"), 59, AgentState::problem },
        { false, QString("error"), 60, AgentState::idle },
        { false, QString("done"), 1, AgentState::idle },
    };
    for (const Case &c : cases) {
        // A row without a phase has no boot record at all, not an empty one.
        AgentInputs in = c.phase ? booted(*c.phase, c.age) : AgentInputs {};
        in.claudeMissing = c.missing;
        EXPECT_EQ(AgentRules::state(in, now), c.state) << c.phase.value_or("none").toStdString() << " " << c.age;
    }
}

TEST(AgentRules, IdleLineAndProblem)
{
    // Missing Claude Code overrides even a fresh listening boot. The idle line becomes the setup
    // message with the flag false, and problem() returns the same text.
    AgentInputs missing = booted("listening", 1);
    missing.claudeMissing = true;
    const QString needs = "Mellowin needs Claude Code. Set it up, then leave and rejoin the call.";
    EXPECT_EQ(AgentRules::idle(missing, now), (AgentRules::Idle { needs, false }));
    EXPECT_EQ(AgentRules::problem(missing, now), needs);

    // A recent error shows its own detail, and without one a fixed fallback. At 60 s the error is
    // forgotten and the line returns to "Listening".
    EXPECT_EQ(AgentRules::idle(booted("error", 59, "The agent crashed."), now).line, "The agent crashed.");
    EXPECT_EQ(AgentRules::problem(booted("error", 59, "The agent crashed."), now), "The agent crashed.");
    EXPECT_EQ(AgentRules::idle(booted("error", 59), now), (AgentRules::Idle { "Something stopped the agent.", false }));
    EXPECT_EQ(AgentRules::idle(booted("error", 60), now), (AgentRules::Idle { "Listening", true }));
    EXPECT_EQ(AgentRules::problem(booted("error", 60), now), std::nullopt);
    EXPECT_EQ(AgentRules::idle(booted("connecting", 599), now), (AgentRules::Idle { "Getting ready", true }));
    EXPECT_EQ(AgentRules::idle(booted("listening", 1), now), (AgentRules::Idle { "Listening", true }));
    EXPECT_EQ(AgentRules::idle(AgentInputs {}, now), (AgentRules::Idle { "Listening", true }));
}

TEST(AgentRules, ProblemOrder)
{
    // Problems rank as demo, then ask, then the agent's error boot. Each reset uncovers the next
    // one.
    AgentInputs in = booted("error", 1, "agent problem");
    in.askProblem = "ask problem";
    in.demoProblem = "demo problem";
    EXPECT_EQ(AgentRules::problem(in, now), "demo problem");
    in.demoProblem.reset();
    EXPECT_EQ(AgentRules::problem(in, now), "ask problem");
    in.askProblem.reset();
    EXPECT_EQ(AgentRules::problem(in, now), "agent problem");
}

TEST(AgentRules, WorkLineOrder)
{
    AgentInputs in = booted("connecting", 10);
    in.status = NotebookStatus { "Looking up the contract", now - 100 };
    in.inFlight = { { "one two", "queued" } };
    in.lastLine = line(AgentLine::Kind::tool, 1);

    in.askPhase = AskPhase::recording;
    EXPECT_EQ(AgentRules::work(in, now), "Listening to you"); // recording beats status, asks and boot
    in.demoWorking = "Researching";
    EXPECT_EQ(AgentRules::work(in, now), "Researching"); // the demo beats even recording
    in.demoWorking.reset();
    in.askPhase = AskPhase::starting;
    EXPECT_EQ(AgentRules::work(in, now), "Opening the microphone…");

    in.askPhase = AskPhase::ending;
    // A status counts while under 120 s old: at 119 s it still shows, and at 120 s the queued ask
    // takes over.
    EXPECT_EQ(AgentRules::work(in, now), "Looking up the contract"); // 100 s old
    in.status->at = now - 120;
    EXPECT_EQ(AgentRules::work(in, now), "Researching: one two");
    in.status->at = now - 119;
    // A text line newer than the status hides the status. One at exactly the status's time does
    // not.
    in.lastLine = AgentLine { AgentLine::Kind::text, now - 50 }; // the agent spoke after the status
    EXPECT_EQ(AgentRules::work(in, now), "Researching: one two");
    in.lastLine = AgentLine { AgentLine::Kind::text, now - 119 }; // at the same moment: not after it
    EXPECT_EQ(AgentRules::work(in, now), "Looking up the contract");

    in.status.reset();
    // Answered and failed asks are not in flight. With no status the connecting boot's label comes
    // next, ahead of the recent tool line.
    in.inFlight = { { "done already", "answered" }, { "failed", "failed" } };
    in.lastLine = line(AgentLine::Kind::tool, 1);
    EXPECT_EQ(AgentRules::work(in, now), "Joining the call"); // boot label beats a recent tool call
}

TEST(AgentRules, AsksInFlight)
{
    AgentInputs in;
    // The answered ask is skipped. The queued one is cut to its first seven words plus an
    // ellipsis.
    in.inFlight = { { "first one", "answered" },
        { "what did we decide about the release date for the Windows build", "queued" } };
    EXPECT_EQ(AgentRules::work(in, now), "Researching: what did we decide about the release…");
    // Started and running asks count as in flight, like queued ones.
    for (const char *state : { "started", "running" }) {
        in.inFlight = { { "short one", state } };
        EXPECT_EQ(AgentRules::work(in, now), "Researching: short one");
    }
}

TEST(AgentRules, LastLineAges)
{
    struct Case
    {
        AgentLine::Kind kind;
        double age;
        std::optional<QString> work;
    };
    // A tool line reads as "Researching" under 45 s and a user line as "Thinking" under 30 s. A
    // text line never gives a work line.
    const Case cases[] = {
        { AgentLine::Kind::tool, 44, QString("Researching") },
        { AgentLine::Kind::tool, 45, std::nullopt },
        { AgentLine::Kind::user, 29, QString("Thinking") },
        { AgentLine::Kind::user, 30, std::nullopt },
        { AgentLine::Kind::text, 1, std::nullopt },
    };
    for (const Case &c : cases) {
        // A connecting boot 600 s old gives no boot label, so only the last line decides.
        AgentInputs in = booted("connecting", 600); // stale boot: no label
        in.lastLine = line(c.kind, c.age);
        EXPECT_EQ(AgentRules::work(in, now), c.work) << int(c.kind) << " " << c.age;
    }
}

TEST(AgentRules, FirstWords)
{
    // Text with no more than n words comes back unchanged, surrounding spaces included. Longer
    // text keeps its first n words joined by single spaces plus an ellipsis. A tab does not split
    // words.
    EXPECT_EQ(AgentRules::firstWords("two words", 7), "two words");
    EXPECT_EQ(AgentRules::firstWords("a  b c", 2), "a b…");
    EXPECT_EQ(AgentRules::firstWords("a\tb c", 1), "a\tb…"); // only spaces separate
    EXPECT_EQ(AgentRules::firstWords("  spaced   out  ", 2), "  spaced   out  ");
    EXPECT_EQ(AgentRules::firstWords("", 3), "");
}

TEST(AgentRules, TurnEnded)
{
    // True only for a text line strictly later than the given time. No line, the same time, or a
    // tool line all give false.
    EXPECT_FALSE(AgentRules::turnEnded(std::nullopt, 10));
    EXPECT_TRUE(AgentRules::turnEnded(AgentLine { AgentLine::Kind::text, 11 }, 10));
    EXPECT_FALSE(AgentRules::turnEnded(AgentLine { AgentLine::Kind::text, 10 }, 10));
    EXPECT_FALSE(AgentRules::turnEnded(AgentLine { AgentLine::Kind::tool, 11 }, 10));
}
