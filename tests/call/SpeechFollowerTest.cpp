/*
 * Checks how SpeechFollower reads single JSON lines of a call's event stream: classify sorts a
 * line by which quoted marker it holds, SpokenLine::fromLine pulls out the spoken text, speaker,
 * id and time, and read combines both into what the line yields. Classification looks for the
 * quoted marker strings anywhere in the line, not only in the type field, and a shared-content
 * marker outranks a transcription one in either order. Times fall back from the end field to the
 * time field to the moment of reading passed in.
 */
#include "call/SpeechFollower.h"

#include "core/IsoTime.h"

#include <gtest/gtest.h>

TEST(SpeechFollower, ClassifiesLinesByTheirQuotedMarker)
{
    using Kind = SpeechFollower::LineKind;
    struct Case
    {
        QByteArray line;
        Kind kind;
    };
    // A marker counts in any field, as the note case shows, and the order of the two markers in
    // the line does not change the result.
    const std::vector<Case> cases = {
        { R"({"type":"transcription_finished","data":{}})", Kind::transcription },
        { R"({"type":"shared_content_changed","data":{}})", Kind::sharedContent },
        { R"({"type":"transcription_finished","note":"shared_content_changed"})", Kind::sharedContent },
        { R"({"a":"shared_content_changed","b":"transcription_finished"})", Kind::sharedContent },
        { R"({"b":"transcription_finished","a":"shared_content_changed"})", Kind::sharedContent },
        { R"({"type":"transcription_finished_partial"})", Kind::other },
        { R"(transcription_finished)", Kind::other },
        { R"({"type":"user_joined"})", Kind::other },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line.toStdString());
        EXPECT_EQ(SpeechFollower::classify(c.line), c.kind);
    }
}

TEST(SpokenLine, FromTranscriptionLine)
{
    // The moment of reading; it differs from both parsed times, so each fallback shows in the
    // result.
    const double now = 1765000000.0;
    // parseFractional returns an optional, dereferenced here because these strings are known to
    // parse.
    const double end = *IsoTime::parseFractional(QStringLiteral("2026-12-16T11:00:02.500Z"));
    const double time = *IsoTime::parseFractional(QStringLiteral("2026-12-16T11:00:03.000Z"));
    struct Case
    {
        const char *what;
        QByteArray line;
        std::optional<SpokenLine> spoken;
    };
    // An end without fractions is not used, and the fallback then skips time as well, giving now;
    // a non-string end falls back to time. A missing or non-integer id becomes 0, a non-string
    // speaker becomes empty, and empty or non-string text, missing data or a non-object line give
    // no line at all.
    const std::vector<Case> cases = {
        { "end wins over time",
            R"({"type":"transcription_finished","id":12,"time":"2026-12-16T11:00:03.000Z","data":{"text":"Hello","speaker":"Ada","end":"2026-12-16T11:00:02.500Z"}})",
            SpokenLine { 12, "Ada", "Hello", end } },
        { "time when end is missing",
            R"({"type":"transcription_finished","id":12,"time":"2026-12-16T11:00:03.000Z","data":{"text":"Hello"}})",
            SpokenLine { 12, "", "Hello", time } },
        { "time when end is not a string",
            R"({"type":"transcription_finished","id":12,"time":"2026-12-16T11:00:03.000Z","data":{"text":"Hello","end":5}})",
            SpokenLine { 12, "", "Hello", time } },
        { "end without fractions: the moment of reading, not the time",
            R"({"type":"transcription_finished","id":12,"time":"2026-12-16T11:00:03.000Z","data":{"text":"Hi","end":"2026-12-16T11:00:02Z"}})",
            SpokenLine { 12, "", "Hi", now } },
        { "no times at all", R"({"type":"transcription_finished","data":{"text":"Hi","speaker":7}})",
            SpokenLine { 0, "", "Hi", now } },
        { "id not an integer", R"({"type":"transcription_finished","id":"12","data":{"text":"Hi"}})",
            SpokenLine { 0, "", "Hi", now } },
        { "empty text", R"({"type":"transcription_finished","id":1,"data":{"text":""}})", std::nullopt },
        { "text not a string", R"({"type":"transcription_finished","id":1,"data":{"text":3}})", std::nullopt },
        { "no data", R"({"type":"transcription_finished","id":1})", std::nullopt },
        { "not JSON", R"("transcription_finished")", std::nullopt },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // SpokenLine is compared as a whole, so id, speaker, text and time must all match.
        EXPECT_EQ(SpokenLine::fromLine(c.line, now), c.spoken);
    }
}

// resetsDelay says whether a line restarts a back-off: any transcription line does, even one whose
// empty text yields no spoken line, while shared-content and other lines do not.
TEST(SpeechFollower, WhatALineGives)
{
    const double now = 1765000000.0;
    struct Case
    {
        const char *what;
        QByteArray line;
        bool spoken;
        bool app;
        bool resetsDelay;
    };
    const std::vector<Case> cases = {
        { "transcription", R"({"type":"transcription_finished","id":1,"data":{"text":"Hi"}})", true, false, true },
        { "empty transcription still resets the back-off",
            R"({"type":"transcription_finished","id":1,"data":{"text":""}})", false, false, true },
        { "shared app leaves the back-off alone",
            R"({"type":"shared_content_changed","id":2,"time":"2026-12-16T11:00:00.250Z","data":{"app":{"id":"x"}}})",
            false, true, false },
        { "both markers: a shared-content change only",
            R"({"type":"shared_content_changed","was":"transcription_finished","time":"2026-12-16T11:00:00.250Z","data":{"text":"Hi","app":{"id":"x"}}})",
            false, true, false },
        { "other event", R"({"type":"user_joined","data":{"text":"Hi"}})", false, false, false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // read is given the same now that fromLine uses for its time fallback.
        const auto outcome = SpeechFollower::read(c.line, now);
        EXPECT_EQ(outcome.spoken.has_value(), c.spoken);
        EXPECT_EQ(outcome.app.has_value(), c.app);
        EXPECT_EQ(outcome.resetsDelay, c.resetsDelay);
    }
}
