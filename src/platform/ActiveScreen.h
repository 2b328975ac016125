#pragma once

#include <QList>
#include <QRect>

#include <optional>

class QScreen;

// The screen of the window that has the keyboard, wherever the user works.
namespace ActiveScreen {

// On X11 the screen holding most of the window the window manager names active; without X11, or when it names
// none or the window lies on no screen, the primary screen, else the first; none without screens.
QScreen *current();

// The frame of the window the window manager names active, in the X server's pixels; none off X11 or when it
// names none.
std::optional<QRect> activeWindowFrame();

// Of the screens' rectangles, the index of the one holding most of `window`; none when it overlaps none.
std::optional<int> holding(const QList<QRect> &screens, const QRect &window);

} // namespace ActiveScreen
