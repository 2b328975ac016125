#include "dock/DockGeometry.h"

#include <gtest/gtest.h>

using namespace DockGeometry;

namespace {
const QRect screen(0, 25, 1440, 875); // 1440 x 900 with a 25-pixel panel at the top
}

// How far the strip's capsule, placed in its panel at `frame`, lies from the visible area's edge it is docked to.
int capsuleGap(const QRect &frame, const QRect &visible, Edge edge)
{
    const QRect box = capsule(edge).translated(frame.topLeft());
    switch (edge) {
    case Edge::left:
        return box.left() - visible.left();
    case Edge::right:
        return visible.right() - box.right();
    case Edge::top:
        return box.top() - visible.top();
    case Edge::bottom:
        return visible.bottom() - box.bottom();
    }
    return -1;
}

TEST(DockGeometry, DefaultPlaceIsRightEdge58PercentDown)
{
    const QRect frame = stripFrame(screen, Edge::right, defaultAlong);
    EXPECT_EQ(frame.size(), QSize(70, 236));
    // The strip is 8 pixels from the right edge, and its panel ends there.
    EXPECT_EQ(capsule(Edge::right).translated(frame.topLeft()).right(), 1439 - 8);
    EXPECT_EQ(frame.right(), screen.right());
    EXPECT_NEAR(frame.center().y() + 0.5, 25 + 875 * 0.58, 1);
}

// A window manager moves a window reaching past the screen's edge back onto it: the strip panel stays inside
// the available area, with its capsule 8 pixels from the edge, on every edge and wherever along it.
TEST(DockGeometry, StripPanelStaysInsideTheAvailableArea)
{
    const QRect elsewhere(1440, 100, 1024, 668); // a second screen, right of the first and lower
    for (const QRect &visible : { screen, elsewhere }) {
        for (Edge edge : { Edge::left, Edge::right, Edge::top, Edge::bottom }) {
            for (double along : { -3.0, 0.0, defaultAlong, 1.0, 7.0 }) {
                SCOPED_TRACE(qPrintable(
                    QStringLiteral("%1 at %2 on %3,%4").arg(name(edge)).arg(along).arg(visible.x()).arg(visible.y())));
                const QRect frame = stripFrame(visible, edge, along);
                EXPECT_TRUE(visible.contains(frame))
                    << frame.x() << "," << frame.y() << " " << frame.width() << "x" << frame.height();
                EXPECT_EQ(frame.size(), panelSize(edge));
                EXPECT_EQ(capsuleGap(frame, visible, edge), gap);
                EXPECT_EQ(capsule(edge).size(), stripSize(edge));
            }
        }
    }
}

TEST(DockGeometry, AlongEndsAreClampedOntoTheScreen)
{
    const QRect left0 = stripFrame(screen, Edge::left, 0);
    EXPECT_EQ(left0.top(), screen.top());
    const QRect bottom1 = stripFrame(screen, Edge::bottom, 1);
    EXPECT_EQ(bottom1.x() + bottom1.width(), 1440);
    const QRect top = stripFrame(screen, Edge::top, 0.5);
    EXPECT_EQ(top.size(), QSize(236, 70));
    // Outside 0..1 is used as it is and clamped by the placement.
    EXPECT_EQ(stripFrame(screen, Edge::right, 7).bottom(), screen.bottom());
    // A screen shorter than the panel: the top wins.
    EXPECT_EQ(stripFrame(QRect(0, 0, 800, 100), Edge::right, 0.5).top(), 0);
}

TEST(DockGeometry, DropTiesAndAlong)
{
    const QRect v(0, 0, 1000, 800);
    struct Case
    {
        QPointF centre;
        Edge edge;
    };
    const Case cases[] = {
        { { 100, 100 }, Edge::left }, // as far from the left as from the top
        { { 900, 100 }, Edge::right }, // as far from the right as from the top
        { { 500, 400 }, Edge::top }, // between top and bottom, far from the sides (400 each; sides 500)
        { { 500, 790 }, Edge::bottom },
        { { 990, 400 }, Edge::right },
    };
    for (const Case &c : cases)
        EXPECT_EQ(drop(c.centre, v).edge, c.edge) << c.centre.x() << "," << c.centre.y();
    EXPECT_DOUBLE_EQ(drop({ 990, 200 }, v).along, 0.25);
    EXPECT_DOUBLE_EQ(drop({ 250, 10 }, v).along, 0.25);
    // A centre outside the screen: nearest edge, along clamped.
    EXPECT_EQ(drop({ 1200, -50 }, v), (Drop { Edge::right, 0.0 }));
}

TEST(DockGeometry, ScreensForPlacingAndLanding)
{
    const QList<Screen> screens {
        { "DP-1", QRect(0, 0, 1440, 900), QRect(0, 25, 1440, 875) },
        { "HDMI-1", QRect(1440, 0, 1920, 1200), QRect(1440, 0, 1920, 1200) },
    };
    EXPECT_EQ(placeOn(screens, QString("HDMI-1"), 0), 1);
    EXPECT_EQ(placeOn(screens, QString("gone"), 0), 0); // a saved display that is gone: the primary
    EXPECT_EQ(placeOn(screens, QString(), 1), 1); // an empty name counts as absent
    EXPECT_EQ(placeOn(screens, std::nullopt, 1), 1);
    EXPECT_EQ(placeOn({}, std::nullopt, 0), std::nullopt);
    EXPECT_EQ(landOn(screens, { 2000, 600 }, 0), 1);
    // In the gap below the shorter screen: the primary, at its nearest edge.
    EXPECT_EQ(landOn(screens, { 1000, 1100 }, 0), 0);
    EXPECT_EQ(drop({ 1000, 1100 }, screens[0].available).edge, Edge::bottom);
    EXPECT_EQ(landOn({}, { 0, 0 }, 0), std::nullopt);
    EXPECT_EQ(fallbackScreen(), QRect(0, 0, 1440, 900));
}

TEST(DockGeometry, SidePanelBesideTheStrip)
{
    const QRect strip = stripFrame(screen, Edge::right, 0.5);
    const Side side = sideFrame(strip, screen, Edge::right, QSize(316, 200));
    EXPECT_TRUE(side.shown);
    EXPECT_EQ(side.frame.x() + side.frame.width(), strip.x() + overlap);
    EXPECT_EQ(side.frame.center().y(), strip.center().y());

    const QRect leftStrip = stripFrame(screen, Edge::left, 0.5);
    EXPECT_EQ(sideFrame(leftStrip, screen, Edge::left, QSize(316, 200)).frame.x(), leftStrip.right() + 1 - overlap);
    const QRect bottomStrip = stripFrame(screen, Edge::bottom, 0.5);
    EXPECT_EQ(
        sideFrame(bottomStrip, screen, Edge::bottom, QSize(316, 200)).frame.bottom() + 1, bottomStrip.y() + overlap);

    // Taller than the screen less 16: its top is 8 below the screen's top.
    const Side tall = sideFrame(strip, screen, Edge::right, QSize(316, 2000));
    EXPECT_EQ(tall.frame.y(), screen.y() + 8);
    // Near the bottom: kept 8 above it.
    const QRect low = stripFrame(screen, Edge::right, 1);
    EXPECT_EQ(sideFrame(low, screen, Edge::right, QSize(300, 400)).frame.bottom() + 1, 900 - 8);
}

TEST(DockGeometry, EmptySideIsParked)
{
    const QRect strip = stripFrame(screen, Edge::right, 0.5);
    for (const QSize size : { QSize(1, 200), QSize(200, 1), QSize(0, 0) }) {
        const Side side = sideFrame(strip, screen, Edge::right, size);
        EXPECT_FALSE(side.shown);
        EXPECT_EQ(side.frame, QRect(strip.x() - 1, strip.y() + strip.height() / 2, 1, 1));
    }
}

TEST(DockGeometry, CardsKeepClearOfARightStrip)
{
    const QRect primary(0, 0, 1440, 900);
    // The default place on a 1440 x 900 screen: the cards move left by the strip and its gaps.
    const QRect strip = stripFrame(primary, Edge::right, defaultAlong);
    const int inset = cardsInset(primary, strip, Edge::right);
    EXPECT_EQ(inset, 58);
    const int cardsRight = 1440 - inset - 20; // the card panel keeps a 20-pixel margin around the cards
    EXPECT_LT(cardsRight, strip.x() + margin);
    EXPECT_EQ(cardsInset(primary, stripFrame(primary, Edge::left, 0.5), Edge::left), 0);
    EXPECT_EQ(cardsInset(primary, stripFrame(QRect(1440, 0, 800, 600), Edge::right, 0.5), Edge::right), 0);
}

TEST(DockGeometry, EdgeNames)
{
    for (Edge e : { Edge::left, Edge::right, Edge::top, Edge::bottom })
        EXPECT_EQ(edgeNamed(name(e)), e);
    EXPECT_EQ(edgeNamed("middle"), std::nullopt);
}
