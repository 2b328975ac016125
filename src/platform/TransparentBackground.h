#pragma once

class QWindow;

// What the X server shows of a translucent window where its program has not drawn yet: the parts a window gains
// when it grows or is mapped are filled by the server at once, before the program's next frame. Left to the
// server's default, a compositor may show them opaque for a frame.
namespace TransparentBackground {
// Has the server fill those parts with transparent pixels. Only for a window with an alpha channel; false when
// there is nothing to set (no X11, no native window, no alpha).
bool set(QWindow *window);
}
