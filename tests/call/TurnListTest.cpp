#include "call/TurnList.h"
#include "call/TranscriptView.h"
#include "call/TurnStack.h"

#include "call/TranscriptParts.h"
#include "core/IsoTime.h"

#include "TempHome.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

TEST(TurnStack, StacksHeightsAndFindsTheTurnsInARange)
{
    TurnStack stack(10);
    EXPECT_EQ(stack.total(), 0);
    EXPECT_EQ(stack.within(0, 100), std::make_pair(qsizetype(0), qsizetype(0)));
    stack.resize(4, 50); // tops 0, 60, 120, 180; total 230
    EXPECT_EQ(stack.top(2), 120);
    EXPECT_EQ(stack.total(), 230);

    struct Case
    {
        int from, to;
        qsizetype first, last;
    };
    const Case cases[] = {
        { 0, 1, 0, 1 },
        { 49, 61, 0, 2 }, // the last pixel of one turn and the first of the next
        { 50, 60, 1, 1 }, // only the gap between two turns
        { 55, 125, 1, 3 },
        { 229, 400, 3, 4 },
        { 230, 400, 4, 4 }, // below the last turn
        { -100, 0, 0, 0 },
        { -100, 1000, 0, 4 },
    };
    for (const Case &c : cases)
        EXPECT_EQ(stack.within(c.from, c.to), std::make_pair(c.first, c.last)) << c.from << ".." << c.to;

    // A measured turn moves the ones below it, and only those.
    stack.setHeight(1, 150);
    EXPECT_EQ(stack.top(1), 60);
    EXPECT_EQ(stack.top(2), 220);
    EXPECT_EQ(stack.total(), 330);
    stack.resize(2, 0);
    EXPECT_EQ(stack.total(), 210);
    EXPECT_EQ(stack.within(0, 1000), std::make_pair(qsizetype(0), qsizetype(2)));
    stack.resize(3, 40);
    EXPECT_EQ(stack.top(2), 220);
    EXPECT_EQ(stack.total(), 260);
}

constexpr double t0 = 1765000000.0;

QByteArray document(int count)
{
    static const char *const speakers[] = { "Alpha One", "Bravo Two", "Charlie Three" };
    QJsonArray lines;
    for (int i = 0; i < count; ++i) {
        QString text = QStringLiteral("Line %1:").arg(i);
        for (int w = 0; w < 3 + (i * 7) % 40; ++w)
            text += QStringLiteral(" word");
        lines.append(QJsonObject {
            { "speaker", speakers[(i / 2) % 3] }, { "text", text }, { "time", IsoTime::formatMillis(t0 + i * 4.5) } });
    }
    return QJsonDocument(QJsonObject { { "call", "c1" }, { "lines", lines } }).toJson();
}

// Where the built turns sit in the scroll area's viewport.
struct Page
{
    QTemporaryDir wiki;
    ScopedEnv wikiEnv { "MELLOWIN_WIKI", wiki.path().toUtf8() };
    CallTranscript transcript;
    TranscriptView view { &transcript, {} };
    QScrollBar *bar = view.scrollArea()->verticalScrollBar();

    Page(int lines)
    {
        transcript.finish(document(lines));
        view.resize(640, 720);
        view.show();
        QCoreApplication::processEvents();
    }
    TurnList *turns() const { return view.turnList(); }
    QRect inViewport(qsizetype index) const
    {
        const QRect geometry = turns()->turnGeometry(index);
        return QRect(turns()->mapTo(view.scrollArea()->viewport(), geometry.topLeft()), geometry.size());
    }
    bool inView(qsizetype index) const
    {
        return !turns()->turnGeometry(index).isNull()
            && inViewport(index).intersects(view.scrollArea()->viewport()->rect());
    }
};

void expectStackedWithoutOverlap(const Page &page)
{
    const QList<qsizetype> built = page.turns()->builtTurns();
    for (qsizetype k = 0; k < built.size(); ++k) {
        const QRect geometry = page.turns()->turnGeometry(built[k]);
        if (k > 0 && built[k] == built[k - 1] + 1) {
            EXPECT_EQ(geometry.top(), page.turns()->turnGeometry(built[k - 1]).bottom() + 1 + TurnList::spacing);
        }
    }
    // Each built turn is as tall as its laid-out text needs: nothing is cut.
    for (ScriptTurn *turn : page.turns()->findChildren<ScriptTurn *>())
        if (turn->isVisibleTo(page.turns())) {
            EXPECT_EQ(turn->height(), turn->heightForWidth(turn->width())) << turn->turn().id;
        }
}

TEST(TurnList, ALongTranscriptBuildsOnlyTheTurnsNearTheView)
{
    Page page(1600);
    const qsizetype count = page.view.shownTurns().size();
    ASSERT_GT(count, 500);
    const QList<qsizetype> built = page.turns()->builtTurns();
    EXPECT_LT(built.size(), 60);

    // It opens at the end: the last turn is built, in view, and the page cannot scroll further.
    ASSERT_TRUE(built.contains(count - 1));
    EXPECT_TRUE(page.inView(count - 1));
    EXPECT_EQ(page.bar->value(), page.bar->maximum());
    EXPECT_LE(page.inViewport(count - 1).bottom(), page.view.scrollArea()->viewport()->height());
    expectStackedWithoutOverlap(page);

    // Scrolled to the top, the first turns are built and the last ones let go.
    page.bar->triggerAction(QAbstractSlider::SliderToMinimum);
    QCoreApplication::processEvents();
    EXPECT_TRUE(page.inView(0));
    EXPECT_FALSE(page.turns()->builtTurns().contains(count - 1));
    EXPECT_LT(page.turns()->builtTurns().size(), 60);
    expectStackedWithoutOverlap(page);

    // Halfway down, the turns around the middle.
    page.bar->setValue(page.bar->maximum() / 2);
    QCoreApplication::processEvents();
    const QList<qsizetype> middle = page.turns()->builtTurns();
    ASSERT_FALSE(middle.isEmpty());
    EXPECT_GT(middle.first(), 0);
    EXPECT_LT(middle.last(), count - 1);
    expectStackedWithoutOverlap(page);
}

TEST(TurnList, ANewLineIsShownAtTheEnd)
{
    Page page(1600);
    page.bar->triggerAction(QAbstractSlider::SliderToMinimum);
    QCoreApplication::processEvents();

    // Two more lines: the first grows the last turn, the second (another speaker) adds one.
    const qsizetype before = page.view.shownTurns().size();
    page.transcript.finish(document(1602));
    QCoreApplication::processEvents();
    const QList<Turn> turns = page.view.shownTurns();
    ASSERT_EQ(turns.size(), before + 1);
    EXPECT_TRUE(turns.last().texts.last().startsWith("Line 1601:"));
    EXPECT_TRUE(page.inView(turns.size() - 1));
    EXPECT_EQ(page.bar->value(), page.bar->maximum());
    expectStackedWithoutOverlap(page);

    // A narrower window lays the built turns out again at the new width.
    page.view.resize(480, 720);
    QCoreApplication::processEvents();
    EXPECT_TRUE(page.inView(turns.size() - 1));
    expectStackedWithoutOverlap(page);
}

} // namespace
