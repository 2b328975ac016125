// Runs the built program live on a real X server with a compositor and brings a card onto an empty stack again
// and again, reading the screen as fast as it can from before the card arrives until it has slid in: beside the
// card, inside the cards' panel, every frame shows the window below, never a frame of the panel's own.
#include "LiveRun.h"
#include "ScreenCheck.h"
#include "TestTools.h"

#include <QApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QScreen>

#include <cstdio>

using namespace ScreenCheck;

namespace {

constexpr int tries = 10;

QByteArray noteLine(int n)
{
    return "{\"at\":" + QByteArray::number(QDateTime::currentMSecsSinceEpoch()) + R"(,"type":"note","id":"n-)"
        + QByteArray::number(n) + R"(","title":"Card number )" + QByteArray::number(n) + "\"}\n";
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QScreen *screen = QGuiApplication::primaryScreen();
    Below window;
    window.setWindowTitle(QStringLiteral("First card check below"));
    window.showUnder();

    LiveRun run;
    if (!startOnScreen(run, { QStringLiteral("--live") }))
        return 1;
    const QString call = startCall(run);
    // The panel hangs from the top right, clear of the dock's strip (the strip and a gap on each side of it), as
    // wide as a card and 40 pixels more.
    const int stripRoom = 8 + 42 + 8;
    const QRect panel(screen->geometry().right() + 1 - stripRoom - 440, screen->geometry().top(), 440, 1);

    // The card's frame starts 24 pixels in from the panel's left edge and its shadow 20; the 3 pixels at the
    // edge are never the card's. A little of the card's frame is read too, to see it arrive.
    const QRect beside(panel.left(), panel.top(), 3, 220);
    const QPoint onCard(panel.left() + 24 + 30, panel.top() + 14 + 12);
    const QRect read = beside.united(QRect(onCard, QSize(1, 1)));
    int frames = 0;
    int opaque = 0;
    int arrived = 0;
    QStringList seenFrames;
    for (int n = 0; n < tries; ++n) {
        if (!LiveRun::append(run.notebookPath(call), noteLine(n)))
            break;
        QElapsedTimer clock;
        clock.start();
        bool seen = false;
        qint64 seenAt = 0;
        // Until the card has been on the screen a while (it slides in over 0.45 s).
        while (clock.elapsed() < TestTools::roomyMs && !(seen && clock.elapsed() - seenAt > 800)) {
            const QImage shot = screen->grabWindow(0, read.x(), read.y(), read.width(), read.height())
                                    .toImage()
                                    .convertToFormat(QImage::Format_RGB32);
            ++frames;
            bool clear = true;
            for (int y = 0; y < beside.height() && clear; ++y) {
                for (int x = 0; x < beside.width() && clear; ++x)
                    clear = Below::isAt(shot, QPoint(x, y));
            }
            opaque += clear ? 0 : 1;
            if (!clear && seenFrames.size() < 5) {
                // What the column showed, every 10th row from the panel's top, to tell what covered it.
                QString column;
                for (int y = 0; y < beside.height(); y += 10)
                    column += QStringLiteral(" %1").arg(shot.pixel(1, y) & 0xffffff, 6, 16, QLatin1Char('0'));
                seenFrames.append(
                    QStringLiteral("card %1, %2 ms after its note:%3").arg(n).arg(clock.elapsed()).arg(column));
            }
            if (!seen && !Below::isAt(shot, onCard - read.topLeft())) {
                seen = true;
                seenAt = clock.elapsed();
            }
            QCoreApplication::processEvents();
        }
        arrived += seen ? 1 : 0;
        if (n == 0) {
            const std::optional<QRect> shown = frameOf(QStringLiteral("^Mellowin cards$"));
            check(shown && shown->left() == panel.left(), "the panel is where the check reads the screen");
        }
        // The card goes: the newest fading card closes by the key, and the stack is empty again.
        pump(300);
        xdotool({ QStringLiteral("key"), QStringLiteral("ctrl+Escape") });
        LiveRun::waitFor(
            [&] {
                const QImage shot = screen->grabWindow(0, onCard.x(), onCard.y(), 1, 1).toImage();
                return Below::isAt(shot.convertToFormat(QImage::Format_RGB32), QPoint(0, 0));
            },
            TestTools::roomyMs);
        pump(800);
    }
    std::printf("%d cards, %d frames read, %d with the panel opaque beside the card\n", arrived, frames, opaque);
    for (const QString &frame : std::as_const(seenFrames))
        std::printf("  %s\n", qPrintable(frame));
    check(arrived == tries, "every card arrived and left");
    check(opaque == 0, "no frame of the panel is opaque beside the cards");
    return finish(run);
}
