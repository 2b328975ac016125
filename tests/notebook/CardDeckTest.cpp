/*
 * Exercises CardDeck, which keeps the cards of the followed notebook: their order, a clock per
 * card (shownAt, held, pausedAt), pins, hover and engagement. It also checks what shown(now) and
 * newestFading(now) return. The fixture makes a temporary home with a current call and polls a
 * NotebookLog onto it. It then builds a deck over that log and a CardStyle. Helpers append note
 * records to the log and announce them to the deck through arrived(). Every test passes explicit
 * times, so all clock arithmetic can be checked exactly.
 */
#include "notebook/CardDeck.h"

#include "notebook/CardStyle.h"
#include "notebook/NotebookLog.h"

#include "TempHome.h"

#include <QJsonArray>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

namespace {

// Flags that choose which optional keys add() writes into the note record; each flag sets one key,
// and options adds a single option.
struct Kind
{
    bool alert = false;
    bool running = false;
    bool options = false;
    bool agentPinned = false;
};

class CardDeckTest : public ::testing::Test
{
protected:
    // The call is followed and polled before the deck exists, so the deck starts on a log that
    // already reports call-a; the ASSERT stops the test if the poll did not pick it up.
    void SetUp() override
    {
        follow(QStringLiteral("call-a"));
        log = std::make_unique<NotebookLog>(home.mellowinHome());
        log->poll();
        ASSERT_EQ(log->call(), QStringLiteral("call-a"));
        deck = std::make_unique<CardDeck>(log.get(), nullptr, &style);
    }

    // Creates the call's empty notebook before calls/current names the call; the trailing newline
    // is part of the pointer file's text.
    void follow(const QString &call)
    {
        home.write(QStringLiteral("calls/%1/notebook.jsonl").arg(call), {});
        home.write(QStringLiteral("calls/current"), call.toUtf8() + '\n');
    }

    // Adds a note record to the followed notebook and returns the note as the log holds it.
    PadNote add(const QString &id, Kind kind = {})
    {
        QJsonObject record { { "type", "note" }, { "id", id }, { "title", "Title " + id } };
        if (kind.alert)
            record.insert("alert", true);
        if (kind.running)
            record.insert("running", true);
        if (kind.options)
            record.insert("options", QJsonArray { QJsonObject { { "name", "Option" } } });
        if (kind.agentPinned)
            record.insert("pinned", true);
        // EXPECT rather than ASSERT, so a failed append still lets the helper return a value.
        EXPECT_TRUE(log->append(record, 1000));
        const std::optional<PadNote> note = log->note(id);
        EXPECT_TRUE(note.has_value()) << qPrintable(id);
        // Falls back to a default PadNote when the lookup fails, so the calling test keeps running
        // and reports the failure itself.
        return note.value_or(PadNote {});
    }

    // The note goes into the log first and is only then announced to the deck at the test's own
    // time.
    PadNote arrive(const QString &id, double now, Kind kind = {})
    {
        const PadNote note = add(id, kind);
        deck->arrived(note, now);
        return note;
    }

    // Reduces shown(now) to ids in the order the deck draws them, so tests can compare whole
    // lists.
    QStringList shownIds(double now)
    {
        QStringList ids;
        for (const PadNote &note : deck->shown(now))
            ids.append(note.id);
        return ids;
    }

    // Every other style value goes back to its default, because a default-constructed
    // CardStyleValues replaces the whole set.
    void setStyle(double lifetime, double maxShown)
    {
        CardStyleValues v;
        v.lifetime = lifetime;
        v.maxShown = maxShown;
        style.setV(v);
    }

    // Members are built in declaration order, so home exists before style reads its path. They are
    // destroyed in reverse, so deck goes before the log it points to.
    TempHome home;
    CardStyle style { home.mellowinHome() + QStringLiteral("/card-style.json") };
    std::unique_ptr<NotebookLog> log;
    std::unique_ptr<CardDeck> deck;
};

// Notes 1 to 4 arrive at 101 to 104, and the default style draws three fading cards, newest first.
// Closing 4 frees a place for 1. At 131 note 1 is 30 old and drops out, while 2 is only 29.
TEST_F(CardDeckTest, NewestFadingCardsFirstAndAReturnAfterClosing)
{
    for (int i = 1; i <= 4; ++i)
        arrive(QString::number(i), 100 + i);
    EXPECT_EQ(shownIds(104.5), (QStringList { "4", "3", "2" }));
    EXPECT_EQ(deck->newestFading(104.5)->id, "4");
    deck->close("4");
    EXPECT_EQ(shownIds(105), (QStringList { "3", "2", "1" }));
    // Note 1 ran out meanwhile: it is no longer drawn.
    EXPECT_EQ(shownIds(131), (QStringList { "3", "2" }));
    EXPECT_EQ(deck->order(), (QStringList { "1", "2", "3" })) << "ageing removes nothing";
}

// A card is drawn only while its age is below the lifetime: 29.9 is drawn, and exactly 30 is not.
TEST_F(CardDeckTest, LifetimeIsStrict)
{
    arrive("a", 0);
    EXPECT_EQ(shownIds(29.9), QStringList { "a" });
    EXPECT_EQ(shownIds(30.0), QStringList {});
}

// Hovering at 10 freezes the age at 10. Leaving at 70 adds the 60 paused units to held and clears
// pausedAt. At 75 the age is 75 - 0 - 60 = 15, and the card lasts until 30 + 60 = 90.
TEST_F(CardDeckTest, HoverPausesTheClock)
{
    arrive("a", 0);
    deck->setHovered(QString("a"), 10);
    EXPECT_EQ(deck->age("a", 70), 10);
    EXPECT_EQ(shownIds(70), QStringList { "a" });
    deck->setHovered(std::nullopt, 70);
    EXPECT_EQ(deck->live().value("a").held, 60);
    EXPECT_FALSE(deck->live().value("a").pausedAt);
    EXPECT_EQ(deck->age("a", 75), 15) << "continues where it stopped";
    EXPECT_EQ(shownIds(89.9), QStringList { "a" });
    EXPECT_EQ(shownIds(90), QStringList {});
}

// Hovering b resumes a, so a was paused only from 5 to 8: its age at 20 is 20 - 3 = 17. b has been
// paused since 8.
TEST_F(CardDeckTest, MovingBetweenCardsResumesOneAndPausesTheOther)
{
    arrive("a", 0);
    arrive("b", 0);
    deck->setHovered(QString("a"), 5);
    deck->setHovered(QString("b"), 8);
    EXPECT_EQ(deck->age("a", 20), 17);
    EXPECT_EQ(deck->age("b", 20), 8);
}

// Engagement keeps the pause alive after the hover leaves, and pausedAt keeps the hover's start of
// 5. Releasing at 100 adds 95 to held, so the age at 101 is 101 - 95 = 6.
TEST_F(CardDeckTest, EngagedOutlastsHover)
{
    arrive("a", 0);
    deck->setHovered(QString("a"), 5);
    deck->setEngaged("a", true, 6);
    deck->setHovered(std::nullopt, 7);
    EXPECT_EQ(deck->live().value("a").pausedAt, 5.0) << "the pause that began on hover keeps its start";
    EXPECT_EQ(deck->age("a", 100), 5);
    deck->setEngaged("a", false, 100);
    EXPECT_EQ(deck->age("a", 101), 6);
}

// togglePin never pins an alert. shown() puts alerts first, in arrival order, then kept cards,
// then fading ones. Alerts and pinned cards stay drawn at any age and even when maxShown is 0.
TEST_F(CardDeckTest, AlertsAreNeverPinnedAndComeFirst)
{
    arrive("pinned", 0, { .running = true });
    arrive("alert1", 1, { .alert = true });
    arrive("fading", 2);
    arrive("alert2", 3, { .alert = true });
    const PadNote alert = *log->note("alert1");
    EXPECT_FALSE(deck->isPinned(alert));
    deck->togglePin("alert1", 4);
    EXPECT_FALSE(deck->isPinned(alert));
    EXPECT_EQ(shownIds(5), (QStringList { "alert1", "alert2", "pinned", "fading" }));
    EXPECT_EQ(shownIds(500), (QStringList { "alert1", "alert2", "pinned" })) << "kept cards never age out";
    EXPECT_EQ(deck->newestFading(5)->id, "fading");
    EXPECT_FALSE(deck->newestFading(500));
    setStyle(30, 0);
    EXPECT_EQ(shownIds(5), (QStringList { "alert1", "alert2", "pinned" }));
    EXPECT_FALSE(deck->newestFading(5)) << "no fading card is shown at all";
}

// Running notes, notes with options and agent-pinned notes start pinned. Toggling one stores
// pinned = false in its live entry and restarts its clock at 100, so it fades by 130. Toggling a
// plain card keeps it indefinitely.
TEST_F(CardDeckTest, DefaultPinsAndTogglingThem)
{
    const PadNote running = arrive("running", 0, { .running = true });
    const PadNote options = arrive("options", 0, { .options = true });
    const PadNote agent = arrive("agent", 0, { .agentPinned = true });
    const PadNote plain = arrive("plain", 0);
    for (const PadNote &note : { running, options, agent }) {
        EXPECT_TRUE(deck->defaultPinned(note)) << qPrintable(note.id);
        EXPECT_TRUE(deck->isPinned(note)) << qPrintable(note.id);
    }
    EXPECT_FALSE(deck->defaultPinned(plain));

    deck->togglePin("running", 100);
    const CardDeck::Live live = deck->live().value("running");
    EXPECT_EQ(live.pinned, false);
    EXPECT_EQ(live.shownAt, 100);
    EXPECT_FALSE(deck->isPinned(running));
    EXPECT_TRUE(shownIds(129.9).contains("running"));
    EXPECT_FALSE(shownIds(130).contains("running"));

    deck->togglePin("plain", 100);
    EXPECT_TRUE(deck->isPinned(plain));
    EXPECT_TRUE(shownIds(1000).contains("plain"));
}

// b is only added to the log, never announced, so it draws no card. Once b carries the agent pin,
// a stops counting as pinned. Its clock has run since 0, so at 100 it is already past its
// lifetime.
TEST_F(CardDeckTest, AgentPinMovingAwayMakesTheCardFadeAtOnce)
{
    arrive("a", 0, { .agentPinned = true });
    EXPECT_EQ(shownIds(100), QStringList { "a" });
    add("b", { .agentPinned = true });
    EXPECT_EQ(shownIds(100), QStringList {}) << "older than its lifetime";
}

// Toggling while hovered restarts the clock paused at its start, so the age stays 0. The second
// toggle at 50 restarts it again, and leaving at 60 holds 10. The age at 61 is then 61 - 50 - 10 =
// 1.
TEST_F(CardDeckTest, TogglePinWhileHoveredRestartsFromZero)
{
    arrive("a", 0);
    deck->setHovered(QString("a"), 10);
    deck->togglePin("a", 20);
    const CardDeck::Live live = deck->live().value("a");
    EXPECT_EQ(live.shownAt, 20);
    EXPECT_EQ(live.pausedAt, 20.0);
    EXPECT_EQ(live.held, 0);
    EXPECT_EQ(deck->age("a", 50), 0);
    deck->togglePin("a", 50);
    deck->setHovered(std::nullopt, 60);
    EXPECT_EQ(deck->age("a", 61), 1);
}

// A repeated arrived() keeps the card's place and clock. reshow() moves the card to the end and
// replaces its live entry with fresh(40), which drops the pin set at 21. At 41, b (arrived at 1)
// has aged out and only a is drawn.
TEST_F(CardDeckTest, ArrivedKeepsAndReshowRestarts)
{
    const PadNote a = arrive("a", 0);
    arrive("b", 1);
    deck->arrived(a, 20);
    EXPECT_EQ(deck->order(), (QStringList { "a", "b" }));
    EXPECT_EQ(deck->live().value("a").shownAt, 0);
    deck->togglePin("a", 21);
    deck->reshow("a", 40);
    EXPECT_EQ(deck->order(), (QStringList { "b", "a" }));
    EXPECT_EQ(deck->live().value("a"), CardDeck::Live::fresh(40));
    EXPECT_EQ(shownIds(41), QStringList { "a" });
}

// With takesArrivals on, polling the log alone fills the deck. The notebook is swapped through a
// .new file, remove and rename rather than rewritten in place.
TEST_F(CardDeckTest, AReplacedNotebookBringsBackOnlyTheCardsItLacks)
{
    deck->setTakesArrivals(true);
    const QString path = home.mellowinHome() + QStringLiteral("/calls/call-a/notebook.jsonl");
    auto write = [&](const QByteArray &ids) {
        QByteArray text;
        for (const char id : ids)
            text += R"({"type":"note","id":")" + QByteArray(1, id) + R"(","title":"T"})" + '\n';
        QFile file(path + QStringLiteral(".new"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(text), text.size());
        file.close();
        ASSERT_TRUE(QFile::remove(path));
        ASSERT_TRUE(QFile::rename(path + QStringLiteral(".new"), path));
    };
    write("abc");
    log->poll();
    ASSERT_EQ(deck->order(), (QStringList { "a", "b", "c" }));
    const CardDeck::Live a = deck->live().value("a");
    deck->close("b");

    // The new file has no c. c still stays, a keeps its clock, and only b, which had been closed,
    // comes back at the end.
    write("ab");
    log->poll();
    EXPECT_EQ(deck->order(), (QStringList { "a", "c", "b" })) << "b is back, a and c are not doubled";
    EXPECT_EQ(deck->live().value("a"), a) << "a shown card keeps its clock";
    EXPECT_TRUE(deck->live().contains("b"));
}

// After switching to call-b, the old card and its hover are gone, and only the new arrival is in
// the deck.
TEST_F(CardDeckTest, ACallSwitchClearsTheDeck)
{
    arrive("a", 0);
    deck->setHovered(QString("a"), 1);
    follow("call-b");
    log->poll();
    ASSERT_EQ(log->call(), QStringLiteral("call-b"));
    arrive("x", 2);
    EXPECT_EQ(shownIds(3), QStringList { "x" });
    EXPECT_FALSE(deck->hovered());
    EXPECT_EQ(deck->order(), QStringList { "x" });
}

// No arrival follows the switch here: the shown() call alone is followed by an empty live map and
// no hover.
TEST_F(CardDeckTest, ShownReadsTheCallSwitchToo)
{
    arrive("a", 0);
    deck->setHovered(QString("a"), 1);
    follow("call-b");
    log->poll();
    EXPECT_EQ(shownIds(2), QStringList {});
    EXPECT_TRUE(deck->live().isEmpty());
    EXPECT_FALSE(deck->hovered());
}

// maxShown 2.7 draws two fading cards, while 0 and -3 draw none. A NaN lifetime behaves as 30. At
// 36 even note 4, which arrived at 4, is 32 old and gone, while the alert and the running card
// remain.
TEST_F(CardDeckTest, MaxShownWholeNumberAndZero)
{
    for (int i = 1; i <= 4; ++i)
        arrive(QString::number(i), i);
    arrive("p", 5, { .running = true });
    arrive("!", 5, { .alert = true });
    setStyle(30, 2.7);
    EXPECT_EQ(shownIds(6), (QStringList { "!", "p", "4", "3" }));
    setStyle(30, 0);
    EXPECT_EQ(shownIds(6), (QStringList { "!", "p" }));
    EXPECT_FALSE(deck->newestFading(6));
    setStyle(30, -3);
    EXPECT_EQ(shownIds(6), (QStringList { "!", "p" }));
    setStyle(std::numeric_limits<double>::quiet_NaN(), 1e9);
    EXPECT_EQ(shownIds(6), (QStringList { "!", "p", "4", "3", "2", "1" })) << "NaN lifetime counts as 30";
    EXPECT_EQ(shownIds(36), (QStringList { "!", "p" }));
}

// A deleted note keeps its place in order but is not drawn. Toggling its pin treats the current
// pin as off and stores true. Closing it removes it from order.
TEST_F(CardDeckTest, DeletedNoteIsSkippedButStays)
{
    arrive("a", 0);
    arrive("b", 0);
    ASSERT_TRUE(log->append(QJsonObject { { "type", "delete" }, { "note", "a" } }, 1000));
    ASSERT_FALSE(log->note("a"));
    EXPECT_EQ(shownIds(1), QStringList { "b" });
    EXPECT_EQ(deck->order(), (QStringList { "a", "b" }));
    deck->togglePin("a", 2);
    EXPECT_EQ(deck->live().value("a").pinned, true) << "without a note the current pin counts as off";
    deck->close("a");
    EXPECT_EQ(deck->order(), QStringList { "b" });
}

// Unknown ids emit neither signal, report age 0 and leave the existing card's fresh(0) entry
// untouched.
TEST_F(CardDeckTest, IdsWithoutCardsChangeNothing)
{
    arrive("a", 0);
    int changes = 0;
    QObject::connect(deck.get(), &CardDeck::liveChanged, [&] { ++changes; });
    QObject::connect(deck.get(), &CardDeck::orderChanged, [&] { ++changes; });
    deck->close("nope");
    deck->togglePin("nope", 1);
    deck->setEngaged("nope", true, 1);
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(deck->age("nope", 10), 0);
    deck->setHovered(QString("nope"), 1);
    EXPECT_EQ(changes, 0);
    EXPECT_TRUE(deck->live().value("a") == CardDeck::Live::fresh(0));
}

// reshow() records an unknown id in order, but shown() draws nothing for it because the log has no
// such note.
TEST_F(CardDeckTest, ReshowOfAnUnknownIdIsHarmless)
{
    deck->reshow("ghost", 0);
    EXPECT_EQ(deck->order(), QStringList { "ghost" });
    EXPECT_EQ(shownIds(1), QStringList {});
}

// The topic record is not a note, so it gets no card. showAll() moves every notebook note, in
// notebook order, behind entries the notebook lacks (ghost) and gives each one fresh(50). All
// share one time, so they are drawn in reverse order.
TEST_F(CardDeckTest, ShowAllGivesEveryNoteAFreshCardOnce)
{
    add("a");
    ASSERT_TRUE(log->append(QJsonObject { { "type", "topic" }, { "title", "Agenda" } }, 1000));
    add("b");
    arrive("c", 0);
    deck->reshow("ghost", 0);
    deck->showAll(50);
    EXPECT_EQ(deck->order(), (QStringList { "ghost", "a", "b", "c" })) << "notebook order, after what it lacks";
    EXPECT_EQ(deck->live().value("c"), CardDeck::Live::fresh(50));
    EXPECT_EQ(shownIds(51), (QStringList { "c", "b", "a" }));
}

// Writing back equal values, an idle hover, an unchanged engagement and a mere shown() call must
// not emit any of the three signals.
TEST_F(CardDeckTest, EqualAssignmentsAreSilent)
{
    arrive("a", 0);
    int changes = 0;
    QObject::connect(deck.get(), &CardDeck::liveChanged, [&] { ++changes; });
    QObject::connect(deck.get(), &CardDeck::orderChanged, [&] { ++changes; });
    QObject::connect(deck.get(), &CardDeck::hoveredChanged, [&] { ++changes; });
    deck->setLive(deck->live());
    deck->setOrder(deck->order());
    deck->setHovered(std::nullopt, 1);
    deck->setEngaged("a", false, 1);
    deck->shown(100);
    EXPECT_EQ(changes, 0) << "nothing is written while cards merely age";
}

} // namespace

// The hot keys' card is asked for ten times a second and its answer is kept between changes: whatever changes,
// and whichever way time moves, it must stay the first fading card that shown() gives.
TEST_F(CardDeckTest, NewestFadingFollowsEveryChangeAndBothWaysInTime)
{
    // The reference answer: the first card in shown(now) that is neither an alert nor pinned.
    const auto expected = [&](double now) -> std::optional<QString> {
        for (const PadNote &note : deck->shown(now)) {
            if (!note.alert && !deck->isPinned(note))
                return note.id;
        }
        return std::nullopt;
    };
    const auto asked = [&](double now) -> std::optional<QString> {
        const std::optional<PadNote> note = deck->newestFading(now);
        return note ? std::optional<QString>(note->id) : std::nullopt;
    };
    struct Step
    {
        const char *what;
        double now;
        std::function<void()> change;
    };
    // Time jumps backward at "time back". d turns into an alert through add() alone, without
    // arrived(). Style changes and a call switch also come between the questions.
    const std::vector<Step> steps {
        { "empty", 0, [] {} },
        { "first arrives", 1, [&] { arrive("a", 1); } },
        { "second arrives", 2, [&] { arrive("b", 2); } },
        { "b runs out next", 31.9, [] {} },
        { "b's last moment", 31.99, [] {} },
        { "b ran out, a too", 32, [] {} },
        { "time back", 10, [] {} },
        { "hover pauses b", 11, [&] { deck->setHovered(QString("b"), 11); } },
        { "paused b outlives its time", 100, [] {} },
        { "hover leaves b", 100, [&] { deck->setHovered(std::nullopt, 100); } },
        { "b runs on", 120, [] {} },
        { "b pinned", 120, [&] { deck->togglePin("b", 120); } },
        { "c arrives with options", 121, [&] { arrive("c", 121, { .options = true }); } },
        { "d arrives", 122, [&] { arrive("d", 122); } },
        { "d revised into an alert", 123, [&] { add("d", { .alert = true }); } },
        { "e arrives", 124, [&] { arrive("e", 124); } },
        { "e closed", 125, [&] { deck->close("e"); } },
        { "e shown again", 126, [&] { deck->reshow("e", 126); } },
        { "b unpinned", 127, [&] { deck->togglePin("b", 127); } },
        { "no fading cards drawn", 128, [&] { setStyle(30, 0); } },
        { "a short lifetime", 129, [&] { setStyle(2, 3); } },
        { "e's time is up", 130, [] {} },
        { "another call", 131,
            [&] {
                // The switch takes effect only once the log is polled.
                follow(QStringLiteral("call-b"));
                log->poll();
            } },
    };
    // Each question is asked twice, so a kept answer that changes on the repeat also fails.
    for (const Step &step : steps) {
        step.change();
        EXPECT_EQ(asked(step.now), expected(step.now)) << step.what;
        EXPECT_EQ(asked(step.now), expected(step.now)) << step.what << ", asked again";
    }
}
