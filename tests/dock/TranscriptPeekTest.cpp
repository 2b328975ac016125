#include "FakeDockHost.h"

#include "dock/Bubble.h"
#include "dock/DockDemos.h"
#include "dock/TranscriptPeek.h"

#include <QApplication>
#include <QCoreApplication>
#include <QImage>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>

#include <memory>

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

namespace {
// The drawer as the user meets it: in its bubble beside the strip, shown, having followed the end.
struct ShownPeek
{
    FakeDockHost host;
    TranscriptPeek *peek = nullptr;
    std::unique_ptr<Bubble> bubble;

    // `early`: the view's next turns come before it is first shown and laid out.
    explicit ShownPeek(const QList<SpokenLine> &lines, bool early = false)
    {
        host.lines = lines;
        peek = new TranscriptPeek(host, false);
        bubble = std::make_unique<Bubble>(356, 416, peek, false, DockGeometry::Edge::right);
        bubble->setAttribute(Qt::WA_DontShowOnScreen);
        if (early)
            settle();
        bubble->show();
        settle();
    }
    void settle()
    {
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
    }
    // The rows as drawn on white, without the glass.
    QImage picture() const
    {
        QImage image(peek->size(), QImage::Format_ARGB32);
        image.fill(Qt::white);
        peek->QWidget::render(&image, {}, {}, QWidget::DrawChildren);
        return image;
    }
};

// What the user sees: no line of text cut by the top edge; the newest row ends inside the view (whole when it
// fits); rows that all fit start at the top, else no more room is left below the newest than a line and a spacing.
void expectWholeLines(const ShownPeek &shown, const std::string &name)
{
    const QRect area = shown.peek->rowsArea();
    const QList<QRect> rows = shown.peek->rowFrames();
    ASSERT_FALSE(rows.isEmpty()) << name;
    const QRect newest = rows.last();
    EXPECT_LE(newest.bottom(), area.bottom()) << name << ": the newest row's end is out of sight";
    EXPECT_GE(newest.bottom(), area.top()) << name << ": the newest row's end is out of sight";
    if (newest.height() <= area.height()) {
        EXPECT_GE(newest.top(), area.top()) << name << ": the newest row is cut";
    }
    if (newest.bottom() - rows.first().top() < area.height())
        EXPECT_EQ(rows.first().top(), area.top()) << name;
    else
        EXPECT_LE(area.bottom() - newest.bottom(), 40) << name << ": the end is given away to blank room";

    // The top two rows of pixels across the text (the colour bars lie left of it) carry no ink.
    const QImage image = shown.picture();
    int inked = 0;
    for (int y = area.top(); y < area.top() + 2; ++y) {
        for (int x = area.left() + 12; x <= area.right(); ++x)
            inked += qGray(image.pixel(x, y)) < 230;
    }
    EXPECT_EQ(inked, 0) << name << ": a line is cut at the top edge";
}

SpokenLine said(qint64 id, const QString &speaker, double at, const QString &text)
{
    return { id, speaker, text, at };
}
}

TEST(TranscriptPeek, FollowsTheEndWithoutCuttingALine)
{
    const QList<SpokenLine> demo = DockDemos::conversation(5000);
    QList<SpokenLine> monologue;
    for (int i = 0; i < 11; ++i)
        monologue.append(said(i, "Rowan Hale", 5000 + 8.0 * i,
            QStringLiteral("Then the relay keeps every frame for a second in case a peer asks for it again.")));
    QList<SpokenLine> longLast = demo.mid(0, 6);
    for (int i = 0; i < 14; ++i)
        longLast.append(said(100 + i, "Casey Morrow", 5100 + 5.0 * i,
            QStringLiteral("And the fallback path, when the network drops packets, sends key frames.")));

    struct Case
    {
        std::string name;
        QList<SpokenLine> lines;
    };
    QList<Case> cases { { "demo", demo }, { "one long turn", monologue }, { "a long newest turn", longLast } };
    for (int n = 6; n < demo.size(); ++n)
        cases.append({ "demo's first " + std::to_string(n), demo.mid(0, n) });

    for (const Case &c : cases) {
        for (const bool early : { false, true }) {
            ShownPeek shown(c.lines, early);
            expectWholeLines(shown, c.name + (early ? ", its turns before it showed" : ""));
        }
    }

    // A new turn arriving follows the end again from the new rows.
    ShownPeek shown(demo.mid(0, 9));
    for (int n = 10; n <= demo.size(); ++n) {
        shown.host.lines = demo.mid(0, n);
        shown.peek->refresh();
        shown.settle();
        expectWholeLines(shown, "grown to " + std::to_string(n));
    }
}

TEST(TranscriptPeek, FewRowsStartAtTheTop)
{
    ShownPeek shown(DockDemos::conversation(5000).mid(0, 3));
    ASSERT_FALSE(shown.peek->rowFrames().isEmpty());
    EXPECT_EQ(shown.peek->rowFrames().first().top(), shown.peek->rowsArea().top());
    expectWholeLines(shown, "three lines");
}

TEST(TranscriptPeek, ScrolledAwayItStaysWhereTheUserLeftIt)
{
    ShownPeek shown(DockDemos::conversation(5000));
    QScrollBar *bar = shown.peek->findChild<QScrollArea *>()->verticalScrollBar();
    bar->triggerAction(QAbstractSlider::SliderPageStepSub);
    const int left = bar->value();
    shown.peek->resize(shown.peek->width(), shown.peek->height() - 40);
    shown.settle();
    EXPECT_EQ(bar->value(), left);
    EXPECT_GT(shown.peek->rowFrames().last().bottom(), shown.peek->rowsArea().bottom());
}
