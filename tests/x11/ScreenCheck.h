#pragma once

#include <QColor>
#include <QImage>
#include <QList>
#include <QMouseEvent>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <optional>

class LiveRun;

// What the whole-program checks on a real X server share: their ok/FAIL lines, xdotool, the frames of the
// program's windows, and a plain window below the program that remembers where it was clicked.
namespace ScreenCheck {

// Prints "ok: what" or "FAIL: what" and counts the failures.
void check(bool ok, const char *what);
int failures();

// Starts the program on this X server, with an agent side that writes no notes of its own; false, after a FAIL
// line, when it could not.
bool startOnScreen(LiveRun &run, const QStringList &args);
// Ends a check: the program must still be running; it is stopped, then the verdict follows.
int finish(LiveRun &run);
// Prints the verdict ("ok", or the program's log and "FAIL"); the check's exit status. The process ends within
// 30 s from here even when its teardown hangs.
int verdict(const LiveRun &run);
// Starts a call on the simulated host and checks that the program follows it; the call's id.
QString startCall(LiveRun &run);

// Runs xdotool with these arguments; what it printed.
QString xdotool(const QStringList &args);
// Lets events arrive for `ms` milliseconds.
void pump(int ms);
// Moves the pointer there, lets the program see it, and clicks the first button.
void click(const QPoint &at);
// Where the newest visible window with this title lies on the screen: its own area, inside any frame the window
// manager draws; none when none is mapped.
std::optional<QRect> frameOf(const QString &title);
// Whether the screen shows this window title at all.
bool shown(const QString &title);
QImage screen();
// Where the window manager stacks the newest visible window with this title, from the bottom (0); none when
// it does not manage one.
std::optional<int> stackingIndex(const QString &title);
bool near(const QList<QPoint> &presses, const QPoint &at);

// The ids of the mapped windows whose title matches the pattern.
QStringList visibleWindows(const QString &title);
// Whether the window manager keeps the window on every desktop (its desktop is "all"; not every window manager
// lists sticky among the states it writes back).
bool onEveryDesktop(const QString &windowId);
// Switches to that desktop (numbered from 0) and waits until the window manager says it is there.
bool switchDesktop(int desktop);
// The frame of a mapped tool-tip window (one of the type tool tip, left alone by the window manager); none when
// no tool tip shows.
std::optional<QRect> toolTip();

// The strip's items stack from the top of its capsule: the light, then five 30-pixel buttons (microphone,
// transcript, recap, cards, menu), 1 pixel apart; index 0 is the light.
QPoint stripItem(const QRect &stripPanel, int index);

// A window of one plain colour the user works in; it remembers where it was clicked.
class Below : public QWidget
{
public:
    static constexpr QColor colour { 0, 170, 0 };
    QList<QPoint> presses;

    // Covers the screen but for one pixel (a window manager takes a borderless screen-sized window for a
    // full-screen one, which stacks above every other) and waits until it is on the screen.
    void showUnder();
    static bool isAt(const QImage &shot, const QPoint &at);

protected:
    void paintEvent(QPaintEvent *) override;
    void mousePressEvent(QMouseEvent *event) override { presses.append(event->globalPosition().toPoint()); }
};

} // namespace ScreenCheck
