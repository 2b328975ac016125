#include "FakeDockHost.h"

#include "dock/DockDemos.h"
#include "dock/TranscriptPeek.h"

#include <QApplication>
#include <QLabel>

#include <gtest/gtest.h>

namespace {
SpokenLine line(qint64 id, const QString &speaker, double at)
{
    return { id, speaker, QStringLiteral("line %1").arg(id), at };
}
}

TEST(TranscriptPeek, TurnsJoinOneSpeakerFor90Seconds)
{
    const auto turns
        = TranscriptPeek::turns({ line(1, "Ana", 0), line(2, "Ana", 50), line(3, "Ana", 89), line(4, "Ana", 95) });
    ASSERT_EQ(turns.size(), 2);
    EXPECT_EQ(turns[0].text, (QStringList { "line 1", "line 2", "line 3" }));
    EXPECT_EQ(turns[1].id, 4);
    EXPECT_EQ(turns[1].at, 95);

    // A turn covers at most 90 s from its first line.
    EXPECT_EQ(TranscriptPeek::turns({ line(1, "Ana", 0), line(2, "Ana", 90) }).size(), 2);
    const auto alternating
        = TranscriptPeek::turns({ line(1, "Ana", 0), line(2, "Ben", 10), line(3, "Ana", 20), line(4, "Ben", 30) });
    EXPECT_EQ(alternating.size(), 4);
}

TEST(TranscriptPeek, ShortNames)
{
    const QSet<QString> names { "Rowan Hale", "Rowan Stone", "Casey Morrow", "Rowan", "", "  ", "Élodie Ångström",
        "Émile Ångström" };
    const auto shortNames = TranscriptPeek::shortNames(names);
    EXPECT_EQ(shortNames["Rowan Hale"], "Rowan H.");
    EXPECT_EQ(shortNames["Rowan Stone"], "Rowan S.");
    EXPECT_EQ(shortNames["Casey Morrow"], "Casey");
    EXPECT_EQ(shortNames["Rowan"], "Rowan"); // one word stays whole even when it clashes
    EXPECT_EQ(shortNames[""], "Someone");
    EXPECT_EQ(shortNames["  "], "Someone");
    EXPECT_EQ(shortNames["Élodie Ångström"], "Élodie");
    // Initials take a whole character as the reader sees it.
    EXPECT_EQ(TranscriptPeek::shortNames({ "Ana A\u030Angstrom", "Ana Berg" })["Ana A\u030Angstrom"], "Ana A\u030A.");
    EXPECT_EQ(TranscriptPeek::initial(QString::fromUtf8("\xF0\x9F\x98\x80x")), QString::fromUtf8("\xF0\x9F\x98\x80"));
}

TEST(TranscriptPeek, RecentLinesAreRelativeToTheNewest)
{
    const QList<SpokenLine> lines { line(1, "Ana", 1000), line(2, "Ana", 1001.5), line(3, "Ben", 1301),
        line(4, "Ben", 1300) };
    QList<SpokenLine> sorted = lines;
    std::sort(sorted.begin(), sorted.end(), [](auto &a, auto &b) { return a.at < b.at; });
    const auto recent = TranscriptPeek::recent(sorted);
    ASSERT_EQ(recent.size(), 3); // 301 s older than the newest is dropped
    EXPECT_EQ(recent.first().id, 2);
    EXPECT_TRUE(TranscriptPeek::recent({}).isEmpty());
}

TEST(TranscriptPeek, InksWrapAfterFiveSpeakers)
{
    FakeDockHost host;
    for (int i = 0; i < 6; ++i)
        host.lines.append(line(i, QStringLiteral("Speaker%1 Last").arg(i), 1000 + i));
    TranscriptPeek peek(host, true);
    EXPECT_EQ(peek.shownNames().size(), 6);
    EXPECT_EQ(TranscriptPeek::inks(true).size(), 5);
    EXPECT_EQ(TranscriptPeek::inks(false)[0], QColor(110, 79, 150));
    EXPECT_EQ(TranscriptPeek::inks(true)[4], QColor(217, 138, 179));
}

TEST(TranscriptPeek, FullTranscriptOnlyLiveWithACall)
{
    FakeDockHost host;
    struct Case
    {
        bool live, calls, button;
    };
    for (const Case c : { Case { false, true, false }, Case { true, false, false }, Case { true, true, true } }) {
        host.live = c.live;
        host.calls = c.calls;
        TranscriptPeek peek(host, true);
        EXPECT_EQ(peek.hasFullTranscriptButton(), c.button) << c.live << c.calls;
    }
}

TEST(TranscriptPeek, DemoConversationFitsTheWindow)
{
    FakeDockHost host;
    host.lines = DockDemos::conversation(5000);
    EXPECT_EQ(host.lines.size(), 14);
    EXPECT_EQ(TranscriptPeek::recent(host.lines).size(), 14);
    TranscriptPeek peek(host, false);
    QStringList distinct = peek.shownNames();
    distinct.removeDuplicates();
    EXPECT_EQ(distinct, (QStringList { "Rowan", "Casey" }));
}

TEST(TranscriptPeek, AFewTurnsStayTogetherAtTheTop)
{
    FakeDockHost host;
    host.lines = { line(1, "Ana", 1000), line(2, "Ben", 1010) };
    TranscriptPeek peek(host, true);
    peek.setAttribute(Qt::WA_DontShowOnScreen);
    peek.resize(356, 380); // the transcript bubble's content
    peek.show();
    QApplication::processEvents();

    auto rowOf = [&peek](const QString &text) {
        for (QLabel *label : peek.findChildren<QLabel *>()) {
            if (label->text() == text)
                return label->parentWidget();
        }
        return static_cast<QWidget *>(nullptr);
    };
    QWidget *first = rowOf("line 1");
    QWidget *second = rowOf("line 2");
    ASSERT_TRUE(first && second);
    // Each turn is as tall as its name and text, the next one right below it.
    EXPECT_EQ(first->height(), first->sizeHint().height());
    EXPECT_EQ(second->height(), second->sizeHint().height());
    EXPECT_EQ(second->y() - first->geometry().bottom() - 1, 13);
}
