// Runs the built program live on a real X server (with a window manager and a compositor) beside an ordinary
// window that covers the screen: the card overlay draws above that window, a click beside a card reaches the
// window, a click on a card does not, the card's menu shares it into the call, the act key runs the key
// card's first action through the agent side, and the cards stay when the user switches desktops.
#include "LiveRun.h"
#include "ScreenCheck.h"
#include "TestTools.h"
#include "platform/AllDesktops.h"

#include <QApplication>
#include <QJsonDocument>
#include <QScreen>

#include <cstdio>

using namespace ScreenCheck;

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    Below window;
    window.setWindowTitle(QStringLiteral("Overlay check below"));
    window.showUnder();

    LiveRun run;
    if (!startOnScreen(run, { QStringLiteral("--live") }))
        return 1;
    const QString call = startCall(run);
    const LiveRun::Result posted = run.tool(QStringLiteral("mellowin"),
        { QStringLiteral("note"),
            QStringLiteral(R"({"id":"n-plan","title":"Draft the rollout plan","body":"APAC first, then US.",)"
                           R"("actions":[{"type":"do","label":"Draft the plan","prompt":"Draft the plan."}]})") });
    check(posted.code == 0
            && LiveRun::waitFor(
                [&] { return run.logCount(QStringLiteral("card arrived \"n-plan\"")) > 0; }, TestTools::roomyMs),
        "the note arrives as a card");
    pump(1200); // slid in, on a machine that is not loaded

    // The card hangs from the top right, over the window below; elsewhere that window shows.
    // The stack keeps clear of the dock's strip at the right edge: the strip and a gap on each side of it.
    const int stripRoom = 8 + 42 + 8;
    const QPoint onCard(screen.right() - stripRoom - 16 - 200, screen.top() + 14 + 16);
    const QPoint beside(screen.right() - stripRoom - 16 - 400 - 12, screen.top() + 30);
    QImage shot;
    LiveRun::waitFor(
        [&] {
            shot = ScreenCheck::screen();
            return !Below::isAt(shot, onCard) && Below::isAt(shot, beside)
                && Below::isAt(shot, QPoint(screen.width() / 3, screen.height() / 2));
        },
        TestTools::roomyMs);
    check(!Below::isAt(shot, onCard), "the card is drawn above the window below");
    check(Below::isAt(shot, beside) && Below::isAt(shot, QPoint(screen.width() / 3, screen.height() / 2)),
        "the window below shows beside the card");

    // A click beside the card, inside the overlay's frame, goes through to the window below.
    click(beside);
    check(LiveRun::waitFor([&] { return near(window.presses, beside); }, TestTools::roomyMs),
        "a click beside a card reaches the window below");

    // Over the card the overlay takes the click: the card's menu opens and shares the card.
    // The menu may open late on a busy machine: close it and try again, a few times at most. Each try waits long
    // enough for the host tool to answer, as a second share would be counted.
    auto shared = [&] { return !run.records(call, QStringLiteral("share"), QStringLiteral("n-plan")).isEmpty(); };
    for (int attempt = 0; attempt < 3 && !shared(); ++attempt) {
        xdotool({ QStringLiteral("mousemove"), QString::number(onCard.x()), QString::number(onCard.y()) });
        pump(300);
        xdotool({ QStringLiteral("click"), QStringLiteral("3") });
        pump(700);
        xdotool({ QStringLiteral("key"), QStringLiteral("Down"), QStringLiteral("Down"), QStringLiteral("Return") });
        if (!LiveRun::waitFor(shared, 10000)) {
            xdotool({ QStringLiteral("key"), QStringLiteral("Escape") });
            pump(300);
        }
    }
    check(shared(), "the card's menu shares it");
    check(!near(window.presses, onCard), "a click on a card does not reach the window below");
    const QList<QJsonObject> shares = run.invocations(
        QStringLiteral("quarn"), { QStringLiteral("call"), QStringLiteral("cards"), QStringLiteral("share") });
    check(shares.size() == 1 && LiveRun::argv(shares.value(0)).contains(QStringLiteral("mw-n-plan"))
            && shares.value(0)
                   .value(QStringLiteral("stdin"))
                   .toString()
                   .contains(QStringLiteral("Draft the rollout plan")),
        "the host tool gets the card");
    const QList<QJsonObject> shareRecords = run.records(call, QStringLiteral("share"), QStringLiteral("n-plan"));
    check(shareRecords.value(0).value(QStringLiteral("state")).toString() == QLatin1String("posted"),
        "the share is recorded as posted");
    check(LiveRun::waitFor(
              [&] {
                  const QList<QJsonObject> votes = run.records(call, QStringLiteral("vote"), QStringLiteral("n-plan"));
                  return votes.size() == 1
                      && votes.value(0).value(QStringLiteral("source")).toString() == QLatin1String("share");
              },
              TestTools::roomyMs),
        "sharing counts as an up-vote");

    // The act key runs the key card's first action: the request goes to the agent side, which finishes it.
    pump(300);
    xdotool({ QStringLiteral("key"), QStringLiteral("ctrl+Return") });
    check(LiveRun::waitFor(
              [&] { return !run.invocations(QStringLiteral("mellowin-ask")).isEmpty(); }, TestTools::roomyMs),
        "the act key hands the action to mellowin-ask");
    const QStringList askArgs = LiveRun::argv(run.invocations(QStringLiteral("mellowin-ask")).value(0));
    const QJsonObject request = QJsonDocument::fromJson(askArgs.value(0).toUtf8()).object();
    check(askArgs.size() == 1 && request.value(QStringLiteral("source")).toString() == QLatin1String("action")
            && request.value(QStringLiteral("note")).toString() == QLatin1String("n-plan")
            && request.value(QStringLiteral("index")).toInt(-1) == 0
            && request.value(QStringLiteral("call")).toString() == call,
        "the request names the call, the note and the action");
    check(LiveRun::waitFor(
              [&] {
                  for (const QJsonObject &r : run.records(call, QStringLiteral("action"), QStringLiteral("n-plan"))) {
                      if (r.value(QStringLiteral("state")).toString() == QLatin1String("done"))
                          return true;
                  }
                  return false;
              },
              TestTools::roomyMs),
        "the agent side records the action as done");

    // The cards stay on every desktop. A window of this check, made sticky once it is mapped, goes along;
    // the ordinary window below stays behind on its desktop.
    QWidget pinned;
    pinned.setWindowTitle(QStringLiteral("Overlay check pinned"));
    pinned.setGeometry(40, 40, 120, 80);
    pinned.show();
    LiveRun::waitFor(
        [&] { return !visibleWindows(QStringLiteral("^Overlay check pinned$")).isEmpty(); }, TestTools::roomyMs);
    check(AllDesktops::keep(pinned.windowHandle()), "a mapped window asks to be on every desktop");
    const QStringList cards = visibleWindows(QStringLiteral("^Mellowin cards$"));
    check(cards.size() == 1, "the cards panel is mapped");
    check(LiveRun::waitFor(
              [&] {
                  return onEveryDesktop(cards.value(0))
                      && onEveryDesktop(visibleWindows(QStringLiteral("^Overlay check pinned$")).value(0));
              },
              TestTools::roomyMs),
        "the window manager keeps the cards panel and the pinned window on every desktop");
    check(switchDesktop(1), "the desktop switches");
    check(LiveRun::waitFor(
              [&] { return visibleWindows(QStringLiteral("^Overlay check below$")).isEmpty(); }, TestTools::roomyMs),
        "the window below stays on its desktop");
    check(visibleWindows(QStringLiteral("^Mellowin cards$")) == cards, "the cards panel stays mapped");
    check(!visibleWindows(QStringLiteral("^Overlay check pinned$")).isEmpty(), "the pinned window stays mapped");
    // A note that arrives on the other desktop shows there.
    run.tool(QStringLiteral("mellowin"),
        { QStringLiteral("note"), QStringLiteral(R"({"id":"n-away","title":"Seen on desktop two","alert":true})") });
    check(LiveRun::waitFor(
              [&] { return run.logCount(QStringLiteral("card arrived \"n-away\"")) > 0; }, TestTools::roomyMs),
        "a note arrives while on the other desktop");
    check(LiveRun::waitFor(
              [&] {
                  const QImage away = ScreenCheck::screen();
                  return away.pixelColor(onCard) != away.pixelColor(screen.width() / 3, screen.height() / 2);
              },
              TestTools::roomyMs),
        "its card is drawn on the other desktop");
    switchDesktop(0);

    return finish(run);
}
