/*
 * Tests the strip's menu model, the pure helpers behind its tooltip text and status light, and a
 * live DockStrip built over a Dock and a FakeDockHost. The host records each command it receives
 * in `done`, so clicks and menu commands are checked by the strings they leave there. Rendering
 * tests feed a time to render() and read back the widgets' tooltips, symbols and on states. The
 * last test pops the real menus and checks from their pixels that they follow the strip's light or
 * dark look, whatever the application palette.
 */
#include "FakeDockHost.h"

#include "call/Recap.h"
#include "core/Theme.h"
#include "dock/Dock.h"
#include "dock/DockMenu.h"
#include "dock/DockStrip.h"
#include "dock/StatusLight.h"

#include <QApplication>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Flattens entries to their titles, with each separator as "---", so whole menus compare as lists.
QStringList titles(const QList<DockMenu::Entry> &entries)
{
    QStringList list;
    for (const DockMenu::Entry &e : entries)
        list << (e.kind == DockMenu::Entry::Kind::separator ? QString("---") : e.title);
    return list;
}

// Members are built in declaration order. The temporary folder comes before the Dock whose
// settings file lives in it, and the host and recap come before the Dock uses them. The strip is
// destroyed first.
struct StripFixture
{
    QTemporaryDir dir;
    FakeDockHost host;
    Recap recap { 60 };
    Dock dock { std::make_unique<QSettings>(dir.filePath("d.ini"), QSettings::IniFormat) };
    std::unique_ptr<DockStrip> strip;

    StripFixture()
    {
        host.recapObject = &recap;
        dock.setHost(&host);
        // The strip is made only after the dock has its host.
        strip = std::make_unique<DockStrip>(dock, host);
    }
};

} // namespace

// The top level never changes. Only the Developer submenu at index 4 follows the agent: without
// one it has the tuner and debug entries, a running agent adds open and stop, and a stopped one
// adds resume.
TEST(DockMenu, EntriesFollowTheAgent)
{
    const QStringList top { "Quarn Mellowin", "---", "Send Feedback…", "Settings…", "Developer", "---",
        "Quit Quarn Mellowin" };
    struct Case
    {
        bool hasAgent, running;
        QStringList developer;
    };
    const Case cases[] = {
        { false, false, { "Show Card Tuner", "Show Debug Window" } },
        { true, true, { "Show Card Tuner", "Show Debug Window", "---", "Open Agent in a Terminal", "Stop Agent" } },
        { true, false, { "Show Card Tuner", "Show Debug Window", "---", "Resume Agent in a Terminal" } },
    };
    for (const Case &c : cases) {
        const auto entries = DockMenu::entries(c.hasAgent, c.running);
        EXPECT_EQ(titles(entries), top);
        EXPECT_EQ(titles(entries[4].children), c.developer);
    }
}

TEST(DockMenu, CommandsReachTheHost)
{
    FakeDockHost host;
    using C = DockMenu::Command;
    // `none` comes last and records nothing, so exactly seven commands reach the host, in order.
    for (C c : { C::feedback, C::settings, C::tuner, C::debug, C::openAgent, C::stopAgent, C::quit, C::none })
        DockMenu::run(host, c);
    EXPECT_EQ(host.done, (QStringList { "feedback", "settings", "tuner", "debug", "openAgent", "stopAgent", "quit" }));
}

TEST(DockStrip, HelpTextJoining)
{
    // The drag hint follows one space later. A full stop is added first unless the text already
    // ends in ".", "!", "?" or "…".
    EXPECT_EQ(DockStrip::helpText("Mellowin: Listening"), "Mellowin: Listening. Drag here to move the strip.");
    EXPECT_EQ(DockStrip::helpText("Mellowin: Opening the microphone…"),
        "Mellowin: Opening the microphone… Drag here to move the strip.");
    for (const char *end : { ".", "!", "?" })
        EXPECT_EQ(DockStrip::helpText(QString("Mellowin: Stop") + end),
            QString("Mellowin: Stop") + end + " Drag here to move the strip.");
    // The problem wins over the work line, and the work line over the idle line. Each is prefixed
    // with "Mellowin: ".
    EXPECT_EQ(DockStrip::statusText(QString("p"), QString("w"), "i"), "Mellowin: p");
    EXPECT_EQ(DockStrip::statusText(std::nullopt, QString("w"), "i"), "Mellowin: w");
    EXPECT_EQ(DockStrip::statusText(std::nullopt, std::nullopt, "i"), "Mellowin: i");
}

TEST(DockStrip, LightColours)
{
    // Two true flags give red, all false give steady green, and a true third flag makes the light
    // pulse. At rest the level is 0.6 or 1.0 and the dot 6 or 8. A pulsing light stays between
    // 0.45 and 1 across two seconds sampled every 0.1.
    EXPECT_EQ(DockStrip::light(true, true, false), (DockStrip::Light { QColor(224, 53, 47), false }));
    EXPECT_EQ(DockStrip::light(false, false, false), (DockStrip::Light { QColor(30, 158, 70), false }));
    EXPECT_TRUE(DockStrip::light(false, true, true).pulsing);
    EXPECT_DOUBLE_EQ(StatusLight::level(0, false, true), 0.6);
    EXPECT_DOUBLE_EQ(StatusLight::level(0, false, false), 1.0);
    EXPECT_DOUBLE_EQ(StatusLight::dotSize(false, true), 6);
    EXPECT_DOUBLE_EQ(StatusLight::dotSize(false, false), 8);
    for (double t = 0; t < 2; t += 0.1) {
        EXPECT_GE(StatusLight::level(t, true, true), 0.45);
        EXPECT_LE(StatusLight::level(t, true, true), 1.0);
    }
}

TEST(DockStrip, ListeningAgentAtRest)
{
    StripFixture f;
    f.strip->show();
    // Renders at time 1000 with the fake host's defaults, which read as a listening agent.
    f.strip->render(1000);
    EXPECT_EQ(f.strip->light()->toolTip(), "Mellowin: Listening. Drag here to move the strip.");
    EXPECT_FALSE(f.strip->light()->pulsing());
    // A steady light runs no animation timer.
    EXPECT_FALSE(f.strip->light()->isAnimating()); // no timer while at rest
    EXPECT_EQ(f.strip->recapButton()->text(), "60s");
    EXPECT_EQ(f.strip->recapButton()->toolTip(), "Recap the last 60 seconds");
    EXPECT_EQ(f.strip->mic()->symbol(), "mic");
    // Docked at the right edge: the panel's room on that side is only the gap to the edge.
    EXPECT_EQ(f.strip->size(), QSize(70, 236));
    // The 42-pixel capsule starts 20 in and ends at 62, leaving 8 to the docked right edge. Its
    // height of 196 plus 20 above and 20 below gives the panel's 236.
    EXPECT_EQ(f.strip->capsule(), QRect(20, 20, 42, 196));
}

TEST(DockStrip, MicFollowsThePhase)
{
    StripFixture f;
    f.strip->show();
    // While the microphone opens, the symbol is filled and the light animates. A click then sends
    // "arm", and a click while recording sends "finish".
    f.host.phase = AskPhase::starting;
    f.strip->render(1000);
    EXPECT_EQ(f.strip->mic()->symbol(), "mic.fill");
    EXPECT_EQ(f.strip->mic()->toolTip(), "Opening the microphone…");
    EXPECT_EQ(f.strip->light()->toolTip(), "Mellowin: Opening the microphone… Drag here to move the strip.");
    EXPECT_TRUE(f.strip->light()->isAnimating());
    QTest::mouseClick(f.strip->mic(), Qt::LeftButton);
    f.host.phase = AskPhase::recording;
    f.strip->render(1000);
    EXPECT_TRUE(f.strip->mic()->isOn());
    EXPECT_EQ(f.strip->mic()->toolTip(), "Send your question (Return)");
    QTest::mouseClick(f.strip->mic(), Qt::LeftButton);
    EXPECT_EQ(f.host.done, (QStringList { "arm", "finish" }));
}

TEST(DockStrip, DrawerButtons)
{
    StripFixture f;
    f.strip->show();
    // A drawer button opens its drawer. Another button switches drawers and turns the first one
    // off, and the same button again closes the drawer.
    QTest::mouseClick(f.strip->cardsButton(), Qt::LeftButton);
    EXPECT_EQ(f.dock.drawer(), Dock::Drawer::cards);
    EXPECT_TRUE(f.strip->cardsButton()->isOn());
    QTest::mouseClick(f.strip->transcriptButton(), Qt::LeftButton);
    EXPECT_EQ(f.dock.drawer(), Dock::Drawer::transcript);
    EXPECT_FALSE(f.strip->cardsButton()->isOn());
    QTest::mouseClick(f.strip->transcriptButton(), Qt::LeftButton);
    EXPECT_EQ(f.dock.drawer(), std::nullopt);
    QTest::mouseClick(f.strip->recapButton(), Qt::LeftButton);
    EXPECT_EQ(f.dock.drawer(), Dock::Drawer::recap);
}

TEST(DockStrip, SmallMoveStaysAClick)
{
    StripFixture f;
    f.dock.show();
    f.strip->show();
    StripButton *cards = f.strip->cardsButton();
    const QPoint c = cards->rect().center();
    QTest::mousePress(cards, Qt::LeftButton, {}, c);
    // A 2-pixel move with the button held stays under the drag threshold, so the release still
    // counts as a click.
    QMouseEvent move(QEvent::MouseMove, QPointF(c + QPoint(2, 2)), QPointF(cards->mapToGlobal(c + QPoint(2, 2))),
        Qt::NoButton, Qt::LeftButton, {});
    QApplication::sendEvent(cards, &move);
    QTest::mouseRelease(cards, Qt::LeftButton, {}, c + QPoint(2, 2));
    EXPECT_EQ(f.dock.drawer(), Dock::Drawer::cards);
    EXPECT_FALSE(f.dock.dragging());
}

TEST(DockStrip, ProblemShowsRed)
{
    StripFixture f;
    // A demo problem alone turns the light red and leads the tooltip.
    f.dock.setDemoProblem(QString("Couldn't reach Claude Code."));
    f.strip->render(1000);
    EXPECT_EQ(f.strip->light()->color(), QColor(255, 69, 58));
    EXPECT_EQ(f.strip->light()->toolTip(), "Mellowin: Couldn't reach Claude Code. Drag here to move the strip.");
}

namespace {

// Where a picture differs from `ground` by more than a faint edge: the text's inked box.
QRect inked(const QImage &image, QRgb ground)
{
    // The bounding box of every pixel whose grey differs from the ground's by more than 40.
    QRect box;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (std::abs(qGray(image.pixel(x, y)) - qGray(ground)) > 40)
                box |= QRect(x, y, 1, 1);
    return box;
}

} // namespace

TEST(DockStrip, MenuTakesTheStripsLookAndNamesTheProgramPlainly)
{
    // The program draws its windows in a dark palette; the menu goes by the strip's look all the same.
    const QPalette before = QApplication::palette();
    // The application palette is set dark, so a light menu here can only come from the strip's own
    // look. It is put back at the end.
    const QPalette program = Theme::darkPalette();
    QApplication::setPalette(program);
    StripFixture f;
    for (const bool dark : { false, true }) {
        f.strip->setDark(dark);
        // Built with no agent. Entry 4 is the Developer submenu.
        const std::unique_ptr<QMenu> menu(f.strip->makeMenu(false, false));
        QMenu *developer = menu->actions().at(4)->menu();
        ASSERT_TRUE(developer);
        // Both menus' ground, beside an entry's title.
        for (QMenu *shown : { menu.get(), developer }) {
            shown->popup(QPoint(0, 0));
            const QImage shot = shown->grab().toImage();
            // Samples the ground 3 pixels inside an entry's left edge, beside its title. That is
            // entry 3 in the top menu and the first entry in Developer.
            const QRect entry = shown->actionGeometry(shown->actions().at(shown == developer ? 0 : 3));
            const int ground = qGray(shot.pixel(entry.left() + 3, entry.center().y()));
            if (dark)
                EXPECT_LT(ground, 80) << shown->title().toStdString();
            else
                EXPECT_GT(ground, 200) << shown->title().toStdString();
            shown->hide();
        }

        // The header is the name drawn once: its inked box is that of the same text drawn plainly in its colour,
        // where an etched copy one pixel off makes it a pixel wider and taller.
        menu->popup(QPoint(0, 0));
        const QImage shot = menu->grab().toImage();
        // Inside the entry's place, clear of the menu's frame.
        const QImage header = shot.copy(menu->actionGeometry(menu->actions().first()).adjusted(2, 2, -2, -2));
        // The corner pixel gives the ground. The ink is the header pixel with the highest contrast
        // against it.
        const QRgb ground = header.pixel(1, 1);
        QRgb ink = ground;
        for (int y = 0; y < header.height(); ++y)
            for (int x = 0; x < header.width(); ++x)
                if (Theme::contrastRatio(QColor(header.pixel(x, y)), QColor(ground))
                    > Theme::contrastRatio(QColor(ink), QColor(ground)))
                    ink = header.pixel(x, y);
        // A reference drawn once, centred in the menu's font and ink. Equal inked sizes show the
        // header has no offset copy.
        QImage plain(header.size(), QImage::Format_RGB32);
        plain.fill(ground);
        {
            QPainter p(&plain);
            p.setFont(menu->font());
            p.setPen(QColor(ink));
            p.drawText(plain.rect(), Qt::AlignCenter, QStringLiteral("Quarn Mellowin"));
        }
        const QRect drawn = inked(header, ground), once = inked(plain, ground);
        ASSERT_FALSE(once.isEmpty());
        EXPECT_EQ(drawn.size(), once.size()) << (dark ? "dark" : "light");
        // Muted, but it reads on the menu.
        EXPECT_GE(Theme::contrastRatio(QColor(ink), QColor(ground)), 3.0) << (dark ? "dark" : "light");
        // The same look as the other entries' ground.
        EXPECT_EQ(qGray(ground) > 128, !dark);
    }
    // Restores the palette so later tests start from the application's own.
    QApplication::setPalette(before);
}
