// The first start of the built program on a real X server: a home with no settings, the simulated host running
// but its tool not yet allowed, `claude` installed but signed out. The setup window opens by itself; its buttons
// are pressed with the pointer as a user would, and what they did is read back from the settings, the
// simulator's log of runs and the screen. A second start leaves the window closed.
#include "LiveRun.h"
#include "ScreenCheck.h"
#include "TestTools.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonDocument>

#include <cstdio>

using namespace ScreenCheck;

namespace {

const QString title = QStringLiteral("Bring your agent into Quarn");

// The buttons that ask for action are filled with the window's accent (a violet); the rest are grey.
bool accent(const QColor &c)
{
    return c.blue() > 110 && c.blue() - c.red() > 45 && c.blue() - c.green() > 55;
}

// The middle of the topmost accent-filled button inside `area`; none when there is none.
std::optional<QPoint> accentButton(const QImage &shot, const QRect &area)
{
    int top = -1;
    for (int y = area.top(); y <= area.bottom() && top < 0; ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            if (accent(shot.pixelColor(x, y))) {
                top = y;
                break;
            }
        }
    }
    if (top < 0)
        return std::nullopt;
    // One button is at most 30 pixels tall with its glow; a count of accent pixels per row and column keeps
    // the faint edges of the glow out.
    QRect box;
    for (int y = top; y <= std::min(area.bottom(), top + 30); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            if (accent(shot.pixelColor(x, y)))
                box = box.united(QRect(x, y, 1, 1));
        }
    }
    return box.center();
}

// The window's body below its mark and heading, where the checklist card lies, and the bottom strip that holds
// Done. The heading keeps its height; the card grows with the rows it lists and the window with it.
QRect cardArea(const QRect &frame)
{
    return QRect(frame.left() + 20, frame.top() + 130, frame.width() - 40, frame.height() - 130 - 70);
}
QRect doneArea(const QRect &frame)
{
    return QRect(frame.right() - 200, frame.bottom() - 60, 195, 55);
}

// The green check marks of rows that pass.
int greenPixels(const QImage &shot, const QRect &area)
{
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor c = shot.pixelColor(x, y);
            count += c.green() > 120 && c.green() - c.red() > 40 && c.green() - c.blue() > 40;
        }
    }
    return count;
}

// The whole screen: the window manager's frame makes the window's own offset unreliable for a crop.
void save(const QImage &shot, const QString &name)
{
    const QString dir = QStringLiteral(MELLOWIN_BUILD_DIR "/test-artifacts/first-run");
    QDir().mkpath(dir);
    shot.save(dir + QLatin1Char('/') + name);
}

// Where the setup window is once two looks 300 ms apart agree; none when it is not shown.
std::optional<QRect> steadyFrame()
{
    std::optional<QRect> last = frameOf(title);
    LiveRun::waitFor(
        [&] {
            pump(300);
            const std::optional<QRect> now = frameOf(title);
            const bool same = now == last;
            last = now;
            return same;
        },
        TestTools::roomyMs);
    return last;
}

std::optional<QJsonObject> config(const LiveRun &run)
{
    return run.homeObject(QStringLiteral("config.json"));
}

int stateRuns(const LiveRun &run)
{
    return int(
        run.invocations(QStringLiteral("quarn"), { QStringLiteral("state"), QStringLiteral("--format") }).size());
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);

    LiveRun run({ QStringLiteral("--fresh") });
    if (!run.ready()) {
        std::puts("FAIL: no simulated host");
        return 1;
    }
    run.setEnv(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    run.setEnv(QStringLiteral("DISPLAY"), qEnvironmentVariable("DISPLAY"));
    run.setEnv(QStringLiteral("QUARN_SIM_AGENT_NOTES"), QStringLiteral("0"));
    // The host is running but signed out, so the view's own first request gets no answer either way; `claude`
    // is installed but signed out.
    run.sim({ QStringLiteral("fail"), QStringLiteral("auth=signed-out") });
    run.sim({ QStringLiteral("fail"), QStringLiteral("claude-auth=signed-out") });
    QFile::remove(run.mellowinHome() + QStringLiteral("/config.json"));
    check(!QFile::exists(run.mellowinHome() + QStringLiteral("/config.json")), "the home holds no config.json");

    if (!run.start()) {
        std::puts("FAIL: the program did not start");
        return 1;
    }
    std::optional<QRect> frame;
    check(LiveRun::waitFor([&] { return (frame = frameOf(title)).has_value(); }, TestTools::roomyMs),
        "a first live start opens the setup window");
    if (!frame) {
        std::fputs(run.log().toUtf8().constData(), stdout);
        return 1;
    }
    check(LiveRun::waitFor([&] { return run.logCount(QStringLiteral("pass landed")) > 0; }, TestTools::roomyMs),
        "the checks run");
    check(!config(run) || !config(run)->contains(QStringLiteral("setupCompleted")), "setup is not completed");

    // The view asks the host by itself once the checks show the tool is not allowed yet.
    check(
        LiveRun::waitFor([&] { return stateRuns(run) >= 1; }, TestTools::roomyMs), "the view asks the host on its own");
    // The host answered "not signed in": nothing is recorded and the row offers Allow again.
    check(LiveRun::waitFor([&] { return run.logCount(QStringLiteral("pass landed")) >= 2; }, TestTools::roomyMs),
        "the checks run again after the request");
    pump(500);
    check(!config(run) || !config(run)->contains(QStringLiteral("quarnCLI")), "a signed-out host records no answer");
    // The window grew to fit the rows the checks listed after it opened; where it is now, as the user sees it.
    frame = steadyFrame();
    check(frame.has_value(), "the setup window stays open");
    if (!frame)
        return 1;
    // The grown window is painted when the compositor gets to it.
    QImage shot;
    std::optional<QPoint> allow;
    LiveRun::waitFor(
        [&] {
            shot = screen();
            return (allow = accentButton(shot, cardArea(*frame))).has_value();
        },
        TestTools::roomyMs);
    save(shot, QStringLiteral("before.png"));
    check(greenPixels(shot, cardArea(*frame)) < 20, "no row passes yet");

    // The user signs in to the host and presses Allow; the host shows its alert and waits for the answer.
    run.sim({ QStringLiteral("fail"), QStringLiteral("auth=alert") });
    // Its row comes first: the card starts about 150 pixels below the window's top and a row is under 70 tall.
    check(allow && allow->y() < frame->top() + 220, "the Install Quarn CLI row shows its Allow button");
    if (allow)
        click(*allow);
    check(LiveRun::waitFor([&] { return stateRuns(run) >= 2; }, TestTools::roomyMs), "Allow asks the host");
    pump(300);
    check(!config(run) || !config(run)->contains(QStringLiteral("quarnCLI")),
        "nothing is recorded while the host's alert waits");
    // Allow in the host's alert.
    run.sim({ QStringLiteral("fail"), QStringLiteral("auth=none") });
    check(LiveRun::waitFor(
              [&] {
                  const auto c = config(run);
                  return c && c->value(QStringLiteral("quarnCLI")).toString() == QLatin1String("allowed");
              },
              8000),
        "the host's Allow is recorded as \"allowed\"");

    // Signing `claude` in is found by the window's watch, which re-runs the checks: both required rows pass.
    const int passes = run.logCount(QStringLiteral("pass landed"));
    run.sim({ QStringLiteral("fail"), QStringLiteral("claude-auth=none") });
    const double signedInAt = double(QDateTime::currentMSecsSinceEpoch()) / 1000;
    check(LiveRun::waitFor([&] { return run.logCount(QStringLiteral("0 required missing")) > 0; }, TestTools::roomyMs),
        "signing claude in turns its row ok");
    const QList<double> landed = run.logTimes(QStringLiteral("0 required missing"));
    if (!landed.isEmpty())
        std::printf("   the checks passed %.1f s after claude was signed in (%d passes before)\n",
            landed.first() - signedInAt, passes);

    // Done takes the accent look once nothing required is missing.
    if (const std::optional<QRect> now = steadyFrame())
        frame = now;
    std::optional<QPoint> done;
    check(LiveRun::waitFor(
              [&] { return (done = accentButton(screen(), doneArea(*frame))).has_value(); }, TestTools::roomyMs),
        "Done turns to the accent look");
    LiveRun::waitFor(
        [&] {
            shot = screen();
            return greenPixels(shot, cardArea(*frame)) > 100;
        },
        TestTools::roomyMs);
    save(shot, QStringLiteral("after.png"));
    check(greenPixels(shot, cardArea(*frame)) > 100, "both rows show their green check");
    if (done)
        click(*done);
    check(LiveRun::waitFor([&] { return !shown(title); }, TestTools::roomyMs), "Done closes the window");
    check(LiveRun::waitFor(
              [&] {
                  const auto c = config(run);
                  return c && c->value(QStringLiteral("setupCompleted")) == QJsonValue(true);
              },
              TestTools::roomyMs),
        "Done records setupCompleted");
    check(LiveRun::waitFor(
              [&] { return !run.invocations(QStringLiteral("mellowin-learn")).isEmpty(); }, TestTools::roomyMs),
        "Done runs mellowin-learn");
    check(LiveRun::waitFor(
              [&] { return run.logCount(QStringLiteral("starting the call agent")) > 0; }, TestTools::roomyMs),
        "the warm agent launches");
    check(run.running(), "the program keeps running");
    run.stop();

    // A second start: the checks pass, and the looks at 4 s and 8 s leave the window closed.
    run.sim({ QStringLiteral("host"), QStringLiteral("up") });
    check(run.start(), "the program starts again");
    // Each start writes a new log.
    check(LiveRun::waitFor([&] { return run.logCount(QStringLiteral("pass landed")) > 0; }, TestTools::roomyMs),
        "the second start runs the checks");
    const bool opened = LiveRun::waitFor([&] { return shown(title); }, 9000);
    check(!opened, "a second start does not open the setup window");
    check(run.running(), "the program runs on without it");
    run.stop();
    return verdict(run);
}
