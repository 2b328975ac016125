#pragma once

class QWindow;

// Keeps a window on every virtual desktop, as the window manager's protocol asks: the window is sticky and its
// desktop is "all". Before the window is mapped the hints go into its own properties, which the window manager
// reads when it maps the window; once it is mapped they go to the window manager as requests to the root
// window. On a platform without X11 nothing is done.
namespace AllDesktops {
// The desktop number that means every desktop.
inline constexpr unsigned all = 0xFFFFFFFFu;
// False when there is no X11 connection or no native window.
bool keep(QWindow *window);
}
