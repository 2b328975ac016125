#pragma once

class QWindow;

// Takes a floating panel out of the program's window group, so that the window manager stacks it on its own.
// xfwm4 keeps a tool window of a group with the group's other windows: once another window of the program (the
// setup window, say) maps after it, the panel is put back among normal windows whatever "above" state it
// carries, and any window the user activates covers it. Done before the window is mapped; on a platform
// without X11 nothing is done.
namespace WindowGroup {
// False when there is no X11 connection or no native window.
bool leave(QWindow *window);
}
