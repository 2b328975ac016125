#include "app/PreviewModel.h"
#include "app/Dock.h"
#include "ask/DeviceAskEngine.h"
#include "ask/PrivateAsk.h"
#include "call/TranscriptWindow.h"
#include "core/IsoTime.h"
#include "notebook/CardDeck.h"
#include "notebook/NotebookLog.h"
#include "platform/Desktop.h"

#include "TempHome.h"

#include <QDateTime>
#include <QFile>
#include <QSignalSpy>
#include <QThread>
#include <QWidget>

#include <gtest/gtest.h>

namespace {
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
    bool open(const QUrl &) override { return true; }
};

std::unique_ptr<PreviewModel> makeModel(bool live)
{
    return std::make_unique<PreviewModel>(
        live, PreviewModel::Options { false }, std::make_unique<NullClipboard>(), std::make_unique<NullOpener>());
}

MicInput *micOf(const PreviewModel &model)
{
    return qobject_cast<DeviceAskEngine *>(model.privateAsk()->engine())->mic();
}

QByteArray noteLine(const QString &id, const QString &title)
{
    const qint64 at = QDateTime::currentMSecsSinceEpoch();
    return QStringLiteral(R"({"at":%1,"id":"%2","title":"%3","type":"note"})"
                          "\n")
        .arg(at)
        .arg(id, title)
        .toUtf8();
}

void append(const TempHome &home, const QString &call, const QByteArray &line)
{
    QFile file(home.mellowinHome() + "/calls/" + call + "/notebook.jsonl");
    ASSERT_TRUE(file.open(QIODevice::Append));
    file.write(line);
}
}

TEST(PreviewModel, NotesBecomeCardsOnlyWhenTheyMay)
{
    for (const bool live : { false, true }) {
        for (const bool onCall : { false, true }) {
            TempHome home;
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

TEST(PreviewModel, TwoVariantsPinTheSmallerCallAndTheLastEndClearsCards)
{
    TempHome home;
    home.write("calls/" + callA + "/notebook.jsonl", "");
    home.write("calls/" + callB + "/notebook.jsonl", "");
    auto model = makeModel(true);
    QSignalSpy callsSpy(model.get(), &PreviewModel::callsChanged);
    QSignalSpy endedSpy(model.get(), &PreviewModel::lastCallEnded);

    model->setCalls({ { "staging", callB }, { "prod", callA } });
    EXPECT_EQ(model->notebookLog()->pinned(), callA);
    EXPECT_TRUE(model->dock()->isShown());
    EXPECT_TRUE(micOf(*model)->isWarm());

    append(home, callA, noteLine("n1", "Card"));
    model->notebookLog()->poll();
    ASSERT_TRUE(model->cards()->live().contains("n1"));

    // The same value again: the hand-over runs (the dock forgets a dismissed problem), observers hear nothing.
    model->dock()->problemDismissed = true;
    model->setCalls(model->calls());
    EXPECT_FALSE(model->dock()->problemDismissed);
    EXPECT_EQ(callsSpy.count(), 1);

    model->setCalls({ { "staging", callB } });
    EXPECT_EQ(model->notebookLog()->pinned(), callB);
    EXPECT_EQ(endedSpy.count(), 0);

    model->transcript()->show(false);
    ASSERT_TRUE(model->transcript()->window()->isVisible());
    model->setCalls({});
    EXPECT_FALSE(model->transcript()->window()->isVisible());
    EXPECT_TRUE(model->cards()->live().isEmpty());
    EXPECT_TRUE(model->cards()->order().isEmpty());
    EXPECT_EQ(endedSpy.count(), 1);
    EXPECT_FALSE(model->dock()->isShown());
    EXPECT_FALSE(micOf(*model)->isWarm());
    EXPECT_EQ(model->notebookLog()->pinned(), callB); // the pin stays on the ended call
}

TEST(PreviewModel, PeekRule)
{
    TempHome home;
    auto model = makeModel(true);
    model->setCalls({ { "prod", callA } });
    auto line = [](qint64 id, double at, const QString &text) { return SpokenLine { id, "Ana", text, at }; };

    model->addToPeek(callA, line(1, 1000, "one"));
    model->addToPeek(callA, line(1, 1001, "same id, other text"));
    model->addToPeek(callB, line(2, 1002, "a call nobody follows"));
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
    home.write("calls/not-a-uuid/notebook.jsonl", "");
    home.write("calls/cccccccc-0000-4000-8000-000000000003/other.txt", "");
    EXPECT_EQ(PreviewModel::lastCall(), std::nullopt);

    // Made one after the other: the later folder is the newer call.
    home.write("calls/" + callA + "/notebook.jsonl", "");
    QThread::msleep(20);
    home.write("calls/" + callB + "/notebook.jsonl", "");
    EXPECT_EQ(PreviewModel::lastCall(), callB);
    EXPECT_LT(PreviewModel::logDate(callA), PreviewModel::logDate(callB));
    EXPECT_EQ(PreviewModel::logDate("missing"), IsoTime::distantPast);
}

TEST(PreviewModel, AgentStateTable)
{
    struct Case
    {
        bool missing;
        std::optional<QString> phase;
        double age;
        AgentState state;
    };
    const Case cases[] = {
        { true, QString("listening"), 0, AgentState::problem },
        { false, std::nullopt, 0, AgentState::idle },
        { false, QString("connecting"), 599, AgentState::booting },
        { false, QString("connecting"), 600, AgentState::idle },
        { false, QString("listening"), 5000, AgentState::listening },
        { false, QString("error"), 59, AgentState::problem },
        { false, QString("error"), 60, AgentState::idle },
        { false, QString("done"), 1, AgentState::idle },
    };
    for (const auto &c : cases)
        EXPECT_EQ(PreviewModel::agentStateFor(c.missing, c.phase, 1000, 1000 + c.age), c.state)
            << c.phase.value_or("none").toStdString() << " " << c.age;
}
