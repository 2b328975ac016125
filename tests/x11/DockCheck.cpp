// Runs the built program in preview mode on a real X server (with a window manager and a compositor) above
// an ordinary window: the strip appears at the right edge, a drag moves it to the left edge and the place
// survives a restart, a click outside closes an open drawer, and a click on the strip's buttons does not
// reach the window below, and the strip and its drawer stay when the user switches desktops. Resting the pointer
// on the light shows a tool tip.
#include "LiveRun.h"
#include "ScreenCheck.h"
#include "TestTools.h"

#include <QApplication>
#include <QDir>
#include <QFontMetrics>
#include <QScreen>

#include <cstdio>

using namespace ScreenCheck;

namespace {

// Whether a pixel shows something drawn over the window below, not just a faint shadow on it.
bool drawn(const QImage &shot, int x, int y)
{
    const QColor c = shot.pixelColor(x, y);
    const QColor g = Below::colour;
    return std::abs(c.red() - g.red()) + std::abs(c.green() - g.green()) + std::abs(c.blue() - g.blue()) > 60;
}

// Along row `y`, from the screen's right edge leftwards: the columns of the window below before the strip's
// capsule (its distance from the edge), and those between the capsule and the drawer; -1 for what is not there.
struct Gaps
{
    int edge = -1;
    int drawer = -1;
};
Gaps gapsAlong(const QImage &shot, int y)
{
    // The window below leaves the screen's last column uncovered.
    const int right = shot.width() - 2;
    int x = right;
    while (x >= 0 && !drawn(shot, x, y))
        --x;
    Gaps gaps;
    if (x < 0)
        return gaps;
    gaps.edge = right + 1 - x;
    while (x >= 0 && drawn(shot, x, y))
        --x;
    const int capsuleLeft = x + 1;
    while (x >= 0 && !drawn(shot, x, y))
        --x;
    if (x >= 0)
        gaps.drawer = capsuleLeft - 1 - x;
    return gaps;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    Below window;
    window.setWindowTitle(QStringLiteral("Dock check below"));
    window.showUnder();

    LiveRun run;
    if (!startOnScreen(run, {}))
        return 1;
    const QString strip = QStringLiteral("Mellowin strip");
    std::optional<QRect> frame;
    LiveRun::waitFor([&] { return (frame = frameOf(strip)).has_value(); }, 15000);
    check(frame && frame->right() >= screen.right() - 8 && frame->right() <= screen.right() + 21,
        "the strip appears at the right edge");
    if (!frame) {
        std::fputs(run.log().toUtf8().constData(), stdout);
        return 1;
    }
    pump(500);

    // Resting the pointer on the light shows its status in a tool tip, though the strip never takes focus.
    const QPoint light = stripItem(*frame, 0);
    xdotool({ QStringLiteral("mousemove"), QString::number(light.x() - 2), QString::number(light.y()) });
    pump(100);
    xdotool({ QStringLiteral("mousemove"), QString::number(light.x()), QString::number(light.y()) });
    std::optional<QRect> tip;
    LiveRun::waitFor([&] { return (tip = toolTip()).has_value(); }, TestTools::roomyMs);
    check(tip.has_value(), "a tool tip shows over the strip's light");
    // "Mellowin: Listening. Drag here to move the strip." takes a wide tip; the buttons' help is shorter.
    const QString status = QStringLiteral("Mellowin: Listening. Drag here to move the strip.");
    const QImage shot = ScreenCheck::screen();
    check(tip && tip->width() >= QFontMetrics(QApplication::font()).horizontalAdvance(status) * 3 / 4
            && std::abs(tip->center().y() - light.y()) < 80,
        "the tip, beside the light, is as wide as the status text");
    if (tip && QDir().mkpath(QStringLiteral(MELLOWIN_BUILD_DIR "/test-artifacts")))
        shot.copy(tip->adjusted(-40, -40, 40, 40))
            .save(QStringLiteral(MELLOWIN_BUILD_DIR "/test-artifacts/strip-tip.png"));
    xdotool(
        { QStringLiteral("mousemove"), QString::number(screen.center().x()), QString::number(screen.center().y()) });

    // A click on the strip's cards button opens the drawer and does not reach the window below.
    const QPoint cards = stripItem(*frame, 4);
    click(cards);
    std::optional<QRect> drawer;
    check(LiveRun::waitFor(
              [&] {
                  drawer = frameOf(QStringLiteral("Mellowin drawer"));
                  return drawer && drawer->width() > 100;
              },
              TestTools::roomyMs),
        "the cards button opens the drawer");
    check(!near(window.presses, cards), "a click on the strip's button does not reach the window below");
    // The window manager leaves the strip where the program put it, 8 pixels from the edge, and the drawer
    // beside it with 8 pixels between them.
    // Read again until the compositor has painted both where they settle.
    QImage placed;
    Gaps gaps;
    const auto settled = [](int gap) { return gap >= 7 && gap <= 9; };
    LiveRun::waitFor(
        [&] {
            frame = frameOf(strip);
            placed = ScreenCheck::screen();
            gaps = frame ? gapsAlong(placed, frame->center().y()) : Gaps();
            return settled(gaps.edge) && settled(gaps.drawer);
        },
        TestTools::roomyMs);
    std::printf("the capsule is %d pixels from the right edge, the drawer %d pixels from the capsule\n", gaps.edge,
        gaps.drawer);
    check(settled(gaps.edge), "the strip's capsule is 8 pixels from the screen's right edge");
    check(settled(gaps.drawer), "the drawer keeps 8 pixels from the strip's capsule");
    if (QDir().mkpath(QStringLiteral(MELLOWIN_BUILD_DIR "/test-artifacts")))
        placed.save(QStringLiteral(MELLOWIN_BUILD_DIR "/test-artifacts/dock-placed.png"));
    // The strip's transparent margin lets the click through.
    const QPoint margin(frame->center().x(), frame->top() + 5);
    click(margin);
    check(LiveRun::waitFor([&] { return near(window.presses, margin); }, TestTools::roomyMs),
        "a click beside the strip reaches the window below");
    // A click elsewhere closes the drawer.
    check(LiveRun::waitFor(
              [&] {
                  drawer = frameOf(QStringLiteral("Mellowin drawer"));
                  return drawer && drawer->width() <= 1;
              },
              TestTools::roomyMs),
        "a click outside closes the drawer");

    // Dragging the strip to the left of the screen docks it at the left edge.
    const QPoint grab = stripItem(*frame, 0);
    xdotool({ QStringLiteral("mousemove"), QString::number(grab.x()), QString::number(grab.y()) });
    pump(200);
    xdotool({ QStringLiteral("mousedown"), QStringLiteral("1") });
    for (int x = grab.x(); x > 60; x -= 60) {
        xdotool({ QStringLiteral("mousemove"), QString::number(x), QString::number(grab.y()) });
        pump(40);
    }
    xdotool({ QStringLiteral("mousemove"), QStringLiteral("40"), QString::number(grab.y()) });
    pump(200);
    xdotool({ QStringLiteral("mouseup"), QStringLiteral("1") });
    check(LiveRun::waitFor(
              [&] {
                  frame = frameOf(strip);
                  return frame && frame->left() <= screen.left() + 8 && frame->left() >= screen.left() - 20;
              },
              TestTools::roomyMs),
        "a drag moves the strip to the left edge");

    // The same home again: the place is kept in the user defaults under HOME.
    run.stop();
    if (!run.start({})) {
        std::puts("FAIL: the program did not start again");
        return 1;
    }
    frame.reset();
    check(LiveRun::waitFor(
              [&] {
                  frame = frameOf(strip);
                  return frame && frame->left() <= screen.left() + 8 && frame->left() >= screen.left() - 20;
              },
              15000),
        "the left edge survives a restart");

    // The strip and its drawer are on every desktop; the window below stays on its own.
    const QStringList panels = visibleWindows(QStringLiteral("^Mellowin (strip|drawer)$"));
    check(panels.size() == 2, "the strip and the drawer panel are mapped");
    check(switchDesktop(1), "the desktop switches");
    check(LiveRun::waitFor(
              [&] { return visibleWindows(QStringLiteral("^Dock check below$")).isEmpty(); }, TestTools::roomyMs),
        "the window below stays on its desktop");
    check(
        visibleWindows(QStringLiteral("^Mellowin (strip|drawer)$")) == panels, "the strip and the drawer stay mapped");
    switchDesktop(0);

    return finish(run);
}
