/*
 * Tests the debug window, whose buttons are each found by the label that titles them and clicked
 * through the CardButton beside it. A button writes records into a call's notebook log, moves the
 * agent watch through its boot phases, or calls into the host. FakeHost wraps a real NotebookLog
 * and AgentWatch over a temporary home and records or counts every other host call. The tests then
 * read back the notebook.jsonl lines and the calls/current pointer file. The first note written
 * while no call is followed points the notebook at the "debug" call by writing that pointer.
 */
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
#include <QFontInfo>
#include <QJsonArray>
#include <QLabel>
#include <QUuid>

#include <gtest/gtest.h>

namespace {

// A call id other than the demo call, in lower-case UUID form, used to follow or pin some call
// other than "debug".
const QString otherCall = QStringLiteral("aaaaaaaa-0000-4000-8000-000000000001");

// The rest of the program as the debug window sees it, over a temporary home.
class FakeHost : public DebugHost
{
public:
    // The log and the watch both work over the same temporary home.
    explicit FakeHost(const QString &home)
        : log(home)
        , watch(home)
    { }
    // The interface's accessors are const but hand out objects the window changes, hence the
    // const_cast.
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

// Members are built in order: home first, then the host over it, then the view over the host.
class DebugWindowTest : public ::testing::Test
{
protected:
    TempHome home;
    FakeHost host { home.mellowinHome() };
    DebugView view { &host };

    // The first label whose text equals the title exactly, or null.
    QLabel *titled(const QString &title)
    {
        for (QLabel *label : view.findChildren<QLabel *>()) {
            if (label->text() == title)
                return label;
        }
        return nullptr;
    }
    // ASSERT inside a void helper returns only from the helper, so the calling test keeps running
    // after a missing button.
    void run(const QString &title)
    {
        QLabel *label = titled(title);
        ASSERT_NE(label, nullptr) << title.toStdString();
        CardButton *button = label->parentWidget()->findChild<CardButton *>();
        ASSERT_NE(button, nullptr) << title.toStdString();
        button->click();
    }
    // The JSON lines of a call's notebook, the demo call by default.
    QList<QJsonObject> records(const QString &call = DebugRecords::demoCall())
    {
        return TestTools::jsonLines(
            home.mellowinHome() + QLatin1String("/calls/") + call + QLatin1String("/notebook.jsonl"));
    }
    bool pointerExists() { return QFile::exists(home.mellowinHome() + QLatin1String("/calls/current")); }
};

TEST_F(DebugWindowTest, FirstNotePointsTheNotebookAtTheDemoCallAndFillsTheDefaults)
{
    EXPECT_NE(titled(QStringLiteral("No log yet")), nullptr);
    run(QStringLiteral("A plain card"));

    // No call was followed, so the first note writes the pointer, naming "debug" with a trailing
    // newline.
    EXPECT_EQ(home.read(QStringLiteral("calls/current")), "debug\n");
    EXPECT_EQ(host.log.call(), QStringLiteral("debug"));
    const auto written = records();
    ASSERT_EQ(written.size(), 1);
    const QJsonObject note = written.first();
    EXPECT_EQ(note.value(QLatin1String("type")), QLatin1String("note"));
    EXPECT_EQ(note.value(QLatin1String("title")), QLatin1String("Postgres 17 is already on staging"));
    const QString id = note.value(QLatin1String("id")).toString();
    // Each note gets a fresh UUID in lower case. The next test shows a given id is replaced too.
    EXPECT_FALSE(QUuid::fromString(id).isNull());
    EXPECT_EQ(id, id.toLower());
    // A note posted without these fields gets empty arrays and no alert.
    for (const auto key : { QLatin1String("links"), QLatin1String("sources"), QLatin1String("actions") })
        EXPECT_EQ(note.value(key), QJsonArray()) << key.data();
    EXPECT_EQ(note.value(QLatin1String("alert")), false);
    EXPECT_TRUE(note.contains(QLatin1String("at")));
    EXPECT_EQ(host.docks, 1);
    // The log path is shown with the home directory written as "~".
    EXPECT_NE(titled(home.mellowinHome().replace(home.home(), QLatin1String("~"))
                  + QLatin1String("/calls/debug/notebook.jsonl")),
        nullptr);

    // The second note finds the call followed and leaves the pointer as it is.
    run(QStringLiteral("A serious issue"));
    // The second note joins the same call, and the log now holds both notes.
    EXPECT_EQ(records().size(), 2);
    EXPECT_EQ(records().last().value(QLatin1String("alert")), true);
    EXPECT_EQ(host.log.notes().size(), 2);
}

TEST_F(DebugWindowTest, AGivenIdIsReplacedAndGivenFieldsKept)
{
    const QJsonObject fields { { QLatin1String("id"), QStringLiteral("given") },
        { QLatin1String("title"), QStringLiteral("T") },
        { QLatin1String("links"), QJsonArray { QStringLiteral("x") } } };
    ASSERT_TRUE(DebugRecords::post(host.log, DebugRecords::note(fields), 1000));
    const QJsonObject note = records().value(0);
    EXPECT_NE(note.value(QLatin1String("id")), QLatin1String("given"));
    EXPECT_EQ(note.value(QLatin1String("links")), QJsonArray { QStringLiteral("x") });
    // A type among the fields wins; records other than notes get no defaults.
    const QJsonObject status = DebugRecords::prepared(
        DebugRecords::note({ { QLatin1String("type"), QStringLiteral("status") } }), QStringLiteral("i"));
    // Nothing is added, not even an id, because the record is not a note.
    EXPECT_EQ(status, QJsonObject({ { QLatin1String("type"), QStringLiteral("status") } }));
}

TEST_F(DebugWindowTest, AFollowedCallKeepsThePointerAlone)
{
    // Followed through the pointer file, and pinned with no pointer at all.
    for (const bool pinned : { false, true }) {
        TempHome other;
        FakeHost followed(other.mellowinHome());
        // Pinned: the call is fixed with no pointer file. Followed: the pointer file names it,
        // written without a newline.
        if (pinned)
            followed.log.setPinned(otherCall);
        else
            other.write(QStringLiteral("calls/current"), otherCall.toUtf8());
        followed.log.poll();
        ASSERT_EQ(followed.log.call(), otherCall);
        DebugView otherView(&followed);
        for (QLabel *label : otherView.findChildren<QLabel *>()) {
            if (label->text() == QLatin1String("A plain card"))
                label->parentWidget()->findChild<CardButton *>()->click();
        }
        const QString pointer = other.mellowinHome() + QLatin1String("/calls/current");
        // The pointer stays exactly as it was when followed, and is never created when pinned. No
        // "debug" call appears either way.
        EXPECT_EQ(QFile::exists(pointer), !pinned);
        if (!pinned) {
            EXPECT_EQ(other.read(QStringLiteral("calls/current")), otherCall.toUtf8());
        }
        EXPECT_EQ(TestTools::jsonLines(
                      other.mellowinHome() + QLatin1String("/calls/") + otherCall + QLatin1String("/notebook.jsonl"))
                      .size(),
            1);
        EXPECT_FALSE(QFile::exists(other.mellowinHome() + QLatin1String("/calls/debug")));
    }
}

TEST_F(DebugWindowTest, RevisingTakesTheLaterRunningNoteAndKeepsItsBody)
{
    run(QStringLiteral("Revise the running note"));
    // With no running note there is nothing to revise, so not even the pointer is written.
    EXPECT_FALSE(pointerExists()); // nothing to revise: nothing written

    run(QStringLiteral("A running note"));
    DebugRecords::post(host.log,
        DebugRecords::note({ { QLatin1String("title"), QStringLiteral("Later") },
            { QLatin1String("body"), QStringLiteral("- one") }, { QLatin1String("running"), true } }),
        2000);
    run(QStringLiteral("A plain card")); // not running, so not the one revised
    // Notes are in posting order: the running note, "Later", then the plain card, so index 1 is
    // the later running note.
    const QString later = host.log.notes().at(1).id;
    run(QStringLiteral("Revise the running note"));
    const QJsonObject revise = records().last();
    EXPECT_EQ(revise.value(QLatin1String("type")), QLatin1String("revise"));
    EXPECT_EQ(revise.value(QLatin1String("note")), later);
    const QString body = revise.value(QLatin1String("body")).toString();
    // The revised body keeps the old "- one" line and adds a new "- " item below it, and the log's
    // note takes the same body.
    EXPECT_TRUE(body.startsWith(QLatin1String("- one\n- "))) << body.toStdString();
    EXPECT_EQ(host.log.note(later)->body, body);

    // Every pick is one of the three goals.
    for (int item = 0; item < 3; ++item)
        EXPECT_TRUE(DebugRecords::revision(host.log.notes(), item)
                        ->value(QLatin1String("body"))
                        .toString()
                        .contains(QLatin1String(": ")));
}

TEST_F(DebugWindowTest, ChoosingAnOptionChoosesTheFirstAndDropsTheRest)
{
    run(QStringLiteral("Choose an option"));
    // With no note that has options, choosing writes nothing.
    EXPECT_FALSE(pointerExists());

    DebugRecords::post(host.log,
        DebugRecords::note({ { QLatin1String("title"), QStringLiteral("One") },
            { QLatin1String("options"),
                QJsonArray { QJsonObject { { QLatin1String("name"), QStringLiteral("Only") } } } } }),
        1000);
    run(QStringLiteral("Choose an option"));
    const QJsonArray one = records().last().value(QLatin1String("options")).toArray();
    ASSERT_EQ(one.size(), 1);
    EXPECT_EQ(one.first().toObject().value(QLatin1String("state")), QLatin1String("chosen"));
    EXPECT_EQ(host.log.notes().last().options.first().state, PadOption::State::chosen);

    // The options list posts a note with two options. Choosing marks the first chosen and the
    // second dropped, and keeps their names, pros and cons.
    run(QStringLiteral("An options list"));
    run(QStringLiteral("Choose an option"));
    const QJsonArray two = records().last().value(QLatin1String("options")).toArray();
    ASSERT_EQ(two.size(), 2);
    EXPECT_EQ(two.at(0).toObject().value(QLatin1String("name")), QLatin1String("A list on the dock"));
    EXPECT_EQ(two.at(0).toObject().value(QLatin1String("pros")), QJsonArray { QStringLiteral("one click away") });
    EXPECT_EQ(two.at(1).toObject().value(QLatin1String("state")), QLatin1String("dropped"));
    EXPECT_EQ(two.at(1).toObject().value(QLatin1String("cons")),
        QJsonArray { QStringLiteral("takes a fifth of the screen") });
}

TEST_F(DebugWindowTest, ClearAndReadOutNeedSomethingToActOn)
{
    // Neither action has a card to act on, so nothing is written, no dock shows and nothing is
    // spoken.
    run(QStringLiteral("Clear the call's cards"));
    run(QStringLiteral("You read the last card out"));
    EXPECT_FALSE(pointerExists());
    EXPECT_FALSE(QFile::exists(home.mellowinHome() + QLatin1String("/calls/debug")));
    EXPECT_EQ(host.docks, 0);
    EXPECT_TRUE(host.spoken.isEmpty());

    run(QStringLiteral("A card with more"));
    run(QStringLiteral("You read the last card out"));
    // Reading out hands the last card's spoken text to the host as if it were heard.
    EXPECT_EQ(host.spoken,
        QStringList { QStringLiteral("so it says stripe retries for 72 h, not 24 h which is good to know") });
    run(QStringLiteral("Clear the call's cards"));
    EXPECT_EQ(records().last().value(QLatin1String("type")), QLatin1String("clear"));
    EXPECT_EQ(host.docks, 1); // clearing does not show the dock
}

TEST_F(DebugWindowTest, ToggledTitlesFollowTheStatusAndTheProblem)
{
    run(QStringLiteral("Agent starts researching"));
    EXPECT_EQ(records().last().value(QLatin1String("text")),
        QLatin1String("Checking whether user count is up since last month"));
    EXPECT_NE(titled(QStringLiteral("Agent stops researching")), nullptr);
    run(QStringLiteral("Agent stops researching"));
    EXPECT_EQ(records().last().value(QLatin1String("text")), QLatin1String(""));
    EXPECT_NE(titled(QStringLiteral("Agent starts researching")), nullptr);

    // The dock count is taken first to show that raising a problem does not show the dock.
    const int docks = host.docks;
    run(QStringLiteral("Something goes wrong"));
    EXPECT_EQ(host.problem, DebugRecords::problemText());
    EXPECT_NE(titled(QStringLiteral("Clear the problem")), nullptr);
    EXPECT_EQ(host.docks, docks);
    run(QStringLiteral("Clear the problem"));
    EXPECT_EQ(host.problem, std::nullopt);
    // A problem set elsewhere shows once the window hears of it.
    host.problem = QStringLiteral("elsewhere");
    // refresh re-reads the host, so the title changes without any button being pressed.
    view.refresh();
    EXPECT_NE(titled(QStringLiteral("Clear the problem")), nullptr);
}

TEST_F(DebugWindowTest, AgentRowsStagePhasesAndTheTestAskGoesOut)
{
    const auto subtitled = [this](const QString &text) {
        const QList<QLabel *> labels = view.findChildren<QLabel *>();
        return std::any_of(labels.cbegin(), labels.cend(), [&](const QLabel *l) { return l->text() == text; });
    };
    // Each boot step's button sets the watch to that phase, and each subtitle shows the phase as
    // written.
    for (const auto &[phase, label] : BootState::steps()) {
        // The subtitle names the phase as written, its "·" and all.
        EXPECT_TRUE(subtitled(QStringLiteral("phase · ") + phase)) << phase.toStdString();
        run(label);
        ASSERT_TRUE(host.watch.boot());
        EXPECT_EQ(host.watch.boot()->phase, phase);
    }
    run(QStringLiteral("Wrapping up"));
    EXPECT_EQ(host.watch.boot()->detail, QLatin1String("Updating your wiki"));
    run(QStringLiteral("Error"));
    EXPECT_EQ(host.watch.boot()->phase, QLatin1String("error"));
    EXPECT_EQ(host.watch.boot()->detail, QLatin1String("Claude exited before joining the call."));
    // Idle clears the boot state entirely, rather than setting an idle phase.
    run(QStringLiteral("Idle"));
    EXPECT_EQ(host.watch.boot(), std::nullopt);

    run(QStringLiteral("Send a test private ask"));
    EXPECT_EQ(host.asks, QStringList { DebugRecords::testAsk() });
    run(QStringLiteral("Open the Card Tuner"));
    EXPECT_EQ(host.tuners, 1);
    // Host-only actions never touch the notebook, so no pointer is written.
    EXPECT_FALSE(pointerExists());
}

TEST(DebugRecords, TheBurstAndTheSamplesAreWholeNotes)
{
    // Each burst note's body is "Detail for: " followed by its title and a full stop.
    for (int i = 0; i < DebugRecords::burstSize; ++i) {
        const QJsonObject note = DebugRecords::burst(i);
        EXPECT_EQ(note.value(QLatin1String("type")), QLatin1String("note"));
        EXPECT_EQ(note.value(QLatin1String("body")).toString(),
            QLatin1String("Detail for: ") + note.value(QLatin1String("title")).toString() + '.');
    }
    const auto samples = DebugRecords::samples();
    ASSERT_EQ(samples.size(), 7);
    for (const QJsonObject &sample : samples)
        EXPECT_FALSE(sample.value(QLatin1String("title")).toString().isEmpty());
    // The sixth sample is both running and pinned.
    EXPECT_EQ(samples.at(5).value(QLatin1String("running")), true);
    EXPECT_EQ(samples.at(5).value(QLatin1String("pinned")), true);
}

TEST(DebugWindow, ASecondShowRaisesTheSameWindow)
{
    TempHome home;
    FakeHost host(home.mellowinHome());
    DebugWindow owner;
    owner.show(&host);
    QWidget *first = owner.window();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->windowTitle(), QLatin1String("Quarn Mellowin Debug"));
    // The size set before closing survives the second show, because the same window is raised
    // again.
    first->resize(500, 700);
    first->close();
    owner.show(&host);
    EXPECT_EQ(owner.window(), first);
    EXPECT_TRUE(first->isVisible());
    EXPECT_EQ(first->size(), QSize(500, 700));
}

}

TEST_F(DebugWindowTest, TypeIsSizedInPixelsAsEverywhereElse)
{
    // A point size would grow with the screen's dots per inch (12 pt is 16 px at 96 dpi) and wrap the subtitles.
    const std::pair<const char *, int> sizes[] = {
        { "Open the Card Tuner", 12 },
        { "Every kind of card, and sliders for how they look", 11 },
    };
    // QFontInfo gives the pixel size actually resolved: 12 for the titles and 11 for the
    // subtitles.
    for (const auto &[text, pixels] : sizes) {
        QLabel *label = titled(QString::fromUtf8(text));
        ASSERT_NE(label, nullptr) << text;
        EXPECT_EQ(QFontInfo(label->font()).pixelSize(), pixels) << text;
    }
}
