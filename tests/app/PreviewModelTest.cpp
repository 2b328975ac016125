/*
 * Builds PreviewModel in a temporary home and drives it through the public calls the rest of the
 * program uses. The tests cover which notebook notes become cards, how the list of followed calls
 * pins one notebook, and what is cleared when the last call ends. They also cover the rolling peek
 * of spoken lines, finding the newest call folder, the strip's state texts and the ask demo. The
 * clipboard and the URL opener are replaced by classes that do nothing, so no test touches the
 * desktop.
 */
#include "app/PreviewModel.h"
#include "ask/DeviceAskEngine.h"
#include "ask/PrivateAsk.h"
#include "call/CallTranscript.h"
#include "call/TranscriptWindow.h"
#include "core/AgentWatch.h"
#include "core/IsoTime.h"
#include "dock/Dock.h"
#include "dock/DockPanels.h"
#include "dock/OverlayPanel.h"
#include "notebook/CardDeck.h"
#include "notebook/NotebookLog.h"
#include "platform/Desktop.h"

#include "TempHome.h"
#include "TestTools.h"

#include <QDateTime>
#include <QFile>
#include <QLoggingCategory>
#include <QSignalSpy>
#include <QThread>
#include <QWidget>

#include <gtest/gtest.h>

namespace {
// Both ids are in UUID form, and callA sorts before callB; the pinning test relies on that order.
const QString callA = QStringLiteral("aaaaaaaa-0000-4000-8000-000000000001");
const QString callB = QStringLiteral("bbbbbbbb-0000-4000-8000-000000000002");

class NullClipboard : public Clipboard
{
public:
    void setText(const QString &) override { }
};
class NullOpener : public UrlOpener
{
protected:
    // Every open is reported as done, but nothing is opened.
    bool open(const QUrl &) override { return true; }
};

std::unique_ptr<PreviewModel> makeModel(bool live)
{
    return std::make_unique<PreviewModel>(
        live, PreviewModel::Options { false }, std::make_unique<NullClipboard>(), std::make_unique<NullOpener>());
}

MicInput *micOf(const PreviewModel &model)
{
    // Reaches the microphone through the private ask's engine, which these tests expect to be a
    // DeviceAskEngine.
    return qobject_cast<DeviceAskEngine *>(model.privateAsk()->engine())->mic();
}

QByteArray noteLine(const QString &id, const QString &title)
{
    const qint64 at = QDateTime::currentMSecsSinceEpoch();
    // Produces one notebook line ending in a newline, for example {"at":<now in
    // ms>,"id":"n1","title":"Fresh","type":"note"}.
    return QStringLiteral(R"({"at":%1,"id":"%2","title":"%3","type":"note"})"
                          "\n")
        .arg(at)
        .arg(id, title)
        .toUtf8();
}

void append(const TempHome &home, const QString &call, const QByteArray &line)
{
    // An ASSERT failure here returns only from this helper; the calling test then goes on to its
    // own checks.
    QFile file(home.mellowinHome() + "/calls/" + call + "/notebook.jsonl");
    ASSERT_TRUE(file.open(QIODevice::Append));
    file.write(line);
}
}

TEST(PreviewModel, NotesBecomeCardsOnlyWhenTheyMay)
{
    // Runs all four combinations. In preview (live false) every fresh note becomes a card; live, a
    // note becomes a card only while a call is followed. For example, live true with onCall false
    // expects no card.
    for (const bool live : { false, true }) {
        for (const bool onCall : { false, true }) {
            TempHome home;
            // The notebook already holds "old" before the model exists, and "calls/current" names
            // callA. The first poll is therefore the silent first load.
            home.write("calls/" + callA + "/notebook.jsonl", noteLine("old", "Already there"));
            home.write("calls/current", callA.toUtf8());
            auto model = makeModel(live);
            model->notebookLog()->poll();
            if (onCall)
                model->setCalls({ { "prod", callA } });
            append(home, callA, noteLine("n1", "Fresh"));
            model->notebookLog()->poll();
            const bool expected = !live || onCall;
            EXPECT_EQ(model->cards()->live().contains("n1"), expected) << "live " << live << " call " << onCall;
            EXPECT_FALSE(model->cards()->live().contains("old")); // a silent first load makes no card
        }
    }
}

// What watches the program's log takes the call's line as the sign that the call is followed: a note written at
// that moment, the notebook's first line, is news and not part of the notebook's silent first load.
TEST(PreviewModel, ANoteWrittenWhenTheCallIsLoggedBecomesACard)
{
    // The variable is static because the handler below must be a lambda without captures:
    // qInstallMessageHandler takes a plain function pointer.
    static const TempHome *logHome = nullptr;
    TempHome home;
    auto model = makeModel(true);
    logHome = &home;
    // Turns on the app's debug category so the "calls ..." line is actually emitted during
    // setCalls.
    QLoggingCategory::setFilterRules(QStringLiteral("app.quarn.mellowin.app.debug=true"));
    const QtMessageHandler previous
        = qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &m) {
              // Writes the note at the moment the model logs that it follows callA. logHome is
              // then cleared, so the note is written once only.
              if (logHome && m.startsWith(QStringLiteral("calls ")) && m.contains(callA)) {
                  logHome->write("calls/" + callA + "/notebook.jsonl", noteLine("n1", "Written on the call's line"));
                  logHome = nullptr;
              }
          });
    model->setCalls({ { "prod", callA } });
    // The previous handler and filter rules are restored before any assertion, so a failure cannot
    // leave later tests logging through this lambda.
    qInstallMessageHandler(previous);
    QLoggingCategory::setFilterRules(QString());
    EXPECT_EQ(logHome, nullptr); // the line was logged
    logHome = nullptr;
    model->notebookLog()->poll();
    EXPECT_TRUE(model->cards()->live().contains("n1"));
}

TEST(PreviewModel, TwoVariantsPinTheSmallerCallAndTheLastEndClearsCards)
{
    TempHome home;
    home.write("calls/" + callA + "/notebook.jsonl", "");
    home.write("calls/" + callB + "/notebook.jsonl", "");
    auto model = makeModel(true);
    QSignalSpy callsSpy(model.get(), &PreviewModel::callsChanged);
    QSignalSpy endedSpy(model.get(), &PreviewModel::lastCallEnded);

    // The two variants name different calls, and the notebook pins callA, the smaller id.
    model->setCalls({ { "staging", callB }, { "prod", callA } });
    EXPECT_EQ(model->notebookLog()->pinned(), callA);
    ASSERT_NE(model->dock()->panels(), nullptr);
    EXPECT_TRUE(model->dock()->panels()->stripPanel()->isVisible());
    EXPECT_TRUE(micOf(*model)->isWarm());

    append(home, callA, noteLine("n1", "Card"));
    model->notebookLog()->poll();
    ASSERT_TRUE(model->cards()->live().contains("n1"));

    // The same value again: the hand-over runs (the dock forgets a dismissed problem), observers hear nothing.
    model->dock()->dismissProblem("agent stopped");
    // callsSpy stays at 1 below, which shows that an unchanged value emits no second callsChanged.
    model->setCalls(model->calls());
    EXPECT_EQ(model->dock()->dismissedProblem(), std::nullopt);
    EXPECT_EQ(callsSpy.count(), 1);

    // Dropping prod leaves staging's callB pinned. One call is still followed, so lastCallEnded
    // does not fire.
    model->setCalls({ { "staging", callB } });
    EXPECT_EQ(model->notebookLog()->pinned(), callB);
    EXPECT_EQ(endedSpy.count(), 0);

    model->transcript()->show(false);
    ASSERT_TRUE(model->transcript()->window()->isVisible());
    // With an empty list the last call has ended. The transcript window is hidden, cards and their
    // order are cleared, the strip is hidden and the microphone is no longer warm.
    model->setCalls({});
    EXPECT_FALSE(model->transcript()->window()->isVisible());
    EXPECT_TRUE(model->cards()->live().isEmpty());
    EXPECT_TRUE(model->cards()->order().isEmpty());
    EXPECT_EQ(endedSpy.count(), 1);
    EXPECT_FALSE(model->dock()->panels()->stripPanel()->isVisible());
    EXPECT_FALSE(micOf(*model)->isWarm());
    EXPECT_EQ(model->notebookLog()->pinned(), callB); // the pin stays on the ended call

    // The transcript's scripts, started when its window showed, end before their home folder goes.
    const CallTranscript *transcript = model->transcript()->transcript();
    // The wait keeps the test running until both of the transcript's scripts have stopped. Only
    // then can TempHome remove the folder at the end of the scope.
    EXPECT_TRUE(TestTools::waitFor([&] { return !transcript->running() && !transcript->titleRunning(); }));
}

TEST(PreviewModel, PeekRule)
{
    TempHome home;
    auto model = makeModel(true);
    model->setCalls({ { "prod", callA } });
    // Each line is built as id, speaker, text and time in seconds.
    auto line = [](qint64 id, double at, const QString &text) { return SpokenLine { id, "Ana", text, at }; };

    model->addToPeek(callA, line(1, 1000, "one"));
    // A repeated id is ignored, so the peek keeps "one" and not the later text.
    model->addToPeek(callA, line(1, 1001, "same id, other text"));
    // Lines for a call that is not followed are dropped.
    model->addToPeek(callB, line(2, 1002, "a call nobody follows"));
    // A line that arrives later but is older is placed first, so the peek is ordered by time and
    // not by arrival.
    model->addToPeek(callA, line(3, 990, "older arrives later"));
    ASSERT_EQ(model->peek().size(), 2);
    EXPECT_EQ(model->peek()[0].id, 3);
    EXPECT_EQ(model->peek()[1].text, "one");

    // Measured from the newest line: 330 s older goes, 329 s older stays.
    const QList<SpokenLine> kept
        = PreviewModel::peekWith({ line(1, 1000, "a"), line(2, 1001, "b") }, line(9, 1330, "c"));
    ASSERT_EQ(kept.size(), 2);
    EXPECT_EQ(kept[0].id, 2);
}

TEST(PreviewModel, LastCallPicksTheNewestNotebookFolder)
{
    TempHome home;
    EXPECT_EQ(PreviewModel::lastCall(), std::nullopt);
    // A folder whose name is not a UUID, and a UUID folder without notebook.jsonl, are both
    // ignored.
    home.write("calls/not-a-uuid/notebook.jsonl", "");
    home.write("calls/cccccccc-0000-4000-8000-000000000003/other.txt", "");
    EXPECT_EQ(PreviewModel::lastCall(), std::nullopt);

    // Made one after the other: the later folder is the newer call.
    home.write("calls/" + callA + "/notebook.jsonl", "");
    // The pause gives the two folders different times, so the order of the files on disk decides
    // which call is newest.
    QThread::msleep(20);
    home.write("calls/" + callB + "/notebook.jsonl", "");
    EXPECT_EQ(PreviewModel::lastCall(), callB);
    EXPECT_LT(PreviewModel::logDate(callA), PreviewModel::logDate(callB));
    // An unknown call gets distantPast, the earliest possible date, so it sorts before any real
    // call.
    EXPECT_EQ(PreviewModel::logDate("missing"), IsoTime::distantPast);
}

TEST(PreviewModel, StripRulesReadTheModel)
{
    TempHome home;
    auto model = makeModel(false);
    const double t = 1765000000;
    EXPECT_EQ(model->agentState(t), AgentState::idle);
    // Stage "connecting" at t keeps the agent booting at t + 599 and shows "Joining the call" as
    // its work.
    model->agentWatch()->stage(QString("connecting"), QString(), t);
    EXPECT_EQ(model->agentState(t + 599), AgentState::booting);
    EXPECT_EQ(model->agentWork(t + 1), "Joining the call");
    EXPECT_EQ(model->agentIdle(t + 1).line, "Getting ready");
    // The missing-Claude text is the dock problem until a demo problem is set; after that, the
    // demo problem is shown instead.
    model->setClaudeMissing(true);
    EXPECT_EQ(model->dockProblem(t + 1), "Mellowin needs Claude Code. Set it up, then leave and rejoin the call.");
    model->dock()->setDemoProblem(QString("demo"));
    EXPECT_EQ(model->dockProblem(t + 1), "demo");
    // A demo working text likewise replaces the stage's own work text.
    model->dock()->setDemoWorking(QString("Researching"));
    EXPECT_EQ(model->agentWork(t + 1), "Researching");
}

TEST(PreviewModel, AskDemoSendsNothing)
{
    TempHome home;
    auto model = makeModel(false);
    // The ask demo enters recording with a scripted transcript, and finishing it moves the phase
    // to ending.
    model->showDockDemo("ask");
    EXPECT_EQ(model->askPhase(), AskPhase::recording);
    EXPECT_EQ(model->askTranscript(), "What did we decide about the release date for the Windows build?");
    EXPECT_EQ(model->agentWork(1765000000), "Listening to you");
    model->askFinish();
    EXPECT_EQ(model->askPhase(), AskPhase::ending);
    QFile log(home.mellowinHome() + "/asks.ndjson");
    // The test passes if the question log is missing or empty, which shows the demo wrote no
    // question.
    EXPECT_TRUE(!log.exists() || (log.open(QIODevice::ReadOnly) && log.readAll().isEmpty()));
}
