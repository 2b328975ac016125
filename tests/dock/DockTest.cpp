/*
 * Tests Dock: reading its stored place with fallbacks, drawer toggling and its signal, how call
 * lists show and hide the strip, dismissed problems, click-away, dragging to an edge and
 * remembering it, and placing the side panel beside the strip. It ends with the DockSide choice of
 * what the side panel shows. Each test gets a fresh temporary folder with its own settings file. A
 * Dock reads that file on construction, so values written through store() must be in place before
 * the Dock is made.
 */
#include "FakeDockHost.h"

#include "dock/Dock.h"
#include "dock/DockPanels.h"
#include "dock/DockSide.h"
#include "dock/DockStrip.h"
#include "dock/OverlayPanel.h"

#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>

namespace {

class DockFixture : public ::testing::Test
{
protected:
    QTemporaryDir dir;
    QString iniPath() const { return dir.filePath("defaults.ini"); }
    std::unique_ptr<QSettings> settings() const { return std::make_unique<QSettings>(iniPath(), QSettings::IniFormat); }
    // Writes through its own QSettings, which saves when it goes out of scope before the next Dock
    // reads the file.
    void store(const QString &key, const QVariant &value) const
    {
        QSettings s(iniPath(), QSettings::IniFormat);
        s.setValue(key, value);
    }
};

} // namespace

TEST_F(DockFixture, ReadsStoredPlaceWithDefaults)
{
    {
        // With nothing stored the dock is on the right edge, 0.58 along, on no named display.
        Dock dock(settings());
        EXPECT_EQ(dock.edge(), Dock::Edge::right);
        EXPECT_DOUBLE_EQ(dock.along(), 0.58);
        EXPECT_EQ(dock.display(), std::nullopt);
    }
    struct Case
    {
        QVariant edge, along, display;
        Dock::Edge wantEdge;
        double wantAlong;
        std::optional<QString> wantDisplay;
    };
    // An unknown edge falls back to right. A non-number or NaN along falls back to 0.58, and an
    // empty display counts as none. An along of 1.5 is kept, since placement clamps it later.
    const Case cases[] = {
        { "left", 0.25, "HDMI-1", Dock::Edge::left, 0.25, QString("HDMI-1") },
        { "middle", "not a number", "", Dock::Edge::right, 0.58, std::nullopt },
        { "bottom", std::nan(""), QVariant(), Dock::Edge::bottom, 0.58, std::nullopt },
        { "top", 1.5, QVariant(), Dock::Edge::top, 1.5, std::nullopt }, // kept; the placement clamps
    };
    for (const Case &c : cases) {
        store("dockEdge", c.edge);
        store("dockAlong", c.along);
        store("dockDisplay", c.display);
        Dock dock(settings());
        EXPECT_EQ(dock.edge(), c.wantEdge) << c.edge.toString().toStdString();
        EXPECT_DOUBLE_EQ(dock.along(), c.wantAlong);
        EXPECT_EQ(dock.display(), c.wantDisplay);
    }
}

TEST_F(DockFixture, DrawerToggles)
{
    Dock dock(settings());
    // drawerChanged fires once per real change. Setting the drawer it already has fires nothing,
    // so the count stays at 3.
    QSignalSpy changed(&dock, &Dock::drawerChanged);
    dock.toggle(Dock::Drawer::cards);
    EXPECT_EQ(dock.drawer(), Dock::Drawer::cards);
    dock.toggle(Dock::Drawer::transcript);
    EXPECT_EQ(dock.drawer(), Dock::Drawer::transcript);
    dock.toggle(Dock::Drawer::transcript);
    EXPECT_EQ(dock.drawer(), std::nullopt);
    EXPECT_EQ(changed.count(), 3);
    dock.setDrawer(std::nullopt);
    EXPECT_EQ(changed.count(), 3); // unchanged: no signal
}

TEST_F(DockFixture, CallsShowAndHideAndForgetTheDismissedProblem)
{
    FakeDockHost host;
    Dock dock(settings());
    dock.setHost(&host);
    dock.dismissProblem("agent stopped");
    EXPECT_EQ(dock.dismissedProblem(), "agent stopped");
    // The first call shows the strip and forgets the dismissed problem. Adding a second call keeps
    // the open drawer but again forgets the dismissal. Ending every call hides the strip and
    // closes the drawer.
    dock.callsChanged({}, { { "prod", "a" } });
    ASSERT_NE(dock.panels(), nullptr);
    EXPECT_TRUE(dock.panels()->stripPanel()->isVisible());
    EXPECT_EQ(dock.dismissedProblem(), std::nullopt);

    dock.dismissProblem("agent stopped");
    dock.toggle(Dock::Drawer::recap);
    dock.callsChanged({ { "prod", "a" } }, { { "prod", "a" }, { "dev", "b" } });
    EXPECT_TRUE(dock.panels()->stripPanel()->isVisible());
    EXPECT_EQ(dock.drawer(), Dock::Drawer::recap);
    EXPECT_EQ(dock.dismissedProblem(), std::nullopt);

    dock.callsChanged({ { "prod", "a" } }, {});
    EXPECT_FALSE(dock.panels()->stripPanel()->isVisible());
    EXPECT_EQ(dock.drawer(), std::nullopt);
}

TEST_F(DockFixture, ShowNeedsTheModelAndRaisesEveryTime)
{
    // Without a host, show() makes no panels.
    Dock orphan(settings());
    orphan.show();
    EXPECT_EQ(orphan.panels(), nullptr);

    FakeDockHost host;
    Dock dock(settings());
    dock.setHost(&host);
    dock.show();
    OverlayPanel *strip = dock.panels()->stripPanel();
    EXPECT_EQ(strip->geometry(), dock.stripTarget());
    // Moved elsewhere, the strip goes back to its target on the next show().
    strip->move(5, 5);
    dock.show(); // placed again
    EXPECT_EQ(strip->geometry(), dock.stripTarget());
    // The strip takes no focus and stays above other windows.
    EXPECT_TRUE(strip->windowFlags().testFlag(Qt::WindowDoesNotAcceptFocus));
    EXPECT_TRUE(strip->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
}

TEST_F(DockFixture, DismissingTheAsksOwnProblemClearsIt)
{
    FakeDockHost host;
    Dock dock(settings());
    dock.setHost(&host);
    // Dismissing the host's own ask problem clears it at the host and records no dismissal. Any
    // other text is recorded.
    host.problem = "Nothing was heard.";
    dock.dismissProblem("Nothing was heard.");
    EXPECT_EQ(host.problem, std::nullopt);
    EXPECT_EQ(dock.dismissedProblem(), std::nullopt);
    dock.dismissProblem("another");
    EXPECT_EQ(dock.dismissedProblem(), "another");
}

TEST_F(DockFixture, ClickAwayClosesTheDrawerAndDismissesTheAsk)
{
    FakeDockHost host;
    Dock dock(settings());
    dock.setHost(&host);
    dock.toggle(Dock::Drawer::cards);
    // Clicking away closes the drawer and tells the host to dismiss the ask.
    dock.clickedAway();
    EXPECT_EQ(dock.drawer(), std::nullopt);
    EXPECT_EQ(host.done, QStringList { "dismiss" });
}

TEST_F(DockFixture, DragDocksAtTheNearestEdgeAndRemembers)
{
    FakeDockHost host;
    Dock dock(settings());
    dock.setHost(&host);
    dock.show();
    dock.toggle(Dock::Drawer::cards);
    const QRect visible = dock.visibleFrame();
    const QPoint start = dock.panels()->stripFrame().center();
    // Starting a drag closes the drawer, and the strip's centre follows the pointer. On release, a
    // point 30 px from the left and a quarter down docks at the left edge about 0.25 along. The
    // new Dock reads that place back from settings.
    dock.dragChanged(start);
    EXPECT_TRUE(dock.dragging());
    EXPECT_EQ(dock.drawer(), std::nullopt); // a drag closes the drawer
    const QPoint target(visible.x() + 30, visible.y() + visible.height() / 4);
    dock.dragChanged(target);
    EXPECT_EQ(dock.panels()->stripFrame().center(), target);
    dock.dragEnded();
    EXPECT_FALSE(dock.dragging());
    EXPECT_EQ(dock.edge(), Dock::Edge::left);
    EXPECT_NEAR(dock.along(), 0.25, 0.01);

    Dock again(settings());
    EXPECT_EQ(again.edge(), Dock::Edge::left);
    EXPECT_NEAR(again.along(), 0.25, 0.01);
    EXPECT_EQ(again.display(), dock.display());

    // A release with no drag under way changes nothing.
    dock.dragEnded(); // no drag under way: nothing
    EXPECT_EQ(dock.edge(), Dock::Edge::left);
}

TEST_F(DockFixture, SideSizePlacesOrParksTheSidePanel)
{
    FakeDockHost host;
    Dock dock(settings());
    dock.setHost(&host);
    dock.show();
    OverlayPanel *side = dock.panels()->sidePanel();
    // Until given a size, the side panel is parked at 1 by 1 with no input area. At 316 by 200 it
    // overlaps the strip by 24 px, and a width of 1 parks it again.
    EXPECT_EQ(side->size(), QSize(1, 1));
    EXPECT_TRUE(side->inputRects().isEmpty());
    dock.setSideSize(QSize(316, 200));
    EXPECT_EQ(side->size(), QSize(316, 200));
    EXPECT_FALSE(side->inputRects().isEmpty());
    EXPECT_EQ(side->geometry().right() + 1, dock.panels()->stripFrame().x() + 24);
    dock.setSideSize(QSize(1, 200));
    EXPECT_EQ(side->size(), QSize(1, 1));
}

// A window manager may put the strip elsewhere than asked: the drawer goes beside the strip where it is, and
// stays there when the drawer's content changes size.
TEST_F(DockFixture, TheDrawerGoesBesideTheStripWhereItReallyIs)
{
    FakeDockHost host;
    Dock dock(settings());
    dock.setHost(&host);
    dock.show();
    dock.setSideSize(QSize(316, 200));
    OverlayPanel *strip = dock.panels()->stripPanel();
    OverlayPanel *side = dock.panels()->sidePanel();
    const QRect asked = dock.stripTarget();
    ASSERT_EQ(strip->geometry(), asked);
    // Moves the strip as a window manager might. After events are processed the side panel follows
    // it, and a resize keeps it there.
    strip->move(asked.topLeft() - QPoint(12, 30));
    QCoreApplication::processEvents();
    EXPECT_EQ(side->geometry().right() + 1, strip->x() + 24);
    EXPECT_EQ(side->geometry().center().y(), strip->geometry().center().y());
    dock.setSideSize(QSize(300, 180));
    EXPECT_EQ(side->geometry().right() + 1, strip->x() + 24);
    EXPECT_EQ(side->geometry().center().y(), strip->geometry().center().y());
}

TEST(DockSideChooser, DrawerBeatsAskAndProblem)
{
    using C = DockSide::Content;
    // An open drawer wins, then an ask that is starting or recording, then a problem. A problem
    // shows unless it equals the dismissed one; the ending phase does not count as an ask, and a
    // different dismissed text still lets the problem show.
    const std::optional<QString> p = QString("trouble");
    EXPECT_EQ(DockSide::choose(Dock::Drawer::cards, AskPhase::recording, p, std::nullopt), C::cards);
    EXPECT_EQ(DockSide::choose(Dock::Drawer::transcript, AskPhase::idle, p, std::nullopt), C::transcript);
    EXPECT_EQ(DockSide::choose(Dock::Drawer::recap, AskPhase::idle, std::nullopt, std::nullopt), C::recap);
    EXPECT_EQ(DockSide::choose(std::nullopt, AskPhase::recording, p, std::nullopt), C::ask);
    EXPECT_EQ(DockSide::choose(std::nullopt, AskPhase::starting, p, std::nullopt), C::ask);
    EXPECT_EQ(DockSide::choose(std::nullopt, AskPhase::ending, p, std::nullopt), C::problem);
    EXPECT_EQ(DockSide::choose(std::nullopt, AskPhase::idle, p, p), C::none); // dismissed
    EXPECT_EQ(DockSide::choose(std::nullopt, AskPhase::idle, p, QString("older")), C::problem);
    EXPECT_EQ(DockSide::choose(std::nullopt, AskPhase::idle, std::nullopt, std::nullopt), C::none);
}
