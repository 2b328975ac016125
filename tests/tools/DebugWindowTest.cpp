#include "tools/DebugWindow.h"
#include "core/AgentWatch.h"
#include "notebook/CardButton.h"
#include "notebook/NotebookLog.h"
#include "tools/DebugHost.h"
#include "tools/DebugRecords.h"
#include "tools/DebugView.h"

#include "TempHome.h"
#include "TestTools.h"

#include <QFile>
#include <QJsonArray>
#include <QLabel>
#include <QUuid>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

const QString otherCall = u"aaaaaaaa-0000-4000-8000-000000000001"_s;

// The rest of the program as the debug window sees it, over a temporary home.
class FakeHost : public DebugHost
{
public:
    explicit FakeHost(const QString &home)
        : log(home)
        , watch(home)
    { }
    NotebookLog *notebookLog() const override { return const_cast<NotebookLog *>(&log); }
    AgentWatch *agentWatch() const override { return const_cast<AgentWatch *>(&watch); }
    void heard(const QString &text) override { spoken << text; }
    void showDock() override { ++docks; }
    std::optional<QString> demoProblem() const override { return problem; }
    void setDemoProblem(const std::optional<QString> &p) override { problem = p; }
    void sendTestAsk(const QString &text) override { asks << text; }
    void showCardTuner() override { ++tuners; }

    NotebookLog log;
    AgentWatch watch;
    QStringList spoken;
    QStringList asks;
    std::optional<QString> problem;
    int docks = 0;
    int tuners = 0;
};

class DebugWindowTest : public ::testing::Test
{
protected:
    TempHome home;
    FakeHost host { home.mellowinHome() };
    DebugView view { &host };

    QLabel *titled(const QString &title)
    {
        for (QLabel *label : view.findChildren<QLabel *>()) {
            if (label->text() == title)
                return label;
        }
        return nullptr;
    }
    void run(const QString &title)
    {
        QLabel *label = titled(title);
        ASSERT_NE(label, nullptr) << title.toStdString();
        CardButton *button = label->parentWidget()->findChild<CardButton *>();
        ASSERT_NE(button, nullptr) << title.toStdString();
        button->click();
    }
    QList<QJsonObject> records(const QString &call = DebugRecords::demoCall())
    {
        return TestTools::jsonLines(home.mellowinHome() + "/calls/"_L1 + call + "/notebook.jsonl"_L1);
    }
    bool pointerExists() { return QFile::exists(home.mellowinHome() + "/calls/current"_L1); }
};

TEST_F(DebugWindowTest, FirstNotePointsTheNotebookAtTheDemoCallAndFillsTheDefaults)
{
    EXPECT_NE(titled(u"No log yet"_s), nullptr);
    run(u"A plain card"_s);

    EXPECT_EQ(home.read(u"calls/current"_s), "debug\n");
    EXPECT_EQ(host.log.call(), u"debug"_s);
    const auto written = records();
    ASSERT_EQ(written.size(), 1);
    const QJsonObject note = written.first();
    EXPECT_EQ(note.value("type"_L1), "note"_L1);
    EXPECT_EQ(note.value("title"_L1), "Postgres 17 is already on staging"_L1);
    const QString id = note.value("id"_L1).toString();
    EXPECT_FALSE(QUuid::fromString(id).isNull());
    EXPECT_EQ(id, id.toLower());
    for (const auto key : { "links"_L1, "sources"_L1, "actions"_L1 })
        EXPECT_EQ(note.value(key), QJsonArray()) << key.data();
    EXPECT_EQ(note.value("alert"_L1), false);
    EXPECT_TRUE(note.contains("at"_L1));
    EXPECT_EQ(host.docks, 1);
    EXPECT_NE(titled(home.mellowinHome().replace(home.home(), "~"_L1) + "/calls/debug/notebook.jsonl"_L1), nullptr);

    // The second note finds the call followed and leaves the pointer as it is.
    run(u"A serious issue"_s);
    EXPECT_EQ(records().size(), 2);
    EXPECT_EQ(records().last().value("alert"_L1), true);
    EXPECT_EQ(host.log.notes().size(), 2);
}

TEST_F(DebugWindowTest, AGivenIdIsReplacedAndGivenFieldsKept)
{
    const QJsonObject fields { { "id"_L1, u"given"_s }, { "title"_L1, u"T"_s }, { "links"_L1, QJsonArray { u"x"_s } } };
    ASSERT_TRUE(DebugRecords::post(host.log, DebugRecords::note(fields), 1000));
    const QJsonObject note = records().value(0);
    EXPECT_NE(note.value("id"_L1), "given"_L1);
    EXPECT_EQ(note.value("links"_L1), QJsonArray { u"x"_s });
    // A type among the fields wins; records other than notes get no defaults.
    const QJsonObject status = DebugRecords::prepared(DebugRecords::note({ { "type"_L1, u"status"_s } }), u"i"_s);
    EXPECT_EQ(status, QJsonObject({ { "type"_L1, u"status"_s } }));
}

TEST_F(DebugWindowTest, AFollowedCallKeepsThePointerAlone)
{
    // Followed through the pointer file, and pinned with no pointer at all.
    for (const bool pinned : { false, true }) {
        TempHome other;
        FakeHost followed(other.mellowinHome());
        if (pinned)
            followed.log.setPinned(otherCall);
        else
            other.write(u"calls/current"_s, otherCall.toUtf8());
        followed.log.poll();
        ASSERT_EQ(followed.log.call(), otherCall);
        DebugView otherView(&followed);
        for (QLabel *label : otherView.findChildren<QLabel *>()) {
            if (label->text() == "A plain card"_L1)
                label->parentWidget()->findChild<CardButton *>()->click();
        }
        const QString pointer = other.mellowinHome() + "/calls/current"_L1;
        EXPECT_EQ(QFile::exists(pointer), !pinned);
        if (!pinned) {
            EXPECT_EQ(other.read(u"calls/current"_s), otherCall.toUtf8());
        }
        EXPECT_EQ(
            TestTools::jsonLines(other.mellowinHome() + "/calls/"_L1 + otherCall + "/notebook.jsonl"_L1).size(), 1);
        EXPECT_FALSE(QFile::exists(other.mellowinHome() + "/calls/debug"_L1));
    }
}

TEST_F(DebugWindowTest, RevisingTakesTheLaterRunningNoteAndKeepsItsBody)
{
    run(u"Revise the running note"_s);
    EXPECT_FALSE(pointerExists()); // nothing to revise: nothing written

    run(u"A running note"_s);
    DebugRecords::post(host.log,
        DebugRecords::note({ { "title"_L1, u"Later"_s }, { "body"_L1, u"- one"_s }, { "running"_L1, true } }), 2000);
    run(u"A plain card"_s); // not running, so not the one revised
    const QString later = host.log.notes().at(1).id;
    run(u"Revise the running note"_s);
    const QJsonObject revise = records().last();
    EXPECT_EQ(revise.value("type"_L1), "revise"_L1);
    EXPECT_EQ(revise.value("note"_L1), later);
    const QString body = revise.value("body"_L1).toString();
    EXPECT_TRUE(body.startsWith("- one\n- "_L1)) << body.toStdString();
    EXPECT_EQ(host.log.note(later)->body, body);

    // Every pick is one of the three goals.
    for (int item = 0; item < 3; ++item)
        EXPECT_TRUE(DebugRecords::revision(host.log.notes(), item)->value("body"_L1).toString().contains(": "_L1));
}

TEST_F(DebugWindowTest, ChoosingAnOptionChoosesTheFirstAndDropsTheRest)
{
    run(u"Choose an option"_s);
    EXPECT_FALSE(pointerExists());

    DebugRecords::post(host.log,
        DebugRecords::note(
            { { "title"_L1, u"One"_s }, { "options"_L1, QJsonArray { QJsonObject { { "name"_L1, u"Only"_s } } } } }),
        1000);
    run(u"Choose an option"_s);
    const QJsonArray one = records().last().value("options"_L1).toArray();
    ASSERT_EQ(one.size(), 1);
    EXPECT_EQ(one.first().toObject().value("state"_L1), "chosen"_L1);
    EXPECT_EQ(host.log.notes().last().options.first().state, PadOption::State::Chosen);

    run(u"An options list"_s);
    run(u"Choose an option"_s);
    const QJsonArray two = records().last().value("options"_L1).toArray();
    ASSERT_EQ(two.size(), 2);
    EXPECT_EQ(two.at(0).toObject().value("name"_L1), "A list on the dock"_L1);
    EXPECT_EQ(two.at(0).toObject().value("pros"_L1), QJsonArray { u"one click away"_s });
    EXPECT_EQ(two.at(1).toObject().value("state"_L1), "dropped"_L1);
    EXPECT_EQ(two.at(1).toObject().value("cons"_L1), QJsonArray { u"takes a fifth of the screen"_s });
}

TEST_F(DebugWindowTest, ClearAndReadOutNeedSomethingToActOn)
{
    run(u"Clear the call's cards"_s);
    run(u"You read the last card out"_s);
    EXPECT_FALSE(pointerExists());
    EXPECT_FALSE(QFile::exists(home.mellowinHome() + "/calls/debug"_L1));
    EXPECT_EQ(host.docks, 0);
    EXPECT_TRUE(host.spoken.isEmpty());

    run(u"A card with more"_s);
    run(u"You read the last card out"_s);
    EXPECT_EQ(host.spoken, QStringList { u"so it says stripe retries for 72 h, not 24 h which is good to know"_s });
    run(u"Clear the call's cards"_s);
    EXPECT_EQ(records().last().value("type"_L1), "clear"_L1);
    EXPECT_EQ(host.docks, 1); // clearing does not show the dock
}

TEST_F(DebugWindowTest, ToggledTitlesFollowTheStatusAndTheProblem)
{
    run(u"Agent starts researching"_s);
    EXPECT_EQ(records().last().value("text"_L1), "Checking whether user count is up since last month"_L1);
    EXPECT_NE(titled(u"Agent stops researching"_s), nullptr);
    run(u"Agent stops researching"_s);
    EXPECT_EQ(records().last().value("text"_L1), ""_L1);
    EXPECT_NE(titled(u"Agent starts researching"_s), nullptr);

    const int docks = host.docks;
    run(u"Something goes wrong"_s);
    EXPECT_EQ(host.problem, DebugRecords::problemText());
    EXPECT_NE(titled(u"Clear the problem"_s), nullptr);
    EXPECT_EQ(host.docks, docks);
    run(u"Clear the problem"_s);
    EXPECT_EQ(host.problem, std::nullopt);
    // A problem set elsewhere shows once the window hears of it.
    host.problem = u"elsewhere"_s;
    view.refresh();
    EXPECT_NE(titled(u"Clear the problem"_s), nullptr);
}

TEST_F(DebugWindowTest, AgentRowsStagePhasesAndTheTestAskGoesOut)
{
    for (const auto &[phase, label] : BootState::steps()) {
        run(label);
        ASSERT_TRUE(host.watch.boot());
        EXPECT_EQ(host.watch.boot()->phase, phase);
    }
    run(u"Wrapping up"_s);
    EXPECT_EQ(host.watch.boot()->detail, "Updating your wiki"_L1);
    run(u"Error"_s);
    EXPECT_EQ(host.watch.boot()->phase, "error"_L1);
    EXPECT_EQ(host.watch.boot()->detail, "Claude exited before joining the call."_L1);
    run(u"Idle"_s);
    EXPECT_EQ(host.watch.boot(), std::nullopt);

    run(u"Send a test private ask"_s);
    EXPECT_EQ(host.asks, QStringList { DebugRecords::testAsk() });
    run(u"Open the Card Tuner"_s);
    EXPECT_EQ(host.tuners, 1);
    EXPECT_FALSE(pointerExists());
}

TEST(DebugRecords, TheBurstAndTheSamplesAreWholeNotes)
{
    for (int i = 0; i < DebugRecords::burstSize; ++i) {
        const QJsonObject note = DebugRecords::burst(i);
        EXPECT_EQ(note.value("type"_L1), "note"_L1);
        EXPECT_EQ(note.value("body"_L1).toString(), "Detail for: "_L1 + note.value("title"_L1).toString() + '.');
    }
    const auto samples = DebugRecords::samples();
    ASSERT_EQ(samples.size(), 7);
    for (const QJsonObject &sample : samples)
        EXPECT_FALSE(sample.value("title"_L1).toString().isEmpty());
    EXPECT_EQ(samples.at(5).value("running"_L1), true);
    EXPECT_EQ(samples.at(5).value("pinned"_L1), true);
}

TEST(DebugWindow, ASecondShowRaisesTheSameWindow)
{
    TempHome home;
    FakeHost host(home.mellowinHome());
    DebugWindow owner;
    owner.show(&host);
    QWidget *first = owner.window();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->windowTitle(), "Quarn Mellowin Debug"_L1);
    first->resize(500, 700);
    first->close();
    owner.show(&host);
    EXPECT_EQ(owner.window(), first);
    EXPECT_TRUE(first->isVisible());
    EXPECT_EQ(first->size(), QSize(500, 700));
}

}
