#pragma once

#include <QList>
#include <QRect>

class QWindow;

// Where a window takes pointer input. Set through the X11 input shape, which leaves the drawing whole
// (a window mask would cut it too); on a platform without X11 nothing is done.
namespace InputShape {
// Whether input shapes can be set here (an X11 connection with the shape extension).
bool available();
// Limits the window's pointer input to these rectangles (logical pixels, window coordinates); an empty list
// lets every click pass through. False when the shape could not be set.
bool set(QWindow *window, const QList<QRect> &rects);
// Rectangles in device pixels for a device pixel ratio, rounded outwards so no edge pixel is lost.
QList<QRect> toDevice(const QList<QRect> &rects, double ratio);
}
