/*
 * Shared helpers for the live X11 checks: a pass/fail tally, starting the program under test on
 * the xcb platform, and screen probes that run xdotool, xwininfo and xprop to find windows, their
 * frames, stacking order, desktops and tooltips. A check calls check() for each assertion, which
 * prints a line and counts failures. finish() then confirms the program is still alive, stops it
 * and hands the tally to verdict(), whose result becomes the exit status. The probes answer once
 * per call, so callers wrap them in LiveRun::waitFor to retry until the window manager and
 * compositor have caught up. Below is a frameless window of one colour over the screen, and isAt
 * recognises its colour in a screenshot.
 */
#include "ScreenCheck.h"

#include "LiveRun.h"
#include "TestTools.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPixmap>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>
#include <QWindow>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace ScreenCheck {

namespace {
// Read and written by check, failures and verdict; it counts every failed check since the process
// started and is never reset.
int failureCount = 0;
}

void check(bool ok, const char *what)
{
    std::printf("%s: %s\n", ok ? "ok" : "FAIL", what);
    // Flushed at once so each verdict line is already out if the process is later ended by the
    // detached _Exit in verdict, which skips flushing.
    std::fflush(stdout);
    if (!ok)
        ++failureCount;
}

int failures()
{
    return failureCount;
}

bool startOnScreen(LiveRun &run, const QStringList &args)
{
    if (!run.ready()) {
        std::puts("FAIL: no simulated host");
        return false;
    }
    // The program is forced onto xcb and given this process's DISPLAY, so it draws on the same X
    // server that the screenshots and xdotool use.
    run.setEnv(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    run.setEnv(QStringLiteral("DISPLAY"), qEnvironmentVariable("DISPLAY"));
    run.setEnv(QStringLiteral("QUARN_SIM_AGENT_NOTES"), QStringLiteral("0"));
    if (!run.start(args)) {
        std::puts("FAIL: the program did not start");
        return false;
    }
    return true;
}

int finish(LiveRun &run)
{
    // Checked before stopping, so a program that died during the check counts as a failure.
    check(run.running(), "the program is still running");
    run.stop();
    return verdict(run);
}

int verdict(const LiveRun &run)
{
    // The program's log is printed only when something failed.
    if (failureCount)
        std::fputs(run.log().toUtf8().constData(), stdout);
    std::puts(failureCount ? "FAIL" : "ok");
    std::fflush(stdout);
    const int status = failureCount ? 1 : 0;
    // Only the teardown is left: the temporary folders, and the connection to the X server, whose closing waits
    // for the server (which another client may be holding). The verdict stands whatever that waits on.
    std::thread([status] {
        std::this_thread::sleep_for(std::chrono::seconds(30));
        std::_Exit(status);
    }).detach();
    return status;
}

QString startCall(LiveRun &run)
{
    // The call's id is the trimmed standard output of the simulated host's call-start command.
    const QString call = QString::fromUtf8(run.sim({ QStringLiteral("call-start") }).out).trimmed();
    check(
        LiveRun::waitFor([&] { return run.logCount(QStringLiteral("calls QMap((\"prod\"")) > 0; }, TestTools::roomyMs),
        "the call is adopted");
    return call;
}

QString xdotool(const QStringList &args)
{
    QProcess p;
    p.start(QStringLiteral("xdotool"), args);
    // A run that outlasts roomyMs is killed and reaped, and whatever it printed is returned, which
    // may be empty.
    if (!p.waitForFinished(TestTools::roomyMs)) {
        p.kill();
        p.waitForFinished();
    }
    return QString::fromUtf8(p.readAllStandardOutput());
}

void pump(int ms)
{
    // The condition never holds, so this always waits the full ms.
    LiveRun::waitFor([] { return false; }, ms);
}

void click(const QPoint &at)
{
    xdotool({ QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y()) });
    // The pause lets the pointer move land before the button press.
    pump(200);
    xdotool({ QStringLiteral("click"), QStringLiteral("1") });
}

std::optional<QRect> frameOf(const QString &title)
{
    const QStringList ids
        = xdotool({ QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"), title })
              .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    if (ids.isEmpty())
        return std::nullopt;
    // Not xdotool's getwindowgeometry: for a window the manager has put in a decorated frame, it adds the
    // window's offset inside that frame a second time (a title bar's height too low).
    QProcess xwininfo;
    // With several matching windows, the last id xdotool lists is the one measured.
    xwininfo.start(QStringLiteral("xwininfo"), { QStringLiteral("-id"), ids.last().trimmed() });
    xwininfo.waitForFinished(TestTools::roomyMs);
    const QString info = QString::fromUtf8(xwininfo.readAllStandardOutput());
    int values[4] = {};
    const char *keys[4] = { "Absolute upper-left X", "Absolute upper-left Y", "Width", "Height" };
    for (int i = 0; i < 4; ++i) {
        const QRegularExpression re(
            QStringLiteral("^\\s*%1:\\s*(-?\\d+)$").arg(QLatin1String(keys[i])), QRegularExpression::MultilineOption);
        const QRegularExpressionMatch m = re.match(info);
        // A missing field, such as on output from a window that vanished, gives no frame rather
        // than a partial rectangle.
        if (!m.hasMatch())
            return std::nullopt;
        values[i] = m.captured(1).toInt();
    }
    return QRect(values[0], values[1], values[2], values[3]);
}

bool shown(const QString &title)
{
    return frameOf(title).has_value();
}

std::optional<int> stackingIndex(const QString &title)
{
    const QStringList ids
        = xdotool({ QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"), title })
              .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    if (ids.isEmpty())
        return std::nullopt;
    QProcess xprop;
    xprop.start(QStringLiteral("xprop"), { QStringLiteral("-root"), QStringLiteral("_NET_CLIENT_LIST_STACKING") });
    xprop.waitForFinished(TestTools::roomyMs);
    // "_NET_CLIENT_LIST_STACKING(WINDOW): window id # 0x600008, 0x800003", bottom first.
    const QString out = QString::fromUtf8(xprop.readAllStandardOutput());
    const QStringList stack = out.mid(out.indexOf(QLatin1Char('#')) + 1).split(QLatin1Char(','), Qt::SkipEmptyParts);
    // xdotool prints ids in decimal, but the stacking list prints them in hex, so each entry is
    // read in base 16 before comparing. The returned index counts from the bottom, where 0 is
    // lowest.
    const qulonglong wanted = ids.last().trimmed().toULongLong();
    for (int i = 0; i < stack.size(); ++i) {
        bool ok = false;
        if (stack.at(i).trimmed().toULongLong(&ok, 16) == wanted && ok)
            return i;
    }
    return std::nullopt;
}

QImage screen()
{
    // Window 0 grabs the whole root window; RGB32 gives every caller one pixel format to compare
    // against.
    return QGuiApplication::primaryScreen()->grabWindow(0).toImage().convertToFormat(QImage::Format_RGB32);
}

bool near(const QList<QPoint> &presses, const QPoint &at)
{
    for (const QPoint &p : presses) {
        // Within three pixels by Manhattan distance: (100,50) against (102,51) is 2+1=3 and counts
        // as near.
        if ((p - at).manhattanLength() <= 3)
            return true;
    }
    return false;
}

QStringList visibleWindows(const QString &title)
{
    return xdotool({ QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"), title })
        .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

bool onEveryDesktop(const QString &windowId)
{
    QProcess p;
    p.start(QStringLiteral("xprop"), { QStringLiteral("-id"), windowId, QStringLiteral("_NET_WM_DESKTOP") });
    p.waitForFinished(TestTools::roomyMs);
    // 4294967295 is 0xFFFFFFFF, the EWMH value meaning every desktop.
    return QString::fromUtf8(p.readAllStandardOutput())
        .contains(QStringLiteral("_NET_WM_DESKTOP(CARDINAL) = 4294967295"));
}

bool switchDesktop(int desktop)
{
    xdotool({ QStringLiteral("set_desktop"), QString::number(desktop) });
    // The switch is only reported once get_desktop shows the requested desktop.
    return LiveRun::waitFor(
        [desktop] { return xdotool({ QStringLiteral("get_desktop") }).trimmed().toInt() == desktop; },
        TestTools::roomyMs);
}

std::optional<QRect> toolTip()
{
    auto run = [](const QString &program, const QStringList &args) {
        QProcess p;
        p.start(program, args);
        p.waitForFinished(TestTools::roomyMs);
        return QString::fromUtf8(p.readAllStandardOutput());
    };
    // "     0x1e00007 (has no name): ()  310x24+1100+412  +1100+412", one line for each window on the root.
    static const QRegularExpression child(QStringLiteral(R"(^\s*(0x[0-9a-f]+) .*\s(\d+)x(\d+)\+(-?\d+)\+(-?\d+)\s)"),
        QRegularExpression::MultilineOption);
    const QString children = run(QStringLiteral("xwininfo"), { QStringLiteral("-root"), QStringLiteral("-children") });
    for (auto it = child.globalMatch(children); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        const QString type = run(
            QStringLiteral("xprop"), { QStringLiteral("-id"), m.captured(1), QStringLiteral("_NET_WM_WINDOW_TYPE") });
        if (!type.contains(QStringLiteral("_NET_WM_WINDOW_TYPE_TOOLTIP")))
            continue;
        if (!run(QStringLiteral("xwininfo"), { QStringLiteral("-id"), m.captured(1) })
                 .contains(QStringLiteral("IsViewable")))
            continue;
        // The groups are id, width, height, x, y, so the rectangle takes groups 4, 5, 2, 3. The
        // first viewable tooltip in xwininfo's child order wins.
        return QRect(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    }
    return std::nullopt;
}

QPoint stripItem(const QRect &stripPanel, int index)
{
    // The panel keeps 20 pixels around the capsule, but only 8 on the side of the screen's edge it ends at.
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    const auto room = [](bool atEdge) { return atEdge ? 8 : 20; };
    const QRect capsule
        = stripPanel.adjusted(room(stripPanel.left() <= screen.left()), room(stripPanel.top() <= screen.top()),
            -room(stripPanel.right() >= screen.right()), -room(stripPanel.bottom() >= screen.bottom()));
    // A 20-pixel first item plus five 30-pixel items, with a one-pixel gap before each of those
    // five: 175 in all, centred in the capsule.
    const int total = 20 + 5 * 30 + 5;
    const int top = capsule.top() + (capsule.height() - total) / 2;
    if (index == 0)
        return { capsule.center().x(), top + 10 };
    // Item n sits at top + 21 + (n-1)*31 + 15; for index 2 that is top + 67, and with a 255-pixel
    // capsule top = capsule.top() + 40.
    return { capsule.center().x(), top + 20 + 1 + (index - 1) * 31 + 15 };
}

void Below::showUnder()
{
    setWindowFlag(Qt::FramelessWindowHint);
    setGeometry(QGuiApplication::primaryScreen()->geometry().adjusted(0, 0, -1, -1));
    show();
    // A slow start of the window manager only delays this; the pixel checks tell if it never showed.
    LiveRun::waitFor([&] { return windowHandle() && windowHandle()->isExposed(); }, 15000);
}

bool Below::isAt(const QImage &shot, const QPoint &at)
{
    const QColor c = shot.pixelColor(at);
    // Every channel must be within 7 of the colour, allowing for small shifts from the compositor.
    return std::abs(c.red() - colour.red()) < 8 && std::abs(c.green() - colour.green()) < 8
        && std::abs(c.blue() - colour.blue()) < 8;
}

void Below::paintEvent(QPaintEvent *)
{
    QPainter(this).fillRect(rect(), colour);
}

} // namespace ScreenCheck
