// The floating panels stay above the user's windows in the order a first start meets them: the setup window
// opens first, then a call brings the strip and a card; an ordinary window the user activates afterwards, and
// the setup window brought back to the front, stay below the cards and the strip, and a new card takes no focus.
#include "LiveRun.h"
#include "ScreenCheck.h"
#include "TestTools.h"

#include <QApplication>
#include <QScreen>

#include <cstdio>

using namespace ScreenCheck;

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const QRect area = QGuiApplication::primaryScreen()->geometry();
    Below window;
    window.setWindowTitle(QStringLiteral("Above check below"));
    window.showUnder();

    LiveRun run;
    if (!startOnScreen(run, { QStringLiteral("--live"), QStringLiteral("--setup") }))
        return 1;
    const QString setup = QStringLiteral("Bring your agent into Quarn");
    check(LiveRun::waitFor([&] { return shown(setup); }, TestTools::roomyMs), "the setup window opens first");
    startCall(run);
    run.tool(QStringLiteral("mellowin"),
        { QStringLiteral("note"), QStringLiteral(R"({"id":"n-top","title":"Stays on top","body":"Above all."})") });
    check(LiveRun::waitFor(
              [&] { return run.logCount(QStringLiteral("card arrived \"n-top\"")) > 0; }, TestTools::roomyMs),
        "the note arrives as a card");
    check(LiveRun::waitFor([&] { return shown(QStringLiteral("^Mellowin strip$")); }, TestTools::roomyMs),
        "the call brings the strip");
    pump(1200); // slid in

    // The card hangs from the top right, clear of the strip.
    const QPoint onCard(area.right() - (8 + 42 + 8) - 16 - 200, area.top() + 14 + 16);
    const QString cards = QStringLiteral("^Mellowin cards$");
    const QString strip = QStringLiteral("^Mellowin strip$");
    const QString below = QStringLiteral("^Above check below$");
    struct Activated
    {
        const char *what;
        QString title;
    };
    const Activated activations[] = {
        { "an ordinary window", below },
        { "the setup window", setup },
        { "the ordinary window again", below },
    };
    for (const Activated &a : activations) {
        const QStringList ids = visibleWindows(a.title);
        xdotool({ QStringLiteral("windowactivate"), QStringLiteral("--sync"), ids.value(0) });
        pump(500);
        auto above = [&](const QString &panel) {
            const std::optional<int> p = stackingIndex(panel);
            const std::optional<int> w = stackingIndex(a.title);
            return p && w && *p > *w;
        };
        std::printf("   activated %s\n", a.what);
        const bool stacked = LiveRun::waitFor([&] { return above(cards) && above(strip); }, TestTools::roomyMs);
        check(stacked, "the cards and the strip stack above the activated window");
        if (!stacked)
            std::printf("   stacked from the bottom: cards %d, strip %d, activated %d\n",
                stackingIndex(cards).value_or(-1), stackingIndex(strip).value_or(-1),
                stackingIndex(a.title).value_or(-1));
        // The compositor paints the new stacking order when it gets to it.
        if (a.title == below)
            check(LiveRun::waitFor([&] { return !Below::isAt(screen(), onCard); }, TestTools::roomyMs),
                "the card shows over the activated window");
    }

    // A new card comes up over the user's window without taking the keyboard from it.
    run.tool(QStringLiteral("mellowin"),
        { QStringLiteral("note"), QStringLiteral(R"({"id":"n-next","title":"Another card","alert":true})") });
    check(LiveRun::waitFor(
              [&] { return run.logCount(QStringLiteral("card arrived \"n-next\"")) > 0; }, TestTools::roomyMs),
        "another note arrives as a card");
    pump(1200);
    check(xdotool({ QStringLiteral("getactivewindow") }).trimmed() == visibleWindows(below).value(0).trimmed(),
        "the window the user works in keeps the keyboard");
    return finish(run);
}
