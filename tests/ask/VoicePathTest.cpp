// The real path: a private sound server's pipe source, Qt Multimedia and pocketsphinx.
#include "AskFakes.h"
#include "PrivatePulse.h"
#include "TempHome.h"
#include "TestTools.h"

#include "ask/AskClock.h"
#include "ask/DeviceAskEngine.h"
#include "ask/MicInput.h"
#include "ask/PrivateAsk.h"
#include "ask/Recognition.h"
#include "core/IsoTime.h"

#include <QFile>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using Kind = PrivateAsk::Phase::Kind;

namespace {
// The sentence the sound server speaks; both the grammar below and the general model are expected
// to return it word for word.
const QString sentence = QStringLiteral("what did we decide about the release date");
}

// Runs microphone capture into recognition by hand, without PrivateAsk, to check that no audio is
// lost on the way.
TEST(VoicePath, TheMicrophoneDeliversTheSpokenSentenceIntact)
{
    PrivatePulse pulse;
    ASSERT_TRUE(pulse.isRunning()) << pulse.error().toStdString();
    const std::optional<QByteArray> speech = pulse.speech(sentence);
    ASSERT_TRUE(speech && !speech->isEmpty());

    // A grammar of a few alternatives: only the sentence as spoken matches it.
    QTemporaryDir dir;
    const QString grammar = dir.path() + QStringLiteral("/ask.gram");
    ASSERT_TRUE(TestTools::writeFile(grammar,
        "#JSGF V1.0;\ngrammar ask;\npublic <ask> = (what | when | who) did we (decide | say | ship) about the "
        "(release | budget | launch) (date | plan);\n",
        false));
    Recognition recognition([grammar](QString *error) { return Recogniser::create({ QString(), grammar }, error); });
    MicInput mic;
    std::optional<QString> final;
    // Only the final result is kept; partial results are ignored.
    QObject::connect(&recognition, &Recognition::result, [&](const QString &text, bool isFinal) {
        if (isFinal)
            final = text;
    });
    qsizetype heard = 0;
    bool done = false;
    std::optional<QString> error;
    recognition.begin();
    // The second callback reports that the start finished, with an error if it failed; the test
    // waits for it before playing audio.
    mic.start(
        [&](const QByteArray &samples) {
            heard += samples.size();
            recognition.append(samples);
        },
        [&](const std::optional<QString> &e) {
            done = true;
            error = e;
        });
    ASSERT_TRUE(TestTools::waitFor([&] { return done; }, 10000));
    ASSERT_FALSE(error) << error->toStdString();

    const QByteArray audio = PrivatePulse::silence(0.3) + *speech + PrivatePulse::silence(0.5);
    pulse.play(audio);
    // Every sample written comes through, cut into whole blocks.
    const qsizetype block = MicInput::tapFrames * 2;
    // Only whole blocks are expected. With an assumed block of 1000 bytes, 2500 bytes of audio
    // would need 2000 heard; the last partial block may never arrive.
    EXPECT_TRUE(TestTools::waitFor([&] { return heard >= audio.size() / block * block; }, 60000))
        << heard << " of " << audio.size();
    // Stop the microphone first, then end the audio, so the recogniser gets everything before it
    // produces its final result.
    mic.stop(true);
    recognition.endAudio();
    ASSERT_TRUE(TestTools::waitFor([&] { return final.has_value(); }, 60000));
    EXPECT_EQ(*final, sentence);
}

TEST(VoicePath, AWholeQuestionIsHeardAndHandedOn)
{
    PrivatePulse pulse;
    ASSERT_TRUE(pulse.isRunning()) << pulse.error().toStdString();
    const std::optional<QByteArray> speech = pulse.speech(sentence);
    ASSERT_TRUE(speech && !speech->isEmpty());

    TempHome home;
    auto device = std::make_unique<DeviceAskEngine>();
    // Loaded before the question, so a slow machine does not count its loading as silence.
    device->recognition()->prepare();
    device->recognition()->sync();
    PrivateAsk ask { std::move(device), AskClock::system(),
        { home.mellowinHome(), home.root() + "/no-scripts", std::make_unique<FakeHostMute>() } };
    ask.setOnCall([] { return true; });
    QList<Kind> phases;
    QObject::connect(&ask, &PrivateAsk::phaseChanged, [&] { phases.append(ask.phase().kind); });

    // Warming the engine before arm keeps the start quick enough for the 30 s wait.
    ask.engine()->warm();
    ask.arm();
    ASSERT_TRUE(TestTools::waitFor([&] { return ask.phase().kind != Kind::starting; }, 30000));
    // If starting failed, the problem text is printed with the failure.
    ASSERT_EQ(ask.phase().kind, Kind::recording) << (ask.problem() ? ask.problem()->toStdString() : "");
    pulse.play(PrivatePulse::silence(0.3) + *speech + PrivatePulse::silence(1.0));
    // The general model, no grammar: the voice is one it hears word for word.
    EXPECT_TRUE(TestTools::waitFor([&] { return ask.transcript() == sentence; }, 60000))
        << ask.transcript().toStdString();
    ask.finish();
    ASSERT_TRUE(TestTools::waitFor([&] { return ask.phase().kind == Kind::ending; }, 30000));
    // The question was sent, and the log's single line matches the ending phase's text.
    EXPECT_TRUE(ask.phase().sent);
    const QList<QJsonObject> handed = TestTools::jsonLines(ask.file());
    ASSERT_EQ(handed.size(), 1);
    EXPECT_EQ(handed[0]["text"].toString(), sentence);
    EXPECT_EQ(ask.phase().text, handed[0]["text"].toString());
    ASSERT_TRUE(TestTools::waitFor([&] { return ask.phase().kind == Kind::idle; }, 30000));
    // Each phase is entered exactly once and in order; a repeated or skipped phaseChanged would
    // break this list.
    EXPECT_EQ(phases, (QList<Kind> { Kind::starting, Kind::recording, Kind::ending, Kind::idle }));
}
