/*
 * Tests how QuarnApp opens host links. placedBeside moves a window left so the host window fits
 * beside it, withPosition appends that spot as left and top query items, and open swaps in the
 * current variant's scheme, moves a visible window and hands the link to an opener. FakeOpener
 * records each URL instead of launching anything, so the tests read back exactly what would have
 * been opened. The SetupStep rows are checked for their fixed titles, symbols and reasons.
 */
#include "setup/QuarnApp.h"
#include "setup/SetupStep.h"

#include "FakeOpener.h"

#include "core/QuarnHost.h"

#include <QScreen>
#include <QWidget>

#include <gtest/gtest.h>

TEST(QuarnApp, PlacementLeavesRoomForTheHostWindow)
{
    // A 600-wide window centred on a 1440-wide screen moves to x 96; the host window goes 12 right of it.
    const QRect centred(420, 300, 600, 390);
    // The host's left is the placed window's right edge plus 12: 96 + 600 + 12 = 708.
    const QRect placed = QuarnApp::placedBeside(QRect(0, 25, 1440, 875), centred);
    EXPECT_EQ(placed, QRect(96, 300, 600, 390));
    EXPECT_EQ(QuarnApp::withPosition("quarn://preferences/integrations", placed),
        "quarn://preferences/integrations?left=708&top=300");

    // On a 1280-wide screen it stops 12 from the left edge.
    const QRect narrow = QuarnApp::placedBeside(QRect(0, 0, 1280, 800), QRect(340, 200, 600, 390));
    // On the narrower screen the window cannot move far enough left, so it is held 12 from the
    // edge, and the host's left becomes 12 + 600 + 12 = 624.
    EXPECT_EQ(narrow.topLeft(), QPoint(12, 200));
    EXPECT_EQ(
        QuarnApp::withPosition("quarn://preferences?tab=cli", narrow), "quarn://preferences?tab=cli&left=624&top=200");

    // Room enough already: it stays; a screen that does not start at 0 counts from its own left edge.
    EXPECT_EQ(QuarnApp::placedBeside(QRect(0, 0, 2560, 1440), QRect(100, 50, 600, 390)).topLeft(), QPoint(100, 50));
    // The clamp counts from the screen's own x: 1440 + 12 = 1452.
    EXPECT_EQ(QuarnApp::placedBeside(QRect(1440, 0, 1280, 800), QRect(1780, 0, 600, 390)).x(), 1452);
}

TEST(QuarnApp, OpensWithTheCurrentVariantsScheme)
{
    // The staging variant is made current, so open has to replace the quarn scheme with staging's
    // own.
    const auto staging = QuarnHost::byEnv("staging");
    ASSERT_TRUE(staging);
    QuarnHost::setCurrentForTesting(*staging);
    FakeOpener opener;

    QWidget window;
    window.setWindowTitle("Bring your agent into Quarn");
    window.resize(600, 390);
    window.show();
    const QRect screen = window.screen()->availableGeometry();
    // The window is pushed against the right edge with no room beside it, so open has a move to
    // make; the ASSERT_NE below confirms this.
    window.move(screen.x() + screen.width() - 600, screen.y() + 40);
    const QRect expected = QuarnApp::placedBeside(screen, window.frameGeometry());
    ASSERT_NE(expected.topLeft(), window.frameGeometry().topLeft());
    ASSERT_TRUE(QuarnApp::open("quarn://preferences/integrations", opener));
    ASSERT_EQ(opener.opened.size(), 1);
    const QString opened = opener.opened[0].toString();
    EXPECT_TRUE(opened.startsWith("quarnstaging://preferences/integrations?left=")) << opened.toStdString();
    // top is read from the window's frame after open has moved it.
    EXPECT_TRUE(opened.endsWith(QStringLiteral("&top=%1").arg(window.frameGeometry().top()))) << opened.toStdString();
    EXPECT_EQ(window.frameGeometry().topLeft(), expected.topLeft());
    EXPECT_TRUE(opened.contains(QStringLiteral("left=%1&").arg(expected.x() + expected.width() + 12)));

    // The application alone: no query, no move.
    const QPoint before = window.pos();
    // A bare scheme link still gets the variant's scheme, but no position is added and the window
    // stays where it is.
    ASSERT_TRUE(QuarnApp::open("quarn://", opener));
    EXPECT_TRUE(opener.opened.last().toString().startsWith("quarnstaging:"));
    EXPECT_FALSE(opener.opened.last().hasQuery());
    EXPECT_EQ(window.pos(), before);

    // A hidden window: the settings link goes without a position.
    window.hide();
    ASSERT_TRUE(QuarnApp::open("quarn://preferences/integrations", opener));
    EXPECT_EQ(opener.opened.last().toString(), "quarnstaging://preferences/integrations");

    // Only the host's own schemes leave through this door.
    EXPECT_FALSE(QuarnApp::open("file:///etc/passwd", opener));
    EXPECT_FALSE(QuarnApp::open("https://example.com", opener));
    // A link that does not parse is refused as well.
    EXPECT_FALSE(QuarnApp::open("quarn://bad link%", opener));
    // Only the three accepted opens were recorded; the refused links reached the opener not at
    // all.
    EXPECT_EQ(opener.opened.size(), 3);
    // The current variant is reset so later tests see the default again.
    QuarnHost::setCurrentForTesting(std::nullopt);
}

TEST(QuarnApp, EveryVariantsSchemeIsAHostLink)
{
    // isHostLink accepts the scheme of each known variant.
    for (const QuarnHost &host : QuarnHost::all())
        EXPECT_TRUE(Desktop::isHostLink(QUrl(host.scheme + "://preferences"))) << host.env.toStdString();
    EXPECT_FALSE(Desktop::isHostLink(QUrl("https://example.com")));
    EXPECT_FALSE(Desktop::isHostLink(QUrl("file:///tmp")));
}

TEST(SetupStep, StepsOfTheListedRows)
{
    // SetupStep::of returns fixed text per row id.
    EXPECT_EQ(SetupStep::of("cli").title, "Install Quarn CLI");
    EXPECT_EQ(SetupStep::of("cli").symbol, "terminal");
    EXPECT_EQ(SetupStep::of("claude").why, "Your agent: one Claude Code session per call.");
    EXPECT_EQ(SetupStep::of("wiki").symbol, "books.vertical");
    EXPECT_EQ(SetupStep::of("wiki").why, "Where the agent keeps what it learns.");
}
