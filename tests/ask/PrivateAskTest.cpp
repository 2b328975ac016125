/*
 * Tests the phases of a private push-to-talk question (idle, starting, recording, ending) against
 * a fake engine, clock and host mute. PrivateAsk owns the fakes through unique_ptr, and the test
 * keeps raw pointers to drive and inspect them. Each test arms, opens the microphone, feeds
 * partial and final text, answers host mutes and advances the clock. It then checks the phase, the
 * problem text, the engine's counters, the host's unmute list and the JSON lines of the ask log.
 * The timing rules covered are: 20 s with no text cancels, 4 s quiet after text ends, 120 s caps,
 * 1.5 s falls back to partial text, and 4 s of ending returns to idle.
 */
#include "AskFakes.h"

#include "TempHome.h"
#include "TestTools.h"
#include "ask/PrivateAsk.h"

#include <QJsonObject>
#include <QSignalSpy>

#include <gtest/gtest.h>

using Kind = PrivateAsk::Phase::Kind;

namespace {
// Only compared: the fake host reports this path for a mute and the tests expect the same path
// back in its unmute list.
const QString cli = QStringLiteral("/opt/quarn/bin/quarn");

// Wraps the host in a unique_ptr inside the Setup, so PrivateAsk owns it and the caller's pointer
// stays usable only while that PrivateAsk lives.
PrivateAsk::Setup setupIn(const TempHome &home, HostMute *host)
{
    // No mellowin-ask: the ask log is what these tests read.
    return { home.mellowinHome(), home.root() + QStringLiteral("/no-scripts"), std::unique_ptr<HostMute>(host) };
}

// A private question on a fake device, clock and host, during a call unless told otherwise.
struct AskFixture : ::testing::Test
{
    TempHome home;
    // These raw pointers must be declared before `ask`, because members initialise in declaration
    // order and `ask`'s initialiser hands them over; after that `ask` owns and deletes them.
    FakeEngine *engine = new FakeEngine;
    FakeClock *clock = new FakeClock;
    FakeHostMute *host = new FakeHostMute;
    PrivateAsk ask { std::unique_ptr<AskEngine>(engine), std::unique_ptr<AskClock>(clock), setupIn(home, host) };
    // Read by the onCall lambda each time PrivateAsk asks, so a test can end the call midway by
    // setting it false.
    bool calling = true;

    AskFixture()
    {
        // Capturing `this` holds up because `ask` is a member and dies with the fixture.
        ask.setOnCall([this] { return calling; });
    }

    // The questions handed on: the lines of the ask log.
    QList<QJsonObject> handed() const { return TestTools::jsonLines(ask.file()); }

    // arm() and an opened microphone: recording since now.
    void record()
    {
        // A failed ASSERT here leaves only this helper, so the calling test reports the failure
        // but goes on.
        ask.arm();
        ASSERT_EQ(ask.phase().kind, Kind::starting);
        engine->opened();
        ASSERT_EQ(ask.phase().kind, Kind::recording);
    }
};
}

// With no call, arm must not start the engine, set a problem or emit phaseChanged even once.
TEST_F(AskFixture, WithoutACallArmChangesNothing)
{
    calling = false;
    QSignalSpy phase(&ask, &PrivateAsk::phaseChanged);
    ask.arm();
    EXPECT_EQ(ask.phase().kind, Kind::idle);
    EXPECT_EQ(engine->starts, 0);
    EXPECT_FALSE(ask.problem());
    EXPECT_EQ(phase.count(), 0);
}

// A second arm neither starts the engine again nor resets the recording's start time, which Phase
// equality compares.
TEST_F(AskFixture, ASecondArmWhileStartingOrRecordingChangesNothing)
{
    ask.arm();
    ask.arm();
    EXPECT_EQ(engine->starts, 1);
    engine->opened();
    const PrivateAsk::Phase recording = ask.phase();
    EXPECT_EQ(recording, PrivateAsk::Phase::recording(clock->now()));
    ask.arm();
    EXPECT_EQ(engine->starts, 1);
    EXPECT_EQ(ask.phase(), recording);
}

// A missing model ends at once without starting the engine; arming again from ending must clear
// the problem, the dictation flag and the old transcript.
TEST_F(AskFixture, ArmWhileEndingStartsAFreshQuestion)
{
    engine->state = AskEngine::RecogniserState::missingModel;
    ask.arm();
    ASSERT_EQ(ask.phase().kind, Kind::ending);
    EXPECT_TRUE(ask.needsDictation());
    EXPECT_EQ(ask.problem(), PrivateAsk::needsModelText());
    EXPECT_EQ(engine->starts, 0);

    engine->state = AskEngine::RecogniserState::ready;
    ask.arm();
    EXPECT_EQ(ask.phase().kind, Kind::starting);
    EXPECT_FALSE(ask.needsDictation());
    EXPECT_FALSE(ask.problem());
    EXPECT_TRUE(ask.transcript().isEmpty());
}

TEST_F(AskFixture, FailedStartsEndWithTheirProblem)
{
    struct Case
    {
        AskEngine::RecogniserState state;
        std::optional<QString> micError;
        QString problem;
        bool needsDictation;
    };
    const QList<Case> cases {
        { AskEngine::RecogniserState::unavailable, std::nullopt, PrivateAsk::unavailableText(), false },
        { AskEngine::RecogniserState::missingModel, std::nullopt, PrivateAsk::needsModelText(), true },
        { AskEngine::RecogniserState::ready, QStringLiteral("no input device"),
            QStringLiteral("Couldn't open the microphone: no input device"), true },
    };
    // Each case builds its own PrivateAsk so no state carries over; only the temp home is shared.
    for (const Case &c : cases) {
        FakeEngine *engine = new FakeEngine;
        FakeClock *clock = new FakeClock;
        PrivateAsk ask { std::unique_ptr<AskEngine>(engine), std::unique_ptr<AskClock>(clock),
            setupIn(home, new FakeHostMute) };
        ask.setOnCall([] { return true; });
        engine->state = c.state;
        ask.arm();
        // opened is called in every case; for the two recogniser failures the question has already
        // ended and the result must be the same.
        engine->opened(c.micError);
        EXPECT_EQ(ask.phase(), PrivateAsk::Phase::ending(clock->now(), false, QString())) << c.problem.toStdString();
        EXPECT_EQ(ask.problem(), c.problem);
        EXPECT_EQ(ask.needsDictation(), c.needsDictation);
        EXPECT_EQ(ask.problemAt(), clock->now());
        EXPECT_TRUE(engine->stops.isEmpty());
        // Ending lasts 4 s from when the problem was set, then the phase returns to idle.
        clock->advance(4);
        EXPECT_EQ(ask.phase().kind, Kind::idle);
    }
}

TEST_F(AskFixture, TwentySecondsWithoutTextCancels)
{
    // At exactly 20 s with no text the question keeps recording; 0.25 s later it cancels with the
    // silence problem.
    record();
    const double began = clock->now();
    clock->advanceTo(began + 20);
    EXPECT_EQ(ask.phase().kind, Kind::recording); // strictly more than 20 s
    clock->advanceTo(began + 20.25);
    EXPECT_EQ(ask.problem(), PrivateAsk::silenceText());
    EXPECT_EQ(engine->stops, QList<bool> { false }); // still on the call: the input stays open
    EXPECT_EQ(engine->ends, 1);
    // The empty final text closes the stop; the ending phase keeps the cancel time, nothing goes
    // to the log and no alert sounds.
    engine->hear(QString(), true);
    EXPECT_EQ(ask.phase(), PrivateAsk::Phase::ending(began + 20.25, false, QString()));
    EXPECT_TRUE(handed().isEmpty());
    EXPECT_EQ(engine->alerts, 0);
}

TEST_F(AskFixture, TheHostIsMutedWhileRecordingAndRestoredAfter)
{
    record();
    ASSERT_EQ(host->mutes.size(), 1);
    // A successful mute: the host was not muted before and is now.
    host->answer({ cli, false, true });
    EXPECT_TRUE(ask.muted());
    EXPECT_FALSE(ask.problem());
    ask.cancel();
    EXPECT_TRUE(host->unmutes.isEmpty()); // not before the stop completes
    // The unmute waits for the stop to finish, which here means the 1.5 s final-text fallback
    // running out.
    clock->advance(1.5);
    EXPECT_EQ(host->unmutes, QStringList { cli });
    EXPECT_FALSE(ask.muted());
}

TEST_F(AskFixture, AnAlreadyMutedHostIsLeftAlone)
{
    record();
    // The host was already muted, so ending the question must not unmute it.
    host->answer({ cli, true, false });
    EXPECT_FALSE(ask.problem());
    ask.finish();
    engine->hear(QStringLiteral("hello"), true);
    EXPECT_TRUE(host->unmutes.isEmpty());
}

TEST_F(AskFixture, AFailedMuteShowsWhileRecordingAndOutlivesAnEmptyQuestion)
{
    record();
    // A failed mute, with no path returned.
    host->answer({ std::nullopt, false, false });
    EXPECT_EQ(ask.problem(), PrivateAsk::muteFailedText());
    clock->advance(3);
    ask.finish();
    engine->hear(QString(), true);
    EXPECT_EQ(ask.problem(), PrivateAsk::muteFailedText()); // kept instead of "Nothing was heard."
    // The problem's time moves to when the empty question ended, 3 s after the failure, so it
    // stays on screen for the full window.
    EXPECT_EQ(ask.problemAt(), clock->now());
    EXPECT_EQ(engine->alerts, 1);
    EXPECT_TRUE(host->unmutes.isEmpty());
}

// A mute answer that lands after the question has ended is undone at once, since no question is
// recording to own it.
TEST_F(AskFixture, AMuteThatComesAfterTheQuestionIsUndone)
{
    record();
    ask.finish();
    engine->hear(QStringLiteral("quick one"), true);
    ASSERT_EQ(ask.phase().kind, Kind::ending);
    host->answer({ cli, false, true });
    EXPECT_EQ(host->unmutes, QStringList { cli });
    EXPECT_FALSE(ask.muted());
    EXPECT_FALSE(ask.problem());

    // A failed late mute shows nothing either.
    record();
    ask.finish();
    engine->hear(QStringLiteral("another"), true);
    host->answer({ std::nullopt, false, false });
    EXPECT_FALSE(ask.problem());
}

// answer() without an index answers the oldest mute still out, here the first question's.
TEST_F(AskFixture, AMuteOfAnEarlierQuestionIsUndone)
{
    record();
    ask.finish();
    engine->hear(QStringLiteral("first"), true);
    record(); // the first question's mute is still out
    ask.finish();
    engine->hear(QStringLiteral("second"), true);
    host->answer({ cli, false, true }); // the first question's, after the second ended
    EXPECT_EQ(host->unmutes, QStringList { cli });
    EXPECT_FALSE(ask.muted());
}

// After finish but before the final text the question still counts as recording, so the mute is
// kept and undone when the final text ends it.
TEST_F(AskFixture, AMuteDuringTheStopIsRestoredByItsEnd)
{
    record();
    engine->hear(QStringLiteral("almost"));
    ask.finish();
    host->answer({ cli, false, true }); // still recording until the final text
    EXPECT_TRUE(host->unmutes.isEmpty());
    engine->hear(QStringLiteral("almost done"), true);
    EXPECT_EQ(host->unmutes, QStringList { cli });
}

namespace {
// A fresh question on fakes, for the cases of a table.
struct Session
{
    // Same member-order rule as the fixture: the fakes are created before `ask` takes them over.
    FakeEngine *engine = new FakeEngine;
    FakeClock *clock = new FakeClock;
    FakeHostMute *host = new FakeHostMute;
    PrivateAsk ask;

    explicit Session(const TempHome &home)
        : ask { std::unique_ptr<AskEngine>(engine), std::unique_ptr<AskClock>(clock), setupIn(home, host) }
    {
        ask.setOnCall([] { return true; });
    }
    void record()
    {
        ask.arm();
        engine->opened();
    }
    // Ends the question with the given final text in one step.
    void say(const QString &text)
    {
        ask.finish();
        engine->hear(text, true);
    }
};
}

// A late mute of an earlier question that lands while another is recording is kept until that one
// ends. Both hold the same host, so one unmute covers them. If the second question's own mute is
// still out, its later success needs a second unmute, checked at the end of the loop.
TEST_F(AskFixture, ALateMuteWaitsForTheQuestionBeingRecorded)
{
    struct Case
    {
        const char *name;
        std::optional<HostMute::Outcome> next; // how the second question's own mute answers; none: still out
        bool duringStop; // the late mute lands while the second question is being stopped
    };
    const QList<Case> cases {
        { "the next finds the host muted", HostMute::Outcome { cli, true, false }, false },
        { "the next mutes it as well", HostMute::Outcome { cli, false, true }, false },
        { "the next one's mute is still out", std::nullopt, false },
        { "while the next one stops", HostMute::Outcome { cli, true, false }, true },
    };
    // A fresh Session per case, so the mute queue starts empty each time.
    for (const Case &c : cases) {
        Session s(home);
        s.record();
        s.say(QStringLiteral("first"));
        s.record(); // the first question's mute is still out
        ASSERT_EQ(s.host->mutes.size(), 2) << c.name;
        if (c.duringStop) {
            s.engine->hear(QStringLiteral("second"));
            s.ask.finish();
        }
        s.host->answer({ cli, false, true }); // the first question's
        if (c.next)
            s.host->answer(*c.next);
        EXPECT_TRUE(s.host->unmutes.isEmpty()) << c.name;
        EXPECT_FALSE(s.ask.problem()) << c.name;
        EXPECT_EQ(s.ask.phase().kind, Kind::recording) << c.name;
        if (c.duringStop)
            s.engine->hear(QStringLiteral("second"), true);
        else
            s.say(QStringLiteral("second"));
        EXPECT_EQ(s.host->unmutes, QStringList { cli }) << c.name; // once, when the second ends
        if (!c.next) {
            s.host->answer({ cli, false, true });
            EXPECT_EQ(s.host->unmutes, (QStringList { cli, cli })) << c.name;
        }
    }
}

// With nothing recording (ending, idle, the next still starting, or a demo), a late mute is undone
// as soon as it lands.
TEST_F(AskFixture, ALateMuteIsUndoneAtOnceWhenNoQuestionIsRecorded)
{
    struct Case
    {
        const char *name;
        std::function<void(Session &)> meanwhile;
    };
    const QList<Case> cases {
        { "ending", [](Session &) {} },
        { "idle", [](Session &s) { s.clock->advance(PrivateAsk::idleDelay); } },
        // The undo is sent before the next question's mute, which follows it in the host's queue.
        { "the next starting", [](Session &s) { s.ask.arm(); } },
        { "a demo", [](Session &s) { s.ask.startDemo(QStringLiteral("demo")); } },
    };
    for (const Case &c : cases) {
        Session s(home);
        s.record();
        s.say(QStringLiteral("first"));
        c.meanwhile(s);
        s.host->answer({ cli, false, true });
        EXPECT_EQ(s.host->unmutes, QStringList { cli }) << c.name;
    }
}

// With unmuteWorks false, a failed unmute of a mute the user saw stays silent, but a failed undo
// of a late mute becomes a problem.
TEST_F(AskFixture, AFailedUndoOfALateMuteIsShown)
{
    host->unmuteWorks = false;
    record();
    host->answer({ cli, false, true });
    ask.finish();
    engine->hear(QStringLiteral("on time"), true);
    ASSERT_EQ(host->unmutes, QStringList { cli });
    EXPECT_FALSE(ask.problem()); // a failed unmute of a mute the user saw is only logged

    record();
    ask.finish();
    engine->hear(QStringLiteral("too quick"), true);
    host->answer({ cli, false, true });
    // Two unmutes in all: one at the first question's end and one for the late mute.
    EXPECT_EQ(host->unmutes, (QStringList { cli, cli }));
    EXPECT_EQ(ask.problem(), PrivateAsk::unmuteFailedText());
    EXPECT_EQ(ask.recentProblem(clock->now()), PrivateAsk::unmuteFailedText());
}

// A late answer for an earlier question, failed or finding the host already muted, must not clear
// the current question's mute or raise a problem.
TEST_F(AskFixture, AnEarlierQuestionsMuteLeavesTheCurrentOneAlone)
{
    const QList<HostMute::Outcome> earlier { { std::nullopt, false, false }, { cli, true, false } };
    for (const HostMute::Outcome &outcome : earlier) {
        Session s(home);
        s.record();
        s.say(QStringLiteral("first"));
        s.record();
        // Index 1 answers the second mute in the queue before the first one.
        s.host->answer({ cli, false, true }, 1); // the second question's own mute
        ASSERT_TRUE(s.ask.muted());
        s.host->answer(outcome); // the first one's, late: failed or found the host muted
        EXPECT_TRUE(s.ask.muted()) << outcome.alreadyMuted;
        EXPECT_FALSE(s.ask.problem()) << outcome.alreadyMuted;
        s.say(QStringLiteral("second"));
        EXPECT_EQ(s.host->unmutes, QStringList { cli }) << outcome.alreadyMuted;
    }
}

// The last text arrives at 3 s, so the 4 s quiet limit is passed after 7 s. At 7.0 the question
// still records, and at 7.25 the end is requested.
TEST_F(AskFixture, FourQuietSecondsAfterTextSendTheQuestion)
{
    record();
    const double began = clock->now();
    clock->advanceTo(began + 1);
    engine->hear(QStringLiteral("what did we"));
    clock->advanceTo(began + 3);
    engine->hear(QStringLiteral("what did we decide"));
    clock->advanceTo(began + 7);
    EXPECT_EQ(ask.phase().kind, Kind::recording);
    EXPECT_EQ(engine->ends, 0);
    clock->advanceTo(began + 7.25);
    EXPECT_EQ(engine->ends, 1);
    EXPECT_EQ(ask.phase().kind, Kind::recording); // until the final text
    // The logged text is trimmed of surrounding spaces and the newline, and the ending phase keeps
    // the time of the end request.
    engine->hear(QStringLiteral(" what did we decide today \n"), true);
    ASSERT_EQ(handed().size(), 1);
    EXPECT_EQ(handed()[0]["text"].toString(), QStringLiteral("what did we decide today"));
    EXPECT_EQ(handed()[0]["duration_s"].toDouble(), 7.3);
    EXPECT_EQ(handed()[0]["source"].toString(), QStringLiteral("orb-hold"));
    EXPECT_EQ(ask.phase(), PrivateAsk::Phase::ending(began + 7.25, true, QStringLiteral("what did we decide today")));
    // Ending lasts 4 s: still ending at 3.9 s, idle at 4.0 s.
    clock->advance(3.9);
    EXPECT_EQ(ask.phase().kind, Kind::ending);
    clock->advance(0.1);
    EXPECT_EQ(ask.phase().kind, Kind::idle);
}

TEST_F(AskFixture, TwoMinutesEndAQuestionEvenWhileSpeechGoesOn)
{
    record();
    const double began = clock->now();
    // Text every second keeps the quiet timer from firing, so only the 120 s cap can end the
    // question; the loop stops at the first end request.
    for (int second = 1; second <= 121; ++second) {
        clock->advanceTo(began + second);
        engine->hear(QStringLiteral("word %1").arg(second));
        if (engine->ends)
            break;
    }
    EXPECT_EQ(engine->ends, 1);
    EXPECT_GT(clock->now() - began, 120);
    EXPECT_LE(clock->now() - began, 121);
}

TEST_F(AskFixture, ALateFinalResultFallsBackToThePartialTextOnce)
{
    record();
    engine->hear(QStringLiteral("is the deploy done"));
    ask.finish();
    // The final text has 1.5 s: at 1.49 s nothing is logged, and at 1.50 s the partial text is
    // sent and the engine is cancelled.
    clock->advance(1.49);
    EXPECT_TRUE(handed().isEmpty());
    clock->advance(0.01);
    ASSERT_EQ(handed().size(), 1);
    EXPECT_EQ(handed()[0]["text"].toString(), QStringLiteral("is the deploy done"));
    EXPECT_EQ(engine->cancels, 1);
    // A final result after the fallback is ignored: the log keeps one line and the phase keeps the
    // partial text.
    engine->hear(QStringLiteral("is the deploy done yet"), true);
    EXPECT_EQ(handed().size(), 1);
    EXPECT_EQ(ask.phase().text, QStringLiteral("is the deploy done"));
}

TEST_F(AskFixture, AFinalResultInTimeLeavesTheNextQuestionAlone)
{
    record();
    engine->hear(QStringLiteral("first"));
    ask.finish();
    engine->hear(QStringLiteral("first question"), true);
    ASSERT_EQ(handed().size(), 1);
    clock->advance(0.5);
    record(); // a new question inside the old stop's 1.5 s
    engine->hear(QStringLiteral("second"));
    // 0.5 + 1.2 = 1.7 s passes the old 1.5 s fallback; because the final arrived in time, that
    // fallback must not cancel the new recording.
    clock->advance(1.2); // the old fallback's time passes
    EXPECT_EQ(engine->cancels, 0);
    EXPECT_EQ(ask.phase().kind, Kind::recording);
    EXPECT_EQ(handed().size(), 1);
}

TEST_F(AskFixture, WhiteSpaceIsNothingHeard)
{
    record();
    engine->hear(QStringLiteral("  \n "));
    ask.finish();
    // Text that is only white space trims to nothing, so this is treated as nothing heard: one
    // alert and no log line.
    engine->hear(QStringLiteral(" \n\t"), true);
    EXPECT_TRUE(handed().isEmpty());
    EXPECT_EQ(engine->alerts, 1);
    EXPECT_EQ(ask.problem(), PrivateAsk::nothingHeardText());
    EXPECT_EQ(ask.phase(), PrivateAsk::Phase::ending(clock->now(), false, QString()));
}

TEST_F(AskFixture, ARecognitionErrorWhileRecordingCancels)
{
    record();
    // An engine error while recording cancels, requests an end and sends nothing even after the
    // stop time passes.
    engine->breakDown(QStringLiteral("decoder gone"));
    EXPECT_EQ(ask.problem(), PrivateAsk::stoppedText());
    EXPECT_EQ(engine->ends, 1);
    clock->advance(1.5);
    EXPECT_EQ(ask.phase().kind, Kind::ending);
    EXPECT_TRUE(handed().isEmpty());
}

TEST_F(AskFixture, AnErrorAfterFinishSendsThePartialText)
{
    record();
    engine->hear(QStringLiteral("ship it"));
    ask.finish();
    // After finish, an error sends the partial text as the question and raises no problem.
    engine->breakDown(QStringLiteral("decoder gone"));
    ASSERT_EQ(handed().size(), 1);
    EXPECT_EQ(handed()[0]["text"].toString(), QStringLiteral("ship it"));
    EXPECT_FALSE(ask.problem());
}

TEST_F(AskFixture, ADoubleFinishSendsOnce)
{
    record();
    engine->hear(QStringLiteral("the budget"));
    ask.finish();
    ask.finish(); // Return again
    // Neither the repeated finish nor a cancel after finish may stop the engine twice or keep the
    // question from being sent.
    ask.cancel(); // the call ends meanwhile
    EXPECT_EQ(engine->stops.size(), 1);
    EXPECT_EQ(engine->ends, 1);
    engine->hear(QStringLiteral("the budget"), true);
    clock->advance(2);
    ASSERT_EQ(handed().size(), 1);
    EXPECT_TRUE(ask.phase().sent);
}

TEST_F(AskFixture, ProblemWindow)
{
    // An unavailable recogniser ends the question at once with a problem whose age the rest of the
    // test measures.
    engine->state = AskEngine::RecogniserState::unavailable;
    ask.arm();
    const double at = clock->now();
    // While ending, the problem shows whatever its age.
    EXPECT_EQ(ask.recentProblem(at + 30), PrivateAsk::unavailableText());
    clock->advance(4);
    ASSERT_EQ(ask.phase().kind, Kind::idle);
    // Once idle, the problem shows for less than 8 s after it was set: 7.9 s shows it, 8 s does
    // not; dismiss hides it at any age.
    EXPECT_EQ(ask.recentProblem(at + 7.9), PrivateAsk::unavailableText());
    EXPECT_FALSE(ask.recentProblem(at + 8));
    ask.dismiss();
    EXPECT_FALSE(ask.recentProblem(at + 5));
}

TEST_F(AskFixture, DismissInEachPhase)
{
    // Dismiss has no effect while starting or recording.
    ask.arm();
    ask.dismiss();
    EXPECT_EQ(ask.phase().kind, Kind::starting);
    engine->opened();
    ask.dismiss();
    EXPECT_EQ(ask.phase().kind, Kind::recording);
    ask.finish();
    engine->hear(QString(), true);
    ASSERT_EQ(ask.phase().kind, Kind::ending);
    ASSERT_TRUE(ask.problem());
    // In ending, dismiss goes straight to idle and clears the problem and the dictation flag.
    ask.dismiss();
    EXPECT_EQ(ask.phase().kind, Kind::idle);
    EXPECT_FALSE(ask.problem());
    EXPECT_FALSE(ask.needsDictation());
}

TEST_F(AskFixture, ACallEndingWhileTheMicrophoneOpensCancelsAtOnce)
{
    ask.arm();
    // The call ends between arm and the microphone opening.
    calling = false;
    engine->opened();
    EXPECT_EQ(ask.phase().kind, Kind::recording);
    // The question still reaches recording but stops at once, closing the input and never muting
    // the host.
    EXPECT_EQ(engine->stops, QList<bool> { true }); // no call: the input is closed
    EXPECT_TRUE(host->mutes.isEmpty());
    clock->advance(1.5);
    EXPECT_EQ(ask.phase().kind, Kind::ending);
    EXPECT_FALSE(ask.phase().sent);
    EXPECT_TRUE(handed().isEmpty());
}

TEST_F(AskFixture, AnOlderReturnToIdleLeavesANewerEndingAlone)
{
    engine->state = AskEngine::RecogniserState::unavailable;
    // The second arm, 1 s later, gives a new ending. The first ending's 4 s return to idle falls
    // at second + 3 and must not cut it short.
    ask.arm();
    clock->advance(1);
    ask.arm();
    const double second = clock->now();
    clock->advanceTo(second + 3.9);
    EXPECT_EQ(ask.phase().kind, Kind::ending);
    clock->advanceTo(second + 4);
    EXPECT_EQ(ask.phase().kind, Kind::idle);
}

TEST_F(AskFixture, SendTestHandsOnWithoutTheMicrophone)
{
    const QString text = QStringLiteral("Test ask from the debug window: what did we decide about the billing deploy?");
    calling = false;
    // sendTest needs no call, no engine start and no mute; its log line has duration 0 and source
    // "debug".
    ask.sendTest(text);
    ASSERT_EQ(handed().size(), 1);
    EXPECT_EQ(handed()[0]["duration_s"].toDouble(), 0);
    EXPECT_EQ(handed()[0]["source"].toString(), QStringLiteral("debug"));
    EXPECT_TRUE(host->mutes.isEmpty());
    EXPECT_EQ(ask.phase(), PrivateAsk::Phase::ending(clock->now(), true, text));
    EXPECT_EQ(engine->starts, 0);
    clock->advance(4);
    EXPECT_EQ(ask.phase().kind, Kind::idle);
}

TEST_F(AskFixture, ADemoEndsWithoutSendingOrListening)
{
    calling = false;
    for (bool send : { true, false }) {
        // A demo records with the given transcript and reports a call even though `calling` is
        // false.
        ask.startDemo(QStringLiteral("What did we decide about the release date?"));
        ASSERT_EQ(ask.phase().kind, Kind::recording);
        EXPECT_EQ(ask.transcript(), QStringLiteral("What did we decide about the release date?"));
        EXPECT_TRUE(ask.onCall());
        if (send)
            ask.finish();
        else
            ask.cancel();
        EXPECT_EQ(ask.phase().kind, Kind::ending);
        EXPECT_TRUE(handed().isEmpty());
        EXPECT_TRUE(host->mutes.isEmpty());
        EXPECT_EQ(engine->starts, 0);
        EXPECT_TRUE(engine->stops.isEmpty());
        // The demo's stand-in call is gone: a later push-to-talk does not listen.
        EXPECT_FALSE(ask.onCall());
        clock->advance(4);
        // After the demo, arm stays idle because the real onCall answer is false again.
        ask.arm();
        EXPECT_EQ(ask.phase().kind, Kind::idle);
    }
}
