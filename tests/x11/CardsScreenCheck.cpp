// Runs the built program live on an X server with two monitors side by side: a card shows on the monitor of the
// window that has the keyboard, and moves with the keyboard from one monitor to the other and back.
#include "LiveRun.h"
#include "ScreenCheck.h"
#include "TestTools.h"

#include <QApplication>
#include <QDateTime>
#include <QScreen>

#include <cstdio>

using namespace ScreenCheck;

namespace {

// A window the user types in, on one monitor.
struct Workspace
{
    QWidget window;
    QString id;

    Workspace(const QString &title, const QRect &monitor)
    {
        window.setWindowTitle(title);
        window.setGeometry(monitor.x() + 200, monitor.y() + 200, 400, 300);
        // A window manager may put a new window on the monitor with the pointer, whatever place it asks for.
        xdotool({ QStringLiteral("mousemove"), QString::number(monitor.center().x()),
            QString::number(monitor.center().y()) });
        window.show();
        LiveRun::waitFor(
            [&] {
                const QStringList ids = visibleWindows(QLatin1Char('^') + title + QLatin1Char('$'));
                id = ids.isEmpty() ? QString() : ids.last().trimmed();
                return !id.isEmpty();
            },
            TestTools::roomyMs);
    }

    // Gives it the keyboard, as a click on it would.
    void activate() const { xdotool({ QStringLiteral("windowactivate"), QStringLiteral("--sync"), id }); }
};

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const QList<QScreen *> screens = QGuiApplication::screens();
    check(screens.size() == 2, "the X server has two monitors");
    if (screens.size() != 2)
        return 1;
    const QRect first = screens[0]->geometry(), second = screens[1]->geometry();
    const Workspace left(QStringLiteral("Cards check left"), first);
    const Workspace right(QStringLiteral("Cards check right"), second);
    const std::optional<QRect> leftFrame = frameOf(QStringLiteral("^Cards check left$"));
    const std::optional<QRect> rightFrame = frameOf(QStringLiteral("^Cards check right$"));
    check(leftFrame && first.contains(*leftFrame) && rightFrame && second.contains(*rightFrame),
        "a window shows on each monitor");

    LiveRun run;
    if (!startOnScreen(run, { QStringLiteral("--live") }))
        return 1;
    const QString call = startCall(run);

    right.activate();
    const QByteArray note = "{\"at\":" + QByteArray::number(QDateTime::currentMSecsSinceEpoch())
        + R"(,"type":"note","id":"n-1","title":"A card for the second monitor"})" + "\n";
    check(LiveRun::append(run.notebookPath(call), note), "a note is written");

    const QString cards = QStringLiteral("^Mellowin cards$");
    std::optional<QRect> frame;
    const auto cardsOn = [&](const QRect &monitor) {
        return LiveRun::waitFor(
            [&] {
                frame = frameOf(cards);
                return frame && frame->height() > 40 && monitor.contains(*frame);
            },
            TestTools::roomyMs);
    };
    const auto where = [&] {
        if (frame)
            std::printf("  the cards are at %d,%d %dx%d\n", frame->x(), frame->y(), frame->width(), frame->height());
        else
            std::puts("  no cards are shown");
    };
    check(cardsOn(second), "with the keyboard on the second monitor the card shows there");
    where();
    // The strip stays on the first monitor: nothing keeps the cards from that monitor's right edge.
    check(frame && frame->right() == second.right(), "the cards hang from the second monitor's top right corner");

    left.activate();
    check(cardsOn(first), "the keyboard moved to the first monitor: the card follows");
    where();
    right.activate();
    check(cardsOn(second), "and back to the second");
    where();
    return finish(run);
}
