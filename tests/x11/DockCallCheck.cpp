// Runs the built program live on a real X server (with a window manager and a compositor) during a simulated
// call, above an ordinary window: a card closed with its key comes back from the strip's cards drawer, and the
// strip's menu opens the feedback, settings, card tuner and debug windows.
#include "LiveRun.h"
#include "ScreenCheck.h"
#include "TestTools.h"

#include <QApplication>
#include <QScreen>

#include <cstdio>

using namespace ScreenCheck;

namespace {

void keys(const QStringList &names)
{
    for (const QString &name : names) {
        xdotool({ QStringLiteral("key"), name });
        pump(150);
    }
}

// Opens the strip's menu and walks it with the keyboard, as a user would; tries again when the window does not
// show, as a busy machine may have lost a key.
bool fromMenu(const QRect &strip, const QStringList &walk, const QString &title)
{
    for (int attempt = 0; attempt < 3; ++attempt) {
        click(stripItem(strip, 5));
        pump(600);
        keys(walk);
        if (LiveRun::waitFor([&] { return shown(title); }, 10000))
            return true;
        keys({ QStringLiteral("Escape") });
    }
    return false;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const QRect screenFrame = QGuiApplication::primaryScreen()->geometry();
    Below window;
    window.showUnder();

    LiveRun run;
    if (!startOnScreen(run, { QStringLiteral("--live") }))
        return 1;
    startCall(run);
    const QString strip = QStringLiteral("Mellowin strip");
    std::optional<QRect> frame;
    LiveRun::waitFor([&] { return (frame = frameOf(strip)).has_value(); }, TestTools::roomyMs);
    check(frame && frame->right() >= screenFrame.right() - 8, "the strip is at the right edge during the call");
    if (!frame) {
        std::fputs(run.log().toUtf8().constData(), stdout);
        return 1;
    }

    const LiveRun::Result posted = run.tool(QStringLiteral("mellowin"),
        { QStringLiteral("note"),
            QStringLiteral(R"({"id":"n-plan","title":"Draft the rollout plan","body":"APAC first, then US."})") });
    check(posted.code == 0
            && LiveRun::waitFor(
                [&] { return run.logCount(QStringLiteral("card arrived \"n-plan\"")) > 0; }, TestTools::roomyMs),
        "the note arrives as a card");
    // The card hangs from the top right, left of the strip and its gaps.
    const QPoint onCard(screenFrame.right() - (8 + 42 + 8) - 16 - 200, screenFrame.top() + 14 + 16);
    check(LiveRun::waitFor([&] { return !Below::isAt(screen(), onCard); }, TestTools::roomyMs), "the card is drawn");

    check(LiveRun::waitFor([&] { return run.logCount(QStringLiteral("hot keys: cards")) > 0; }, TestTools::roomyMs),
        "the card's keys are held while it counts down");
    keys({ QStringLiteral("ctrl+Escape") });
    check(LiveRun::waitFor([&] { return Below::isAt(screen(), onCard); }, TestTools::roomyMs),
        "Ctrl+Escape closes the card");

    // The cards drawer lists the note; a click on its row brings the card back.
    click(stripItem(*frame, 4));
    std::optional<QRect> drawer;
    check(LiveRun::waitFor(
              [&] {
                  drawer = frameOf(QStringLiteral("Mellowin drawer"));
                  return drawer && drawer->width() > 100 && drawer->height() > 60;
              },
              TestTools::roomyMs),
        "the cards button opens the drawer");
    if (drawer) {
        // One row under the heading: the panel's 20 transparent pixels, its padding, then half a row up.
        click(QPoint(drawer->center().x(), drawer->bottom() - 50));
        check(LiveRun::waitFor([&] { return !Below::isAt(screen(), onCard); }, TestTools::roomyMs),
            "a click on the note's row shows the card again");
        // The dock floats above the cards, also over a card shown after the drawer opened.
        const std::optional<int> drawerLevel = stackingIndex(QStringLiteral("^Mellowin drawer$"));
        const std::optional<int> cardsLevel = stackingIndex(QStringLiteral("^Mellowin cards$"));
        check(drawerLevel && cardsLevel && *drawerLevel > *cardsLevel, "the open drawer lies above the cards");
    }
    click(QPoint(screenFrame.width() / 3, screenFrame.height() / 2));
    check(LiveRun::waitFor(
              [&] {
                  drawer = frameOf(QStringLiteral("Mellowin drawer"));
                  return !drawer || drawer->width() <= 1;
              },
              TestTools::roomyMs),
        "a click on the window below closes the drawer");

    // The menu: its text heading is skipped by the keys, so the first Down lands on Send Feedback….
    const QString down = QStringLiteral("Down");
    check(fromMenu(*frame, { down, QStringLiteral("Return") }, QStringLiteral("^Send Feedback$")),
        "the menu opens the feedback window");
    check(fromMenu(*frame, { down, down, QStringLiteral("Return") }, QStringLiteral("^Agent$")),
        "the menu opens the settings");
    check(fromMenu(*frame, { down, down, down, QStringLiteral("Right"), QStringLiteral("Return") },
              QStringLiteral("^Card Tuner$")),
        "the Developer menu opens the card tuner");
    check(fromMenu(*frame, { down, down, down, QStringLiteral("Right"), down, QStringLiteral("Return") },
              QStringLiteral("^Quarn Mellowin Debug$")),
        "the Developer menu opens the debug window");

    return finish(run);
}
