// Runs the built program in preview mode on a real X server (with a window manager and a compositor) above
// an ordinary window: the strip appears at the right edge, a drag moves it to the left edge and the place
// survives a restart, a click outside closes an open drawer, and a click on the strip's buttons does not
// reach the window below.
#include "LiveRun.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include <cstdio>

namespace {

class Below : public QWidget
{
public:
    QList<QPoint> presses;

protected:
    void paintEvent(QPaintEvent *) override { QPainter(this).fillRect(rect(), QColor(0, 170, 0)); }
    void mousePressEvent(QMouseEvent *event) override { presses.append(event->globalPosition().toPoint()); }
};

int failures = 0;

void check(bool ok, const char *what)
{
    std::printf("%s: %s\n", ok ? "ok" : "FAIL", what);
    std::fflush(stdout);
    if (!ok)
        ++failures;
}

QString xdotool(const QStringList &args)
{
    QProcess p;
    p.start(QStringLiteral("xdotool"), args);
    p.waitForFinished(5000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

void pump(int ms)
{
    LiveRun::waitFor([] { return false; }, ms);
}

// The frame of the visible window with this title; none when it is not mapped.
std::optional<QRect> frameOf(const QString &title)
{
    const QStringList ids
        = xdotool({ QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"), title })
              .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    if (ids.isEmpty())
        return std::nullopt;
    const QString shell = xdotool({ QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), ids.last() });
    auto value = [&](const char *key) {
        const QRegularExpression re(QStringLiteral("%1=(-?\\d+)").arg(QLatin1String(key)));
        return re.match(shell).captured(1).toInt();
    };
    return QRect(value("X"), value("Y"), value("WIDTH"), value("HEIGHT"));
}

bool pressedNear(const QList<QPoint> &presses, const QPoint &at)
{
    for (const QPoint &p : presses) {
        if ((p - at).manhattanLength() <= 3)
            return true;
    }
    return false;
}

void click(const QPoint &at)
{
    xdotool({ QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y()) });
    pump(200);
    xdotool({ QStringLiteral("click"), QStringLiteral("1") });
}

// The strip's items stack from the top of the capsule: light (20), then 30-pixel buttons 1 apart.
QPoint buttonCentre(const QRect &stripPanel, int index)
{
    const QRect capsule = stripPanel.adjusted(20, 20, -20, -20);
    const int total = 20 + 5 * 30 + 5;
    const int top = capsule.top() + (capsule.height() - total) / 2 + 20 + 1 + (index - 1) * 31;
    return { capsule.center().x(), top + 15 };
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    Below window;
    window.setWindowFlag(Qt::FramelessWindowHint);
    window.setGeometry(screen.adjusted(0, 0, -1, -1));
    window.show();
    LiveRun::waitFor([&] { return window.windowHandle() && window.windowHandle()->isExposed(); }, 15000);

    LiveRun run;
    if (!run.ready()) {
        std::puts("FAIL: no simulated host");
        return 1;
    }
    run.setEnv(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    run.setEnv(QStringLiteral("DISPLAY"), qEnvironmentVariable("DISPLAY"));
    if (!run.start({})) {
        std::puts("FAIL: the program did not start");
        return 1;
    }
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

    // A click on the strip's cards button opens the drawer and does not reach the window below.
    const QPoint cards = buttonCentre(*frame, 4);
    click(cards);
    std::optional<QRect> drawer;
    check(LiveRun::waitFor(
              [&] {
                  drawer = frameOf(QStringLiteral("Mellowin drawer"));
                  return drawer && drawer->width() > 100;
              },
              5000),
        "the cards button opens the drawer");
    check(!pressedNear(window.presses, cards), "a click on the strip's button does not reach the window below");
    // The strip's transparent margin lets the click through.
    const QPoint margin(frame->center().x(), frame->top() + 5);
    click(margin);
    check(LiveRun::waitFor([&] { return pressedNear(window.presses, margin); }, 2000),
        "a click beside the strip reaches the window below");
    // A click elsewhere closes the drawer.
    check(LiveRun::waitFor(
              [&] {
                  drawer = frameOf(QStringLiteral("Mellowin drawer"));
                  return drawer && drawer->width() <= 1;
              },
              3000),
        "a click outside closes the drawer");

    // Dragging the strip to the left of the screen docks it at the left edge.
    const QPoint grab = buttonCentre(*frame, 0);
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
              4000),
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
    check(run.running(), "the program is still running");
    run.stop();
    if (failures)
        std::fputs(run.log().toUtf8().constData(), stdout);
    std::puts(failures ? "FAIL" : "ok");
    return failures ? 1 : 0;
}
